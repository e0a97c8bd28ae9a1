#include "core/system/SystemFile.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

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
// How often an open refused by a sharing violation is made, and the pause between two.
constexpr int kSharingAttempts = 4;
constexpr DWORD kSharingRetryMs = 100;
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

// The SID of the user this process runs as, kept for the process's life; empty when the
// token cannot be read.
const std::vector<BYTE>& userSid() {
    static const std::vector<BYTE> sid = [] {
        std::vector<BYTE> copy;
        HANDLE token = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
            return copy;
        }
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        if (size >= sizeof(TOKEN_USER) &&
            ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0) {
            const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
            const BYTE* begin = static_cast<const BYTE*>(user);
            copy.assign(begin, begin + ::GetLengthSid(user));
        }
        ::CloseHandle(token);
        return copy;
    }();
    return sid;
}

// The user, the administrators and the system itself may own or write a folder of the
// user's: an administrator can take anything anyway, and the threat is another user. "Owner
// rights" stand for the owner, which is checked apart.
bool isTrusted(PSID sid) {
    const std::vector<BYTE>& user = userSid();
    return (!user.empty() && ::EqualSid(sid, const_cast<BYTE*>(user.data())) != 0) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) != 0 ||
           ::IsWellKnownSid(sid, WinLocalSystemSid) != 0 ||
           ::IsWellKnownSid(sid, WinCreatorOwnerRightsSid) != 0;
}

// Windows' side of POSIX's "owned by me, no write bit for group or others": the file's owner
// is the user (or an administrator or the system), and its access list lets no one else add,
// change, delete or re-permit anything. Where it lies does not matter: %LOCALAPPDATA% may be
// moved, reached through a junction or set to any folder.
bool closedToOtherUsers(HANDLE handle) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                          &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // No access list at all lets everyone do anything.
    bool closed = owner != nullptr && isTrusted(owner) && dacl != nullptr;
    constexpr ACCESS_MASK kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; closed && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (::GetAce(dacl, i, &entry) == 0) {
            closed = false;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An entry only for what is made inside grants nothing on this one. Denials are not
        // weighed: an allowance alone makes the folder open.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 ||
            header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kWriting) != 0 && !isTrusted(&allowed->SidStart)) {
            closed = false;
        }
    }
    ::LocalFree(descriptor);
    return closed;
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
    const std::wstring wide = win32::SystemPath(path);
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
    // A folder is followed through a junction or a link all the same (file_open::kNoFollow):
    // the folder it leads to is checked by its own owner and access list, so a link another
    // user made to a folder of theirs is refused there, and a moved AppData\Local\kelmo works.
    const bool noFollow = (flags & file_open::kNoFollow) != 0 && (flags & file_open::kFolder) == 0;
    if (noFollow) {
        attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    if ((flags & file_open::kFolder) != 0) {
        // READ_CONTROL: status() reads its owner and access list.
        access = FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
    }
    DWORD share = kShareAll;
    if ((flags & file_open::kDenyOtherWriters) != 0) {
        share &= ~static_cast<DWORD>(FILE_SHARE_WRITE);
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0;; ++attempt) {
        handle = ::CreateFileW(wide.c_str(), access, share, nullptr, creation, attributes, nullptr);
        // An indexer or a virus scanner holds a file it has just seen for a moment: asked
        // again a little later, the file is usually free. A program that keeps it open (a
        // player) still refuses after the last attempt.
        if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION ||
            attempt == kSharingAttempts - 1) {
            break;
        }
        ::Sleep(kSharingRetryMs);
    }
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
        if (noFollow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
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
    status.privateToUser = closedToOtherUsers(handle);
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
            const std::wstring lockPath = win32::SystemPath(JoinPath(path_, "folder.lock"));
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
    if (err == EILSEQ) {
        // ERROR_INVALID_NAME: a character Windows allows in no name (* ? " < > |, or a
        // colon past the drive), a wildcard that matched nothing among them.
        return "The filename, directory name, or volume label syntax is incorrect";
    }
    return std::strerror(err);
}

bool ReplaceFileAtomically(const std::string& path,
                           const std::function<void(const SystemFile& temp)>& write) {
    const std::wstring target = win32::SystemPath(path);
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
    const std::wstring wideTemp = win32::SystemPath(tempPath);
    // An existing file is replaced by ReplaceFileW, which gives the new one the old one's
    // attributes (hidden, say), access list and creation time, as the file the user knows;
    // a move would leave the temporary file's. A new file is moved into place; with
    // MOVEFILE_WRITE_THROUGH MoveFileExW returns once the move is on the disk.
    if (ok && existing != INVALID_FILE_ATTRIBUTES) {
        ok = ::ReplaceFileW(target.c_str(), wideTemp.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
        // The attributes a user sets are put back as well: wine's ReplaceFileW leaves the
        // temporary file's.
        constexpr DWORD kUserAttributes =
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (ok && (existing & kUserAttributes) != 0) {
            const DWORD now = ::GetFileAttributesW(target.c_str());
            if (now != INVALID_FILE_ATTRIBUTES) {
                ::SetFileAttributesW(target.c_str(), now | (existing & kUserAttributes));
            }
        }
    } else {
        ok = ok && ::MoveFileExW(wideTemp.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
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
    const std::wstring wide = win32::SystemPath(folder);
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
