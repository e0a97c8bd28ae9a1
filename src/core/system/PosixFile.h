#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelmo {

// An open file descriptor with the path it was opened by, closed on every path out of its
// scope. Every call retries when a signal interrupts it (EINTR) and throws FileError, the
// path as its detail, when the system refuses.
class PosixFile {
public:
    PosixFile() = default;
    PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixFile();
    PosixFile(PosixFile&& other) noexcept;
    PosixFile& operator=(PosixFile&& other) noexcept;
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    // open(2) with O_CLOEXEC added; throws FileError from errno when it fails.
    static PosixFile open(const std::string& path, int flags, mode_t mode = 0);
    // The same, but a failure gives a closed PosixFile and leaves errno set.
    static PosixFile tryOpen(const std::string& path, int flags, mode_t mode = 0);

    bool isOpen() const noexcept { return fd_ >= 0; }
    int fd() const noexcept { return fd_; }
    const std::string& path() const noexcept { return path_; }

    struct stat status() const;

    // Reads up to `size` bytes at `offset`; returns how many arrived (fewer at the end).
    std::size_t readAt(std::int64_t offset, void* buffer, std::size_t size) const;
    // Writes all `size` bytes at `offset` in one positioned write; a write that stops short
    // (a full disk) throws FileError::kDiskFull.
    void writeAt(std::int64_t offset, const void* bytes, std::size_t size) const;
    // Writes all bytes at the file position (for files opened with O_APPEND, at the end).
    void writeAll(const void* bytes, std::size_t size) const;
    void sync() const;
    // flock(2) with `operation`; false (errno set) when the lock is not taken.
    bool lock(int operation) const;

    // Closes and reports a failed close. The destructor closes silently: it runs while
    // another error may be on its way.
    void close();

private:
    int fd_ = -1;
    std::string path_;
};

// Replaces the file at `path` with `content` so that, whatever happens, the file is either
// the old one or the new one, whole: a temporary file in the same folder is written, synced
// and renamed over it. Symbolic links are followed (the link stays, its target is replaced);
// an existing file keeps its mode and owner, and one without any write permission bit is
// refused, for root too. Returns false on any failure, leaving no temporary file behind.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);
// The same, with the content written into the temporary file by `writeContent`, for content
// too large to hold in memory; a FileError it throws counts as a failure.
bool ReplaceFileAtomically(const std::string& path,
                           const std::function<void(const PosixFile& temp)>& writeContent);

// Creates `folder` and every missing folder above it, new ones with `mode`. True when the
// folder exists as a directory afterwards; false with errno set (ENOTDIR where a level is
// not a folder) otherwise.
bool MakeFolders(const std::string& folder, mode_t mode);

}  // namespace kelmo
