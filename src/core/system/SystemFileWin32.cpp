#include "core/system/SystemFile.h"

#include <windows.h>

#include <userenv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <utility>

#include "core/Errors.h"
#include "core/system/Environment.h"
#include "core/system/Paths.h"
#include "core/system/Win32Text.h"

// Files through the wide Win32 API: binary handles (no C runtime text mode, which would turn
// "\n" into "\r\n" and stop a read at 0x1A), positioned reads and writes by OVERLAPPED
// offsets, every name converted from UTF-8 so that no character is lost to the ANSI code
// page.
namespace kelmo {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The most one ReadFile or WriteFile call is asked for.
constexpr std::size_t kMaxChunk = 1u << 30;

HANDLE nativeHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t storedHandle(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

bool isFolderHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(handle, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The full form of `path`, as Windows completes it: "\x" from the current drive's root, "x"
// from the current folder. Its "/" are made "\" first, which Windows takes alike; wine
// would take a leading "/" for the build machine's root (drive Z:).
std::wstring fullPath(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    wchar_t buffer[32768];
    const DWORD n = ::GetFullPathNameW(path.c_str(), 32768, buffer, nullptr);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : path;
}

std::wstring lowerCase(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
std::wstring withoutLongPrefix(std::wstring path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return L"\\" + path.substr(7);
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return path.substr(4);
    }
    return path;
}

// The user's profile folder ("C:\Users\name"), lower case; empty when unknown.
std::wstring profileFolder() {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
        return {};
    }
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    const BOOL ok = ::GetUserProfileDirectoryW(token, buffer, &size);
    ::CloseHandle(token);
    return ok != 0 ? lowerCase(buffer) : std::wstring();
}

// The path the system resolves an open handle to, lower case; `fallback` made full when
// the system cannot say.
std::wstring finalPath(HANDLE handle, const std::string& fallback) {
    wchar_t buffer[32768];
    const DWORD n =
        ::GetFinalPathNameByHandleW(handle, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n > 0 && n < 32768) {
        return lowerCase(withoutLongPrefix(std::wstring(buffer, n)));
    }
    return lowerCase(fullPath(win32::ToWide(fallback)));
}

bool insideProfile(HANDLE handle, const std::string& path) {
    const std::wstring profile = profileFolder();
    const std::wstring resolved = finalPath(handle, path);
    if (profile.empty() || resolved.size() <= profile.size() ||
        resolved.compare(0, profile.size(), profile) != 0) {
        return false;
    }
    return resolved[profile.size()] == L'\\' || resolved[profile.size()] == L'/';
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in every folder, whatever extension
// follows ("NUL.avi", "con .txt"): never files, and a serial port may not answer an open.
bool isReservedName(std::string_view path) {
    std::string stem(FileName(path).substr(0, FileName(path).find('.')));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    for (char& c : stem) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") {
        return true;
    }
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

void SystemFile::closeQuietly() noexcept {
    if (folderLock_ != kClosed) {
        ::CloseHandle(nativeHandle(std::exchange(folderLock_, kClosed)));
    }
    if (handle_ != kClosed) {
        ::CloseHandle(nativeHandle(std::exchange(handle_, kClosed)));
    }
}

SystemFile SystemFile::tryOpen(const std::string& path, unsigned flags, std::uint32_t) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return SystemFile();
    }
    if (isReservedName(path)) {
        errno = EINVAL;  // as for a device opened on POSIX and then refused by its type
        return SystemFile();
    }
    const std::wstring wide = fullPath(win32::ToWide(path));
    DWORD access = GENERIC_READ;
    if ((flags & file_open::kReadWrite) != 0) {
        access = GENERIC_READ | GENERIC_WRITE;
    } else if ((flags & file_open::kWriteOnly) != 0) {
        access = GENERIC_WRITE;
    }
    DWORD creation = OPEN_EXISTING;
    if ((flags & file_open::kCreate) != 0) {
        creation = (flags & file_open::kExclusive) != 0 ? CREATE_NEW : OPEN_ALWAYS;
    }
    // Folders open only with backup semantics; any name may be one (the type is checked
    // after the open, as on POSIX). A reparse point is opened itself, not followed, when
    // asked.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
    if ((flags & file_open::kNoFollow) != 0) {
        attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    if ((flags & file_open::kFolder) != 0) {
        access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    }
    HANDLE handle =
        ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, creation, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Writing to a folder is refused as a denied access; POSIX says EISDIR.
        const DWORD existing = ::GetFileAttributesW(wide.c_str());
        errno = error == ERROR_ACCESS_DENIED && existing != INVALID_FILE_ATTRIBUTES &&
                        (existing & FILE_ATTRIBUTE_DIRECTORY) != 0
                    ? EISDIR
                    : win32::ErrnoFor(error);
        return SystemFile();
    }
    SystemFile file(storedHandle(handle), path);
    file.append_ = (flags & file_open::kAppend) != 0;
    if (::GetFileType(handle) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(handle, &info) == 0) {
            win32::SetErrnoFromLastError();
            return SystemFile();
        }
        if ((flags & file_open::kNoFollow) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            errno = ELOOP;
            return SystemFile();
        }
        if ((flags & file_open::kFolder) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            errno = ENOTDIR;
            return SystemFile();
        }
    } else if ((flags & file_open::kFolder) != 0) {
        errno = ENOTDIR;
        return SystemFile();
    }
    return file;
}

SystemFile SystemFile::tryOpenIn(const SystemFile& folder, std::string_view name,
                                 const std::string& path, unsigned flags,
                                 std::uint32_t permissions) {
    SystemFile file = tryOpen(JoinPath(folder.path_, name), flags, permissions);
    file.path_ = path;
    return file;
}

SystemFile SystemFile::standardStream(int number, std::string name) {
    HANDLE handle = ::GetStdHandle(number == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return SystemFile(kClosed, std::move(name));
    }
    return SystemFile(storedHandle(handle), std::move(name));
}

std::int64_t SystemFile::size() const {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(nativeHandle(handle_), &size) == 0) {
        throw FileError::fromErrno(win32::SetErrnoFromLastError(), path_);
    }
    return static_cast<std::int64_t>(size.QuadPart);
}

FileStatus SystemFile::status() const {
    HANDLE handle = nativeHandle(handle_);
    FileStatus status;
    ::SetLastError(NO_ERROR);  // FILE_TYPE_UNKNOWN is an error only when one is set
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        // A device (NUL, CON and the other reserved names, whatever their extension), a
        // pipe or a console: never a file to patch.
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
            throw FileError::fromErrno(win32::SetErrnoFromLastError(), path_);
        }
        return status;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) == 0) {
        throw FileError::fromErrno(win32::SetErrnoFromLastError(), path_);
    }
    status.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                      ? FileStatus::Type::Folder
                      : FileStatus::Type::Regular;
    status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                            info.nFileSizeLow);
    status.identity = {
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    status.writable = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    status.privateToUser = insideProfile(handle, path_);
    return status;
}

std::size_t SystemFile::readAt(std::int64_t offset, void* buffer, std::size_t size) const {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED overlapped = at(static_cast<std::uint64_t>(offset) + done);
        const auto chunk = static_cast<DWORD>(std::min(size - done, kMaxChunk));
        DWORD n = 0;
        if (::ReadFile(nativeHandle(handle_), out + done, chunk, &n, &overlapped) == 0) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            throw FileError::fromErrno(win32::SetErrnoFromLastError(), path_);
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

void SystemFile::writeAt(std::int64_t offset, const void* bytes, std::size_t size) const {
    if (size > kMaxChunk) {
        throw FileError::fromErrno(EINVAL, path_);
    }
    OVERLAPPED overlapped = at(static_cast<std::uint64_t>(offset));
    DWORD n = 0;
    if (::WriteFile(nativeHandle(handle_), bytes, static_cast<DWORD>(size), &n, &overlapped) == 0) {
        throw FileError::fromErrno(win32::SetErrnoFromLastError(), path_);
    }
    if (n != size) {
        throw FileError(FileError::kDiskFull, path_);
    }
}

void SystemFile::writeAll(const void* bytes, std::size_t size) const {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const auto chunk = static_cast<DWORD>(std::min(size - done, kMaxChunk));
        DWORD n = 0;
        BOOL ok;
        if (append_) {
            // Both halves all ones: the write goes to the end of the file, as O_APPEND does.
            OVERLAPPED overlapped{};
            overlapped.Offset = 0xFFFFFFFFu;
            overlapped.OffsetHigh = 0xFFFFFFFFu;
            ok = ::WriteFile(nativeHandle(handle_), in + done, chunk, &n, &overlapped);
        } else {
            ok = ::WriteFile(nativeHandle(handle_), in + done, chunk, &n, nullptr);
        }
        if (ok == 0) {
            throw FileError::fromErrno(win32::SetErrnoFromLastError(), path_);
        }
        if (n == 0) {
            throw FileError(FileError::kDiskFull, path_);
        }
        done += n;
    }
}

void SystemFile::sync() const {
    HANDLE handle = nativeHandle(handle_);
    if (::FlushFileBuffers(handle) == 0) {
        // A folder's handle cannot be flushed; NTFS writes its entries through its own log.
        if (isFolderHandle(handle)) {
            return;
        }
        throw FileError::fromErrno(win32::SetErrnoFromLastError(), path_);
    }
}

bool SystemFile::truncate(std::int64_t size) const {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (::SetFileInformationByHandle(nativeHandle(handle_), FileEndOfFileInfo, &end, sizeof end) ==
        0) {
        win32::SetErrnoFromLastError();
        return false;
    }
    return true;
}

bool SystemFile::lock(FileLock kind) {
    HANDLE target = nativeHandle(handle_);
    if (isFolderHandle(target)) {
        // Windows locks byte ranges of files only: a folder is locked through a file in it.
        if (folderLock_ == kClosed) {
            const std::wstring lockPath = win32::ToWide(JoinPath(path_, "folder.lock"));
            HANDLE lockFile =
                ::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (lockFile == INVALID_HANDLE_VALUE) {
                win32::SetErrnoFromLastError();
                return false;
            }
            folderLock_ = storedHandle(lockFile);
        }
        target = nativeHandle(folderLock_);
    }
    DWORD flags = 0;
    if (kind != FileLock::Shared) {
        flags |= LOCKFILE_EXCLUSIVE_LOCK;
    }
    if (kind == FileLock::ExclusiveOrFail) {
        flags |= LOCKFILE_FAIL_IMMEDIATELY;
    }
    OVERLAPPED overlapped{};
    if (::LockFileEx(target, flags, 0, MAXDWORD, MAXDWORD, &overlapped) == 0) {
        const DWORD error = ::GetLastError();
        errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK
                                                                           : win32::ErrnoFor(error);
        return false;
    }
    return true;
}

void SystemFile::close() {
    if (folderLock_ != kClosed) {
        ::CloseHandle(nativeHandle(std::exchange(folderLock_, kClosed)));
    }
    const std::intptr_t handle = std::exchange(handle_, kClosed);
    if (handle != kClosed && ::CloseHandle(nativeHandle(handle)) == 0) {
        throw FileError::fromErrno(win32::SetErrnoFromLastError(), path_);
    }
}

bool StatusOf(const std::string& path, FileStatus& status) {
    const SystemFile file = SystemFile::tryOpen(path, file_open::kFolder | file_open::kReadOnly);
    // kFolder refuses a file; open anything else the plain way.
    const SystemFile any =
        file.isOpen() ? SystemFile() : SystemFile::tryOpen(path, file_open::kReadOnly);
    const SystemFile& open = file.isOpen() ? file : any;
    if (!open.isOpen()) {
        return false;
    }
    try {
        status = open.status();
    } catch (const FileError&) {
        errno = EIO;
        return false;
    }
    return true;
}

bool MayWrite(const std::string& path) {
    const SystemFile file = SystemFile::tryOpen(path, file_open::kWriteOnly);
    if (!file.isOpen()) {
        return false;
    }
    try {
        return file.status().writable;
    } catch (const FileError&) {
        return false;
    }
}

std::string SystemErrorText(int err) {
    if (err == EBUSY) {
        return "The process cannot access the file because it is being used by another process "
               "(a sharing violation)";
    }
    return std::strerror(err);
}

bool ReplaceFileAtomically(const std::string& path,
                           const std::function<void(const SystemFile& temp)>& write) {
    const std::wstring target = win32::ToWide(path);
    const DWORD existing = ::GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) {
        // The read-only attribute is Windows' "no write permission": refused, as on POSIX.
        if ((existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
            return false;
        }
    } else {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            return false;
        }
    }

    std::string tempPath;
    SystemFile temp = CreateTemporaryBeside(path, tempPath, 0);
    if (!temp.isOpen()) {
        return false;
    }
    bool ok = true;
    try {
        write(temp);
        temp.sync();
        temp.close();
    } catch (const FileError&) {
        ok = false;
    }
    temp = SystemFile();
    const std::wstring wideTemp = win32::ToWide(tempPath);
    // rename() would not replace an existing file; MoveFileExW does, and with
    // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
    ok = ok && ::MoveFileExW(wideTemp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        ::DeleteFileW(wideTemp.c_str());
        return false;
    }
    return true;
}

bool MakeFolders(const std::string& folder, std::uint32_t permissions) {
    if (folder.empty()) {
        errno = ENOENT;
        return false;
    }
    const std::wstring wide = win32::ToWide(folder);
    const auto isFolder = [&wide] {
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            win32::SetErrnoFromLastError();
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            errno = ENOTDIR;
            return false;
        }
        return true;
    };
    if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return isFolder();
    }
    const std::string parent = FolderOf(folder);
    if (parent != folder && parent != "." && RootLength(parent) < parent.size() &&
        !MakeFolders(parent, permissions)) {
        return false;
    }
    if (::CreateDirectoryW(wide.c_str(), nullptr) == 0 &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
        win32::SetErrnoFromLastError();
        return false;
    }
    return isFolder();
}

}  // namespace kelmo
