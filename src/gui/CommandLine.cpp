#include "gui/CommandLine.h"

#include <array>
#include <string_view>

#include "core/i18n/Translation.h"
#include "core/system/Environment.h"

namespace kelmo {
namespace {

// Qt's own options (QGuiApplication, QApplication and the X11 platform's), which Qt takes out
// of the arguments it is given. Those of the first list take the next argument as their value.
constexpr std::array<std::string_view, 18> kQtOptionsWithValue = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowicon",
    "qwindowtitle",
    "session",
    "display",
    "geometry",
    "title",
    "icon",
    "name",
    "style",
    "stylesheet",
    "dialogs",
    "fontengine",
    "qmljsdebugger",
};
constexpr std::array<std::string_view, 6> kQtFlags = {
    "reverse", "widgetcount", "nograb", "dograb", "sync", "testability",
};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::string_view known : names) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    line.qtArguments.push_back(arguments.empty() ? std::string("kelmo") : arguments.front());
    const auto usage = [&line](std::string error) {
        line.action = CommandLine::Action::Usage;
        line.error = std::move(error);
        line.files.clear();
        return line;
    };
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || !argument.starts_with('-')) {
            line.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            line.action = CommandLine::Action::Help;
            continue;
        }
        if (argument == "-V" || argument == "--version") {
            // Help wins when both are asked for, wherever they stand.
            if (line.action != CommandLine::Action::Help) {
                line.action = CommandLine::Action::Version;
            }
            continue;
        }
        // Qt reads its options with one dash or two, and a value after "=" or as the next
        // argument.
        std::string_view name(argument);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const std::size_t equals = name.find('=');
        const bool valueAttached = equals != std::string_view::npos;
        const std::string_view bare = valueAttached ? name.substr(0, equals) : name;
        if (isOneOf(bare, kQtOptionsWithValue)) {
            line.qtArguments.push_back(argument);
            if (!valueAttached) {
                if (i + 1 >= arguments.size()) {
                    return usage(FormatText(Tr("option '%s' needs a value"), {argument}));
                }
                line.qtArguments.push_back(arguments[++i]);
            }
            continue;
        }
        if (!valueAttached && isOneOf(bare, kQtFlags)) {
            line.qtArguments.push_back(argument);
            continue;
        }
        return usage(FormatText(Tr("unknown option '%s'"), {argument}));
    }
    if (line.action != CommandLine::Action::Run) {
        line.files.clear();
    }
    return line;
}

std::string HelpText() {
    if (UserSystemConventions() == SystemConventions::Windows) {
        return Tr(
            "Usage: kelmo [OPTION]... [FILE|FOLDER]...\n"
            "Opens KELMO's small window, which relabels the codec FourCCs of MPEG-4 AVI files\n"
            "(and the video labels of MP4 and MOV files) in place: drop files on it. The files\n"
            "named here, and those in the folders named, are patched as one batch, as if they\n"
            "had been dropped; a name may hold the wildcards * and ?.\n"
            "When KELMO already runs, it is given the files and this start ends; a start\n"
            "without files brings its window to the front.\n"
            "\n"
            "Options:\n"
            "  -h, --help     print this help and end\n"
            "  -V, --version  print the version and end\n"
            "  --             every argument after it is a file, even one starting with '-'\n"
            "\n"
            "Qt's own options (-platform NAME, -style NAME, -qwindowgeometry GEOMETRY and\n"
            "the like) are passed on to Qt. The settings, the help, undo and the version are\n"
            "on the window's right-click menu. kelmo-cli does the same work from the command\n"
            "line. More in the help: Help on the window's right-click menu.\n");
    }
    return Tr(
        "Usage: kelmo [OPTION]... [FILE|FOLDER]...\n"
        "Opens KELMO's small window, which relabels the codec FourCCs of MPEG-4 AVI files\n"
        "(and the video labels of MP4 and MOV files) in place: drop files on it. The files\n"
        "named here, and those in the folders named, are patched as one batch, as if they\n"
        "had been dropped.\n"
        "When KELMO already runs, it is given the files and this start ends; a start\n"
        "without files brings its window to the front.\n"
        "\n"
        "Options:\n"
        "  -h, --help     print this help and end\n"
        "  -V, --version  print the version and end\n"
        "  --             every argument after it is a file, even one starting with '-'\n"
        "\n"
        "Qt's own options (-platform NAME, -style NAME, -qwindowgeometry GEOMETRY and\n"
        "the like) are passed on to Qt. The settings, the help, undo and the version are\n"
        "on the window's right-click menu. kelmo-cli does the same work from the command\n"
        "line. More in the manual page: man kelmo\n");
}

std::string VersionText() {
    return std::string("kelmo ") + KELMO_VERSION;
}

std::string UsageHint() {
    return Tr("Try 'kelmo --help' for more information.");
}

}  // namespace kelmo
