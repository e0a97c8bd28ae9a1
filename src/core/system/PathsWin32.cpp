/*
 * Supplies the Windows side of the path helpers: the root and separator rules work on UTF-8 text,
 * while the system is asked in wide characters and its answers are converted back. The system
 * calls report a length that either fits the buffer or shows that it was too small, and each
 * caller checks which before using the text. Failure comes back as an empty string or false.
 */
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "core/system/Paths.h"
#include "core/system/Win32Text.h"

// Windows paths: "\" and "/" both separate, a root is a drive ("C:\", or "C:" alone, which
// means that drive's current folder), a UNC share ("\\server\share\") or a leading
// separator (the current drive's root).
namespace kelmo {
namespace {

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The two separators may be of either kind. A "\\?\" prefix passes too: for "\\?\C:\x" RootLength
// takes "?" and "C:" as the two parts and returns 7.
bool isUnc(std::string_view path) {
    return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

// Each wide character is mapped by itself, so the length does not change.
std::wstring lowerCase(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// The full form of `path` as Windows completes it (current drive and folder, "." and "..").
std::wstring fullPath(const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // On success the count leaves out the terminator; for a short buffer it is the size needed
        // with it. A count below the buffer's size therefore means that the text is complete, and
        // a second attempt with the larger buffer normally suffices.
        const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()),
                                           buffer.data(), nullptr);
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            return std::wstring(buffer.data(), n);
        }
        buffer.resize(n + 1);
    }
    return {};
}

}  // namespace

bool IsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

char PreferredSeparator() {
    return '\\';
}

std::size_t RootLength(std::string_view path) {
    if (isUnc(path)) {
        // "\\server\share\": the server's name, then the share's, each up to a separator.
        std::size_t at = 2;
        // For "\\srv\share\x", `at` goes from 2 to 6 past the server and to 12 past the share. The
        // bounds checks let a name that ends early, such as "\\srv", count as root in full.
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !IsPathSeparator(path[at])) {
                ++at;
            }
            if (at < path.size()) {
                ++at;
            }
        }
        return at;
    }
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
        // "C:\x" has a root of 3, "C:x" one of 2. IsAbsolutePath accepts only the first, which
        // sends the second to DriveRelativeToFull.
        return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
    }
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

bool IsAbsolutePath(std::string_view path) {
    return isUnc(path) || (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' &&
                           IsPathSeparator(path[2]));
}

std::string DriveRelativeToFull(std::string_view path) {
    return win32::ToUtf8(win32::WithoutLongPrefix(win32::SystemPath(path)));
}

std::string CurrentFolder() {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
        return {};
    }
    std::wstring buffer(size, L'\0');
    const DWORD n = ::GetCurrentDirectoryW(size, buffer.data());
    // The first call's size includes the terminator, the second's count does not. A count that
    // reaches `size` means the folder changed to a longer one in between.
    if (n == 0 || n >= size) {
        return {};
    }
    buffer.resize(n);
    return win32::ToUtf8(buffer);
}

std::string ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (; buffer.size() <= 32768; buffer.resize(buffer.size() * 2)) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return {};
        }
        // A path that was cut off fills the buffer and returns its size, so only a smaller count
        // is a whole path; otherwise the buffer doubles.
        if (n < buffer.size()) {
            return win32::ToUtf8(std::wstring_view(buffer.data(), n));
        }
    }
    return {};
}

std::string EnvironmentValue(const char* name) {
    const std::wstring wideName = win32::ToWide(name);
    const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    // A variable set to nothing has size 1 and then count 0, so it gives the same empty result as
    // an unset one.
    if (n == 0 || n >= size) {
        return {};
    }
    value.resize(n);
    return win32::ToUtf8(value);
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    // Both sides are completed and lowercased alike, so relative names, mixed separators and
    // letter case do not affect the comparison.
    std::wstring root = lowerCase(fullPath(win32::ToWide(folder)));
    const std::wstring full = lowerCase(fullPath(win32::ToWide(path)));
    // An empty root would be a prefix of any path, so a failed completion has to end here.
    if (root.empty() || full.empty()) {
        return false;
    }
    while (root.size() > 3 && (root.back() == L'\\' || root.back() == L'/')) {
        root.pop_back();
    }
    // A separator must follow the prefix: "c:\a\b" is inside "c:\a", but "c:\ab" is not.
    return full.starts_with(root) &&
           (full.size() == root.size() || full[root.size()] == L'\\' || full[root.size()] == L'/');
}

}  // namespace kelmo
