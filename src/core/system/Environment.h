#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace kelmo {

// What the program asks of the system it runs on beyond files: the process, the user, the
// user's folders and language, the clock, the console. POSIX answers in
// EnvironmentPosix.cpp, Windows in EnvironmentWin32.cpp; strings are UTF-8 on both.

// The ways of the system the user knows, for the texts that say where a file is kept or what
// to do about a problem: Posix ("$XDG_STATE_HOME", "~/.config", modes, "man kelmo") or Windows
// ("%LOCALAPPDATA%", "%APPDATA%", "\" between folders, Properties and Security). The texts
// themselves are the front ends' and the core's, translated there.
enum class SystemConventions { Posix, Windows };
SystemConventions UserSystemConventions();

// Windows: makes the libraries the process loads from now on come only from the system's
// folder and the executable's own (SetDefaultDllDirectories), never from the current folder
// or PATH, where anyone may have put a DLL of a system library's name. Call it first thing in
// main. POSIX: nothing to do.
void RestrictLibrarySearch();

// The number of this process.
long ProcessId();

// `time` as calendar time in UTC (all zero when the system cannot convert it) and in the
// local time zone (false when it cannot).
std::tm UtcTime(std::time_t time);
bool LocalTime(std::time_t time, std::tm& local);

// The name the user logged on with; empty when the system cannot say.
std::string CurrentUserName();

// The folder under which programs keep the user's settings: $XDG_CONFIG_HOME, else
// $HOME/.config (POSIX); %APPDATA% (Windows). Empty when there is none.
std::string UserSettingsRoot();
// The folder under which programs keep state that is the user's alone: $XDG_STATE_HOME, else
// $HOME/.local/state (POSIX); %LOCALAPPDATA% (Windows). Empty when there is none.
std::string UserStateRoot();

// The language of the user's interface as a locale name ("ja", "en") where the system keeps
// one apart from the locale variables (Windows: the user's UI language); empty elsewhere,
// where the variables alone decide.
std::string UserInterfaceLanguage();

// The program's arguments as UTF-8, the program's name first. POSIX: `argv` as given;
// Windows: the wide command line, since `argv` there is in the ANSI code page and loses
// every character outside it.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// True when standard error (2) or output (1) is a terminal or console. On Windows the
// console is also set to take UTF-8 and the escape sequences that redraw a progress line.
bool IsConsole(int stream);

// Puts /dev/null, opened read-only, on each of the descriptors 0, 1 and 2 that the process
// was started without (`kelmo-cli … >&-`): no file opened later can take the number and
// receive the output meant for the terminal, and a write there still fails (EBADF), as it
// would have on the closed descriptor. False when that cannot be done. Windows has no such
// numbers to take: nothing to do.
bool FillClosedStandardDescriptors();

// Makes standard output and error take UTF-8 (Windows: the console's output code page, put
// back as it was when the process ends, also by Ctrl+C); nothing to do on POSIX.
void UseUtf8Console();

}  // namespace kelmo
