/*
 * Converts text between UTF-8 and UTF-16, shapes paths for Windows file calls and back, and maps
 * Windows error codes to errno values. Each conversion calls Windows twice, first to measure and
 * then to fill a string of exactly that length. SystemPath starts from ToWide, and
 * SetErrnoFromLastError from ErrnoFor. The functions share no state of their own; only errno
 * outlives a call.
 */
#include "core/system/Win32Text.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kelmo::win32 {

std::wstring ToWide(std::string_view utf8) {
    // Windows treats a source length of zero as an error, so empty text is answered here.
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // The explicit size means the input needs no terminator and the measured length counts none.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    }
    return wide;
}

std::string ToUtf8(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    }
    return utf8;
}

std::wstring SystemPath(std::string_view utf8, bool prefixAlways) {
    std::wstring path = ToWide(utf8);
    // Must come before the slashes are replaced: after such a prefix Windows may take "/"
    // literally, so changing it could name another file.
    if (path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\\.\)")) {
        return path;
    }
    // wine would take a leading "/" for the build machine's root (drive Z:).
    std::replace(path.begin(), path.end(), L'/', L'\\');
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // On success n leaves out the terminator; when the buffer is too small, n is the size
        // needed with it. So n < buffer.size() means the path fitted, and otherwise the second
        // attempt uses a larger buffer.
        const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()),
                                           buffer.data(), nullptr);
        if (n == 0) {
            break;  // left as it is: the call that uses it says what is wrong
        }
        if (n < buffer.size()) {
            path.assign(buffer.data(), n);
            break;
        }
        buffer.resize(n + 1);
    }
    // MAX_PATH is 260, so 247 characters stay plain and 248 get the prefix.
    if (!prefixAlways && path.size() < MAX_PATH - 12) {
        return path;
    }
    // Appended piece by piece: a literal + std::wstring makes GCC 12 warn falsely
    // (-Wrestrict).
    if (path.starts_with(LR"(\\)")) {
        // Skips the path's own two backslashes: "\\server\share" becomes "\\?\UNC\server\share".
        return std::wstring(LR"(\\?\UNC\)").append(path, 2);
    }
    return std::wstring(LR"(\\?\)").append(path);
}

std::wstring WithoutLongPrefix(std::wstring path) {
    // Tested before the shorter prefix, which also matches a UNC path and would leave
    // "UNC\server\share".
    if (path.starts_with(LR"(\\?\UNC\)")) {
        // The prefix has 8 characters; copying from index 7 keeps its last backslash, which makes
        // two with the one put in front.
        return std::wstring(L"\\").append(path, 7);
    }
    if (path.starts_with(LR"(\\?\)")) {
        return path.substr(4);
    }
    return path;
}

bool ToUtf8Exactly(std::wstring_view wide, std::string& utf8) {
    // Without this, the zero length would fail below and an empty name would count as
    // unconvertible.
    if (wide.empty()) {
        utf8.clear();
        return true;
    }
    const int size = static_cast<int>(wide.size());
    // The flag makes an unpaired surrogate fail with 0 instead of being replaced, and this happens
    // before utf8 is written.
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                                             nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return false;
    }
    utf8.assign(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), length,
                          nullptr, nullptr);
    return true;
}

int ErrnoFor(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return EILSEQ;  // a name the file system refuses, as POSIX file systems say too
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOTSUP;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        default:
            return EIO;
    }
}

int SetErrnoFromLastError() {
    // Call this straight after the failed call, since another Windows call in between may
    // overwrite the last error.
    errno = ErrnoFor(::GetLastError());
    return errno;
}

}  // namespace kelmo::win32
