#pragma once

#include <string>
#include <vector>

namespace kelmo {

// The window program's command line, read before anything starts: `kelmo --help` and
// `kelmo --version` need no display, and a wrong option is told before a window opens.
//
//   kelmo [OPTION]... [FILE|FOLDER]...
//
// Its own options are -h/--help and -V/--version. Qt's options (-platform NAME, -style NAME,
// -reverse, ...; also spelt with two dashes, and -style=NAME) are left to Qt, with their
// values. Every other argument is a file, and after "--" every argument is, even one that
// starts with "-" (the desktop's Open With gives `kelmo %F`, and a file may be called
// "-x.avi"). Any other argument starting with "-" is a usage error; so is "-" alone.
struct CommandLine {
    enum class Action {
        Run,      // show the window (or hand `files` to the one that runs)
        Help,     // print HelpText() and end with 0
        Version,  // print VersionText() and end with 0
        Usage,    // print `error` and UsageHint() on stderr and end with 2
    };
    Action action = Action::Run;
    std::vector<std::string> files;  // as given, in order
    // The program name and Qt's options with their values, in their order: what Qt is given,
    // so that no file name after "--" is ever read as one of its options.
    std::vector<std::string> qtArguments;
    std::string error;  // for Usage: what was wrong, translated
};

// `arguments` is argv as given, the program name first.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help, translated, ending in a newline.
std::string HelpText();
// "kelmo <version>", as kelmo-cli --version prints its own.
std::string VersionText();
// The line after a usage error, pointing at --help.
std::string UsageHint();

}  // namespace kelmo
