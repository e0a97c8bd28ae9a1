#include "core/system/SystemFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "core/Errors.h"
#include "core/system/Paths.h"
#include "core/system/PosixFile.h"

namespace kelmo {

int PosixOpenFlags(unsigned flags) {
    int result = O_CLOEXEC;
    if ((flags & file_open::kReadWrite) != 0) {
        result |= O_RDWR;
    } else if ((flags & file_open::kWriteOnly) != 0) {
        result |= O_WRONLY;
    } else {
        result |= O_RDONLY;
    }
    const std::pair<unsigned, int> options[] = {
        {file_open::kCreate, O_CREAT},
        {file_open::kExclusive, O_EXCL},
        {file_open::kAppend, O_APPEND},
        {file_open::kNoFollow, O_NOFOLLOW},
        {file_open::kFolder, O_DIRECTORY},
        {file_open::kNonBlocking, O_NONBLOCK},
        {file_open::kNoTerminal, O_NOCTTY},
        {file_open::kNoAccessTime, O_NOATIME},
        {file_open::kLinkToFileOnly, O_NOFOLLOW},
    };
    for (const auto& [flag, posix] : options) {
        if ((flags & flag) != 0) {
            result |= posix;
        }
    }
    return result;
}

FileStatus StatusFromStat(const struct stat& st) {
    FileStatus status;
    status.type = S_ISREG(st.st_mode)   ? FileStatus::Type::Regular
                  : S_ISDIR(st.st_mode) ? FileStatus::Type::Folder
                                        : FileStatus::Type::Other;
    status.size = static_cast<std::int64_t>(st.st_size);
    status.identity = {static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
    status.writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    // The program never changes its user: asked of the system once, not for every file.
    static const uid_t effectiveUser = ::geteuid();
    status.privateToUser = st.st_uid == effectiveUser && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    status.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    return status;
}

namespace {

int descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

}  // namespace

void SystemFile::closeQuietly() noexcept {
    if (handle_ != kClosed) {
        ::close(descriptor(handle_));
        handle_ = kClosed;
    }
}

SystemFile SystemFile::tryOpen(const std::string& path, unsigned flags, std::uint32_t permissions) {
    int posix = PosixOpenFlags(flags);
    int fd;
    for (;;) {
        fd = ::open(path.c_str(), posix, static_cast<mode_t>(permissions));
        if (fd < 0 && errno == EINTR) {
            continue;
        }
        // O_NOATIME is refused (EPERM) to whoever neither owns the file nor may act as its
        // owner; such a file is opened as any other.
        if (fd < 0 && errno == EPERM && (posix & O_NOATIME) != 0) {
            posix &= ~O_NOATIME;
            continue;
        }
        // A symbolic link: what it leads to is looked at before it is opened. Another program
        // may put a device in the file's place between the two; the caller's check of the
        // open file's type then refuses it, as it refuses any file not regular.
        if (fd < 0 && errno == ELOOP && (flags & file_open::kLinkToFileOnly) != 0 &&
            (flags & file_open::kNoFollow) == 0) {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) {
                return SystemFile();  // errno says why (ELOOP for a loop of links)
            }
            if (!S_ISREG(st.st_mode)) {
                errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
                return SystemFile();
            }
            posix &= ~O_NOFOLLOW;
            continue;
        }
        return SystemFile(fd, path);
    }
}

SystemFile SystemFile::tryOpenIn(const SystemFile& folder, std::string_view name,
                                 const std::string& path, unsigned flags,
                                 std::uint32_t permissions) {
    const std::string fileName(name);
    int fd;
    do {
        fd = ::openat(descriptor(folder.handle_), fileName.c_str(), PosixOpenFlags(flags),
                      static_cast<mode_t>(permissions));
    } while (fd < 0 && errno == EINTR);
    return SystemFile(fd, path);
}

SystemFile SystemFile::standardStream(int number, std::string name) {
    return SystemFile(number, std::move(name));
}

FileStatus SystemFile::status() const {
    struct stat st {};
    if (::fstat(descriptor(handle_), &st) != 0) {
        throw FileError::fromErrno(errno, path_);
    }
    return StatusFromStat(st);
}

std::int64_t SystemFile::size() const {
    const off_t end = ::lseek(descriptor(handle_), 0, SEEK_END);
    if (end < 0) {
        throw FileError::fromErrno(errno, path_);
    }
    return static_cast<std::int64_t>(end);
}

bool StatusOf(const std::string& path, FileStatus& status) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    status = StatusFromStat(st);
    return true;
}

bool MayWrite(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

std::size_t SystemFile::readAt(std::int64_t offset, void* buffer, std::size_t size) const {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(descriptor(handle_), out + done, size - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError::fromErrno(errno, path_);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void SystemFile::writeAt(std::int64_t offset, const void* bytes, std::size_t size) const {
    for (;;) {
        const ssize_t n = ::pwrite(descriptor(handle_), bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw FileError::fromErrno(errno, path_);
        }
        if (static_cast<std::size_t>(n) != size) {
            throw FileError(FileError::kDiskFull, path_);
        }
        return;
    }
}

void SystemFile::writeAll(const void* bytes, std::size_t size) const {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(descriptor(handle_), in + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError::fromErrno(errno, path_);
        }
        if (n == 0) {
            throw FileError(FileError::kDiskFull, path_);
        }
        done += static_cast<std::size_t>(n);
    }
}

void SystemFile::sync() const {
    while (::fsync(descriptor(handle_)) != 0) {
        if (errno != EINTR) {
            throw FileError::fromErrno(errno, path_);
        }
    }
}

bool SystemFile::truncate(std::int64_t size) const {
    return ::ftruncate(descriptor(handle_), static_cast<off_t>(size)) == 0;
}

bool SystemFile::lock(FileLock kind) {
    const int operation = kind == FileLock::Shared      ? LOCK_SH
                          : kind == FileLock::Exclusive ? LOCK_EX
                                                        : LOCK_EX | LOCK_NB;
    while (::flock(descriptor(handle_), operation) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void SystemFile::close() {
    const int fd = descriptor(std::exchange(handle_, kClosed));
    // Linux releases the descriptor even when close reports EINTR: never close it twice.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        throw FileError::fromErrno(errno, path_);
    }
}

std::string SystemErrorText(int err) {
    return std::strerror(err);
}

namespace {

constexpr int kMaxSymlinkHops = 40;

// The file a write really replaces: symbolic links are followed, so that a settings file
// kept elsewhere and linked into place stays linked. A dangling link gives its target.
std::optional<std::string> resolveLinks(std::string path) {
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : JoinPath(FolderOf(path), target);
    }
    return std::nullopt;  // a loop of links
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path,
                           const std::function<void(const SystemFile& temp)>& write) {
    const std::optional<std::string> resolved = resolveLinks(path);
    if (!resolved) {
        return false;
    }
    const std::string& target = *resolved;

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        // Replacing by rename would bypass the file's own permissions, and root passes every
        // access() test, so a file with no write bit is refused explicitly.
        if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::access(target.c_str(), W_OK) != 0) {
            return false;
        }
    } else if (errno != ENOENT) {
        return false;
    }

    const std::string dir = FolderOf(target);
    std::string tempPath;
    // 0666 less the umask, as for any new file; an existing file's mode is copied below.
    SystemFile temp = CreateTemporaryBeside(target, tempPath, 0666);
    if (!temp.isOpen()) {
        return false;
    }

    bool ok = true;
    if (exists) {
        ok = ::fchmod(descriptor(temp.handle_), st.st_mode & 07777) == 0;
        if (ok && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
            // Keeps the owner when root saves a user's file; a plain user cannot, and needs not.
            (void)!::fchown(descriptor(temp.handle_), st.st_uid, st.st_gid);
        }
    }
    try {
        if (ok) {
            write(temp);
            temp.sync();
        }
        temp.close();
    } catch (const FileError&) {
        ok = false;
    }
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool MakeFolders(const std::string& folder, std::uint32_t permissions) {
    if (folder.empty()) {
        errno = ENOENT;
        return false;
    }
    // True for a folder; false with errno ENOTDIR for anything else, as stat's errno when
    // there is nothing.
    const auto isFolder = [&folder] {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) {
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        return true;
    };
    if (::access(folder.c_str(), F_OK) == 0) {
        return isFolder();
    }
    const std::string parent = FolderOf(folder);
    if (parent != folder && parent != "." && parent != "/" && !MakeFolders(parent, permissions)) {
        return false;
    }
    if (::mkdir(folder.c_str(), static_cast<mode_t>(permissions)) != 0 && errno != EEXIST) {
        return false;
    }
    return isFolder();
}

}  // namespace kelmo
