#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Errors.h"

namespace kelmo {

// How a file is opened: one access mode, or-ed with any of the options.
namespace file_open {
enum Flag : unsigned {
    kReadOnly = 0,
    kWriteOnly = 1u << 0,
    kReadWrite = 1u << 1,
    kCreate = 1u << 2,     // made when missing
    kExclusive = 1u << 3,  // with kCreate: fails when the name exists
    kAppend = 1u << 4,     // writeAll goes to the end
    // A symbolic link (a reparse point on Windows) is refused (ELOOP). Windows, with kFolder:
    // a junction or link to a folder is followed, and status() tells of the folder it leads to.
    kNoFollow = 1u << 5,
    kFolder = 1u << 6,  // must be a folder (ENOTDIR otherwise); opened for its status and lock
    // Opening a FIFO nobody writes to returns at once, and a terminal does not become the
    // process's controlling terminal; the type check after the open then refuses either.
    // Windows has neither: the type is checked after the open there too.
    kNonBlocking = 1u << 7,
    kNoTerminal = 1u << 8,
    // The file's access time is left as it is by the reads through this handle (POSIX:
    // O_NOATIME, which only the file's owner may ask; for anyone else tryOpen opens without
    // it). Windows: no effect.
    kNoAccessTime = 1u << 9,
    // A symbolic link is followed only to a regular file, as the status of what it leads to
    // says before the open: a link to anything else is never opened (EISDIR for a folder,
    // EINVAL for a device, a FIFO or a socket). Opening a device, even to look at it, can set
    // it going. POSIX only: the links Windows has do not lead to devices.
    kLinkToFileOnly = 1u << 10,
    // No other program may open the file for writing while it is open, so that nothing
    // changes it between a read and the write that depends on it (Windows: without
    // FILE_SHARE_WRITE; the open fails with EBUSY while another program writes it). POSIX has
    // no such sharing modes: no effect.
    kDenyOtherWriters = 1u << 11,
};
}  // namespace file_open

// A file as the system knows it: two names with the same identity are one file. POSIX: the
// device and inode numbers; Windows: the volume serial number and the file index.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;

    auto operator<=>(const FileIdentity&) const = default;
};

// What the program asks of an open file's status, the same on every system.
struct FileStatus {
    enum class Type { Regular, Folder, Other };

    Type type = Type::Other;
    std::int64_t size = 0;
    FileIdentity identity;
    // POSIX: a write permission bit is set; Windows: the read-only attribute is clear.
    bool writable = false;
    // The file is this user's and no other user may write it. POSIX: owned by the
    // effective user, no write bit for group or others. Windows: owned by the user (or an
    // administrator or the system), and its access list lets no other user, administrators
    // and the system aside, write, delete or re-permit it.
    bool privateToUser = false;
    // POSIX permission bits (07777); 0 on Windows.
    std::uint32_t permissions = 0;

    bool isRegular() const noexcept { return type == Type::Regular; }
    bool isFolder() const noexcept { return type == Type::Folder; }
};

// How a lock is taken by SystemFile::lock.
enum class FileLock {
    Shared,           // waits while another process holds it exclusively
    Exclusive,        // waits while another process holds it
    ExclusiveOrFail,  // fails at once (EWOULDBLOCK) while another process holds it
};

// An open file of the system (a descriptor on POSIX, a handle on Windows) with the path it
// was opened by, closed on every path out of its scope. Paths are UTF-8; on Windows they are
// handed to the wide API, and files are always binary. Every call retries when a signal
// interrupts it (EINTR) and throws FileError, the path as its detail, when the system
// refuses; failures that return instead leave the reason in errno, the system's own errors
// mapped to errno values (a sharing violation on Windows is EBUSY).
class SystemFile {
public:
    SystemFile() = default;
    ~SystemFile();
    SystemFile(SystemFile&& other) noexcept;
    SystemFile& operator=(SystemFile&& other) noexcept;
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;

    // Opens with `flags` (file_open); `permissions` are the POSIX mode of a file made by
    // kCreate (less the umask). Throws FileError from errno when it fails. The file is not
    // inherited by programs the process starts.
    static SystemFile open(const std::string& path, unsigned flags, std::uint32_t permissions = 0);
    // The same, but a failure gives a closed SystemFile and leaves errno set.
    static SystemFile tryOpen(const std::string& path, unsigned flags,
                              std::uint32_t permissions = 0);
    // The file `name` (a name, no folder part) of the open folder `folder`, which a rename
    // of the folder cannot redirect where the system allows; `path` is what it is told by.
    static SystemFile tryOpenIn(const SystemFile& folder, std::string_view name,
                                const std::string& path, unsigned flags,
                                std::uint32_t permissions = 0);
    // Standard output (1) or standard error (2), told by `name`; closing it closes the
    // process's own.
    static SystemFile standardStream(int number, std::string name);

    bool isOpen() const noexcept { return handle_ != kClosed; }
    const std::string& path() const noexcept { return path_; }

    FileStatus status() const;
    // The file's size now: what status().size says, for less than a whole status (POSIX: the
    // end found by lseek, which moves the file position; Windows: GetFileSizeEx).
    std::int64_t size() const;

    // Reads up to `size` bytes at `offset`; returns how many arrived (fewer at the end).
    std::size_t readAt(std::int64_t offset, void* buffer, std::size_t size) const;
    // Writes all `size` bytes at `offset` in one positioned write; a write that stops short
    // (a full disk) throws FileError::kDiskFull.
    void writeAt(std::int64_t offset, const void* bytes, std::size_t size) const;
    // Writes all bytes at the file position (for files opened with kAppend, at the end).
    void writeAll(const void* bytes, std::size_t size) const;
    // Writes the file's data (and, for a folder, its entries where the system allows) through
    // to the disk.
    void sync() const;
    // Cuts the file to `size` bytes; false (errno set) when the system refuses.
    bool truncate(std::int64_t size) const;
    // Takes the lock; false (errno set) when it is not taken. A folder is locked through a
    // lock file of its own on systems that cannot lock a folder (Windows: "folder.lock").
    bool lock(FileLock kind);

    // Closes and reports a failed close. The destructor closes silently: it runs while
    // another error may be on its way.
    void close();

private:
    // A descriptor or a handle; -1 is "none" for both (INVALID_HANDLE_VALUE is -1).
    static constexpr std::intptr_t kClosed = -1;
    SystemFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void closeQuietly() noexcept;

    std::intptr_t handle_ = kClosed;
    std::intptr_t folderLock_ = kClosed;  // the lock file of a folder, where one is needed
    bool append_ = false;                 // writeAll writes at the end (where the system
                                          // has no descriptor flag for it)
    std::string path_;

    // The system's calls for many files at once open and close descriptors of their own:
    // FileBatch makes a file of one opened and marks one closed.
    friend class FileBatch;
    friend bool ReplaceFileAtomically(const std::string& path,
                                      const std::function<void(const SystemFile& temp)>& write);
};

// The status of what `path` names, symbolic links followed; false with errno set when
// there is nothing or it cannot be read.
bool StatusOf(const std::string& path, FileStatus& status);
// True when this process may write the file at `path` as the system's permissions stand.
bool MayWrite(const std::string& path);

// The system's description of an errno value as this program maps the system's errors, in
// English, as the system words them.
std::string SystemErrorText(int err);

// Replaces the file at `path` with `content` so that, whatever happens, the file is either
// the old one or the new one, whole: a temporary file in the same folder is written, synced
// and renamed over it. Symbolic links are followed (the link stays, its target is replaced);
// an existing file keeps its mode and owner, and one without any write permission bit (the
// read-only attribute on Windows) is refused, for root too. Returns false on any failure,
// leaving no temporary file behind.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);
// The same, with the content written into the temporary file by `write`, for content too
// large to hold in memory; a FileError it throws counts as a failure.
bool ReplaceFileAtomically(const std::string& path,
                           const std::function<void(const SystemFile& temp)>& write);

// A new file beside `target`, for content that is to replace it: `.<name>.<pid>.<n>.tmp` in
// the same folder (a rename across file systems would not be atomic), made exclusively so
// that no other file is taken over. Sets `tempPath`; a closed file (errno set) on failure.
SystemFile CreateTemporaryBeside(const std::string& target, std::string& tempPath,
                                 std::uint32_t permissions);

// Creates `folder` and every missing folder above it, new ones with `permissions` (POSIX
// mode). True when the folder exists as a directory afterwards; false with errno set
// (ENOTDIR where a level is not a folder) otherwise.
bool MakeFolders(const std::string& folder, std::uint32_t permissions);

}  // namespace kelmo
