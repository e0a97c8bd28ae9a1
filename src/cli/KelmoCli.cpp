#include "cli/KelmoCli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <ostream>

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

int Run(std::vector<std::string> arguments, std::ostream& out, std::ostream& err,
        bool errIsTerminal) {
    Options options;
    const std::unique_ptr<CLI::App> app = MakeParser(options);
    // CLI11 takes the arguments last first, without the program's name: the list is turned
    // round where it is, not copied (a run over thousands of files names each of them).
    std::reverse(arguments.begin(), arguments.end());
    if (!arguments.empty()) {
        arguments.pop_back();
    }
    try {
        app->parse(arguments);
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
    const FixedPatchSettings settings = SettingsFor(options, *app);
    const std::optional<ChosenCodes> chosen = ChosenCodesFor(options, *app);
    return RunPatch(options, settings, chosen, journal, out, err, errIsTerminal);
}

}  // namespace kelmo::cli
