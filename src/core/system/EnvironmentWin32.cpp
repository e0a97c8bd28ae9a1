#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "core/system/Environment.h"
#include "core/system/Paths.h"
#include "core/system/Win32Text.h"

namespace kelmo {
namespace {

// %`variable` when it is an absolute path, else the shell's folder `csidl`, else empty.
std::string userFolder(const char* variable, int csidl) {
    std::string folder = AbsoluteEnvironmentPath(variable);
    if (!folder.empty()) {
        return folder;
    }
    wchar_t buffer[MAX_PATH + 1] = {};
    if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) {
        return {};
    }
    return win32::ToUtf8(buffer);
}

}  // namespace

SystemConventions UserSystemConventions() {
    return SystemConventions::Windows;
}

void RestrictLibrarySearch() {
    // The libraries the executable imports are loaded before main; it imports only those
    // Windows keeps as KnownDLLs (kernel32, advapi32, shell32, msvcrt), which never come from
    // beside it. This covers what is loaded later, by the program or a library it uses.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

long ProcessId() {
    return static_cast<long>(::GetCurrentProcessId());
}

std::tm UtcTime(std::time_t time) {
    std::tm result{};
    if (::gmtime_s(&result, &time) != 0) {
        result = std::tm{};
    }
    return result;
}

bool LocalTime(std::time_t time, std::tm& local) {
    return ::localtime_s(&local, &time) == 0;
}

std::string CurrentUserName() {
    wchar_t buffer[256 + 1] = {};  // UNLEN + 1
    DWORD size = 256 + 1;
    if (::GetUserNameW(buffer, &size) == 0 || size == 0) {
        return {};
    }
    return win32::ToUtf8(std::wstring_view(buffer, size - 1));  // size counts the terminator
}

std::string UserSettingsRoot() {
    return userFolder("APPDATA", CSIDL_APPDATA);
}

std::string UserStateRoot() {
    return userFolder("LOCALAPPDATA", CSIDL_LOCAL_APPDATA);
}

std::string UserInterfaceLanguage() {
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE ? "ja" : "en";
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(win32::ToUtf8(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

bool IsConsole(int stream) {
    HANDLE handle = ::GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        ::GetConsoleMode(handle, &mode) == 0) {
        return false;
    }
    // The progress line is redrawn with escape sequences, which a console interprets only in
    // this mode (Windows 10 and later); an older console shows the lines one under another.
    ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

bool FillClosedStandardDescriptors() {
    return true;
}

namespace {

// The console's output code page before the program set UTF-8; 0 while it set none. The
// console outlives the program: left at UTF-8, the programs started after it in the same
// window print their ANSI text wrongly.
UINT consoleCodePageBefore = 0;

void restoreConsoleCodePage() {
    if (consoleCodePageBefore != 0) {
        ::SetConsoleOutputCP(consoleCodePageBefore);
    }
}

// Ctrl+C and closing the window end the process without its exit handlers.
BOOL WINAPI restoreOnInterrupt(DWORD) {
    restoreConsoleCodePage();
    return FALSE;  // the default handling (the end of the process) follows
}

}  // namespace

void UseUtf8Console() {
    const UINT before = ::GetConsoleOutputCP();
    if (before == 0 || before == CP_UTF8 || ::SetConsoleOutputCP(CP_UTF8) == 0) {
        return;  // no console, or nothing to change
    }
    consoleCodePageBefore = before;
    std::atexit(restoreConsoleCodePage);
    ::SetConsoleCtrlHandler(restoreOnInterrupt, TRUE);
}

}  // namespace kelmo
