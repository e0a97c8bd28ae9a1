/*
 * Answers the questions of Environment.h with POSIX calls, each function on its own and keeping no
 * state between calls. The user's name comes from the password database, the folders from
 * environment variables that count only when absolute. What Windows alone needs has an empty body
 * or a fixed answer here.
 */
#include "core/system/Environment.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "core/system/Paths.h"

namespace kelmo {

SystemConventions UserSystemConventions() {
    return SystemConventions::Posix;
}

void RestrictLibrarySearch() {}

long ProcessId() {
    return static_cast<long>(::getpid());
}

std::tm UtcTime(std::time_t time) {
    std::tm result{};
    ::gmtime_r(&time, &result);
    return result;
}

bool LocalTime(std::time_t time, std::tm& local) {
    return ::localtime_r(&time, &local) != nullptr;
}

std::string CurrentUserName() {
    try {
        const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it knows no size; the buffer then starts at 1024 bytes and doubles
        // up to 1 MiB, past which the name is empty.
        std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 1024;
        // The record's size is not known in advance; ERANGE asks for a bigger buffer.
        for (; size <= 1024 * 1024; size *= 2) {
            std::vector<char> buffer(size);
            passwd entry{};
            passwd* result = nullptr;
            const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result);
            if (rc == ERANGE) {
                continue;
            }
            // A user id without an entry is no error: rc is 0 and result stays null.
            if (rc != 0 || result == nullptr || result->pw_name == nullptr) {
                return {};
            }
            // The name lies in `buffer`, so it is copied into the returned string before the
            // buffer is freed.
            return result->pw_name;
        }
    } catch (...) {
    }
    return {};
}

namespace {

// $`xdg` when it is absolute, else $HOME/`underHome`, else empty.
std::string xdgFolder(const char* xdg, const char* underHome) {
    std::string folder = AbsoluteEnvironmentPath(xdg);
    if (!folder.empty()) {
        return folder;
    }
    const std::string home = AbsoluteEnvironmentPath("HOME");
    return home.empty() ? std::string() : JoinPath(home, underHome);
}

}  // namespace

std::string UserSettingsRoot() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string UserStateRoot() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

std::string UserInterfaceLanguage() {
    return {};
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool IsConsole(int stream) {
    return ::isatty(stream) == 1;
}

bool FillClosedStandardDescriptors() {
    // Upward order matters: with 0 and 2 closed, 0 is filled first, so the next open() gives 2.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() takes the lowest free number, which is `fd`: those below it are open.
            if (::open("/dev/null", O_RDONLY) != fd) {
                return false;
            }
        }
    }
    return true;
}

void UseUtf8Console() {}

}  // namespace kelmo
