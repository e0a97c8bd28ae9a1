#include "cli/KelmoCli.h"

#include <CLI/CLI.hpp>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <ostream>
#include <utility>

#include "cli/HistoryCommand.h"
#include "cli/Options.h"
#include "cli/PatchCommand.h"
#include "cli/QuotedPath.h"
#include "cli/UndoCommand.h"
#include "core/i18n/MessageCaptions.h"
#include "core/i18n/Translation.h"
#include "core/journal/Journal.h"
#include "core/settings/IniFile.h"

namespace kelmo::cli {

namespace {

// Where the paths at the end of the command line start: the arguments from there on do not
// start with "-" and none is the value of the option before it, so they are paths whatever
// else the line holds. An argument before them that CLI11 does not know as a flag (an option
// with a value, a group of short flags, a mistake) is left to CLI11 with the one after it.
std::size_t trailingPaths(const std::vector<std::string>& arguments, const CLI::App& app) {
    std::size_t first = arguments.size();
    while (first > 1 && !arguments[first - 1].starts_with('-')) {
        --first;
    }
    if (first > 1 && first < arguments.size() && arguments[first - 1] != "--") {
        const CLI::Option* option = app.get_option_no_throw(arguments[first - 1]);
        if (option == nullptr || option->get_items_expected_max() > 0) {
            ++first;
        }
    }
    return first;
}

int runTool(std::vector<std::string> arguments, std::ostream& out, std::ostream& err,
            bool errIsTerminal) {
    Options options;
    const std::unique_ptr<CLI::App> app = MakeParser(options);
    // A run over thousands of files names each of them, and CLI11 costs time and memory for
    // each argument it parses: the paths at the end go to the list without it, after those
    // it finds among the options. CLI11 takes its arguments last first, without the
    // program's name.
    const std::size_t paths = trailingPaths(arguments, *app);
    std::vector<std::string> parsed;
    for (std::size_t i = paths; i > 1; --i) {
        parsed.push_back(std::move(arguments[i - 1]));
    }
    arguments.erase(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(paths));
    try {
        app->parse(parsed);
        if (options.paths.empty()) {
            options.paths = std::move(arguments);
        } else {
            options.paths.insert(options.paths.end(), std::make_move_iterator(arguments.begin()),
                                 std::make_move_iterator(arguments.end()));
        }
    } catch (const CLI::CallForHelp& e) {
        return app->exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app->exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        err << "kelmo-cli: " << e.what() << '\n'
            << Tr("Try 'kelmo-cli --help' for more information.") << '\n';
        return kExitUsage;
    }
    if (!options.settingsFile.empty()) {
        // A file the user names must be there: its absence would quietly mean the defaults.
        if (const std::string problem = IniFile::ReadProblem(options.settingsFile);
            !problem.empty()) {
            err << "kelmo-cli: "
                << FormatText(Tr("cannot read the settings file %s (%s)"),
                              {QuotedPath(options.settingsFile), problem})
                << '\n'
                << Tr("Try 'kelmo-cli --help' for more information.") << '\n';
            return kExitUsage;
        }
    }
    const bool journalCommand = options.undo || options.history;
    if (journalCommand == !options.paths.empty()) {
        err << "kelmo-cli: "
            << (journalCommand ? Tr("--undo and --history take no PATH") : Tr("PATH is required"))
            << '\n'
            << Tr("Try 'kelmo-cli --help' for more information.") << '\n';
        return kExitUsage;
    }

    const Journal journal(Journal::DefaultPath());
    if (options.undo) {
        return RunUndo(options, journal, out, err);
    }
    if (options.history) {
        return RunHistory(journal, out, err);
    }
    if (const std::string settings = StoredSettingsPath(options);
        !settings.empty() && IniFile(settings).tooLarge()) {
        err << captions::kWarning << ": "
            << FormatText(Tr("%s is larger than %d KiB, too large to be a settings file: it "
                             "was not read, and the default settings are used"),
                          {QuotedPath(settings), std::to_string(IniFile::kMaxFileBytes / 1024)})
            << '\n';
    }
    return RunPatch(options, SettingsFor(options, *app), ChosenCodesFor(options, *app), journal,
                    out, err, errIsTerminal);
}

}  // namespace

int Run(std::vector<std::string> arguments, std::ostream& out, std::ostream& err,
        bool errIsTerminal) {
    try {
        return runTool(std::move(arguments), out, err, errIsTerminal);
    } catch (const std::bad_alloc&) {
        // Out here the run's lists and buffers have gone with the unwinding, so the line has
        // memory to be written with (Tr() hands out a text it already holds). Files already
        // being written when memory ran out are finished but may lack their lines, so the
        // message claims nothing about the files not reported.
        err << captions::kError << ": " << Tr("out of memory, so the run stopped before its end")
            << '\n';
        return kExitRefused;
    }
}

}  // namespace kelmo::cli
