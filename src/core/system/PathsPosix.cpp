/*
 * Supplies the POSIX side of the path helpers, where "/" is both the one separator and the whole
 * root. The rest asks the system for folders, the executable and the environment, and reports
 * failure as an empty string or false.
 */
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "core/system/Paths.h"

namespace kelmo {

bool IsPathSeparator(char c) {
    return c == '/';
}

char PreferredSeparator() {
    return '/';
}

std::size_t RootLength(std::string_view path) {
    return path.starts_with('/') ? 1 : 0;
}

bool IsAbsolutePath(std::string_view path) {
    return path.starts_with('/');
}

std::string DriveRelativeToFull(std::string_view path) {
    return std::string(path);
}

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    return ::getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data())
                                                             : std::string();
}

std::string ExecutablePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return {};
    }
    // readlink writes no terminator, so its count sets the string's end.
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    // A std::string must not be built from a null pointer, which getenv returns for an unset name.
    return value != nullptr ? value : "";
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    // Given a null buffer, realpath allocates the result, which is freed once copied. A folder
    // that does not exist gives false.
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) {
        return false;
    }
    std::string root(resolved);
    std::free(resolved);
    if (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    // The next character must be "/", or "/a/bc" would count as inside "/a/b".
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace kelmo
