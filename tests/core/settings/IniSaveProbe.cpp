// Saves INI keys for the tests that make the save fail (under strace) or kill it midway.
//
//   ini-save-probe FILE SECTION KEY VALUE
//       Saves one key. When the save fails, prints the message the user would get and
//       exits with 1.
//   ini-save-probe --loop FILE
//       Saves the keys k0 to k4 of the section [s] in turn, each a new number followed by
//       a ":" and 300 "x" (so that the file is large enough to be caught half written),
//       until it is killed.

#include <cstdio>
#include <string>

#include "core/settings/IniFile.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--loop") {
        kelmo::IniFile ini(argv[2]);
        const std::string filler(300, 'x');
        for (long n = 0;; ++n) {
            ini.writeString("s", "k" + std::to_string(n % 5), std::to_string(n) + ":" + filler);
        }
    }
    if (argc != 5) {
        std::fputs("usage: ini-save-probe FILE SECTION KEY VALUE | --loop FILE\n", stderr);
        return 2;
    }
    try {
        kelmo::IniFile(argv[1]).writeString(argv[2], argv[3], argv[4]);
    } catch (const kelmo::IniWriteError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
