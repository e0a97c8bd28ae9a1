#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kelmo::cli {

// Exit statuses of kelmo-cli.
inline constexpr int kExitOk = 0;       // every file patched, left alone by rule, or skipped
inline constexpr int kExitRefused = 1;  // a file was refused or failed with an error
inline constexpr int kExitUsage = 2;    // wrong usage

// The whole tool: parses `arguments` (the program's name first), patches (or lists) the files
// named, reports one line per file on `out` and every problem on `err`. `errIsTerminal` turns
// on progress for long runs. Running out of memory ends the run with an error line on `err`
// and kExitRefused.
int Run(std::vector<std::string> arguments, std::ostream& out, std::ostream& err,
        bool errIsTerminal);

}  // namespace kelmo::cli
