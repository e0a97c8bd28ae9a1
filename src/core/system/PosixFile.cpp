#include "core/system/PosixFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <optional>
#include <utility>

#include "core/Errors.h"
#include "core/system/Paths.h"

namespace kelmo {

PosixFile::~PosixFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

PosixFile::PosixFile(PosixFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

PosixFile PosixFile::tryOpen(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return PosixFile(fd, path);
}

PosixFile PosixFile::open(const std::string& path, int flags, mode_t mode) {
    PosixFile file = tryOpen(path, flags, mode);
    if (!file.isOpen()) {
        throw FileError::fromErrno(errno, path);
    }
    return file;
}

struct stat PosixFile::status() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        throw FileError::fromErrno(errno, path_);
    }
    return st;
}

std::size_t PosixFile::readAt(std::int64_t offset, void* buffer, std::size_t size) const {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, out + done, size - done,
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

void PosixFile::writeAt(std::int64_t offset, const void* bytes, std::size_t size) const {
    for (;;) {
        const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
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

void PosixFile::writeAll(const void* bytes, std::size_t size) const {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, in + done, size - done);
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

void PosixFile::sync() const {
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) {
            throw FileError::fromErrno(errno, path_);
        }
    }
}

bool PosixFile::lock(int operation) const {
    while (::flock(fd_, operation) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void PosixFile::close() {
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports EINTR: never close it twice.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        throw FileError::fromErrno(errno, path_);
    }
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

// Replaces the file at `path` with `content` so that, whatever happens, the file is either
// the old one or the new one, whole. Returns false on any failure, leaving no temporary
// file behind.
bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
    return ReplaceFileAtomically(
        path, [content](const PosixFile& temp) { temp.writeAll(content.data(), content.size()); });
}

bool ReplaceFileAtomically(const std::string& path,
                           const std::function<void(const PosixFile& temp)>& writeContent) {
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
    PosixFile temp;
    for (int attempt = 0; attempt < 100 && !temp.isOpen(); ++attempt) {
        tempPath = dir + "/." + std::string(FileName(target)) + "." + std::to_string(::getpid()) +
                   "." + std::to_string(attempt) + ".tmp";
        // 0666 less the umask, as for any new file; an existing file's mode is copied below.
        temp = PosixFile::tryOpen(tempPath, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (!temp.isOpen() && errno != EEXIST) {
            return false;
        }
    }
    if (!temp.isOpen()) {
        return false;
    }

    bool ok = true;
    if (exists) {
        ok = ::fchmod(temp.fd(), st.st_mode & 07777) == 0;
        if (ok && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
            // Keeps the owner when root saves a user's file; a plain user cannot, and needs not.
            (void)!::fchown(temp.fd(), st.st_uid, st.st_gid);
        }
    }
    try {
        if (ok) {
            writeContent(temp);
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

bool MakeFolders(const std::string& folder, mode_t mode) {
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
    if (parent != folder && parent != "." && parent != "/" && !MakeFolders(parent, mode)) {
        return false;
    }
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        return false;
    }
    return isFolder();
}

}  // namespace kelmo
