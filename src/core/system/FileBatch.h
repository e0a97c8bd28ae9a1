#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/system/SystemFile.h"

namespace kelmo {

// A file FileBatch::tryOpenMany opened, with what it learnt of the file in the same go.
struct OpenedFile {
    SystemFile file;  // closed when the path could not be opened in one go
    // As file.status() gives it, where the system told it.
    std::optional<FileStatus> status;
    // The file's first bytes as file.readAt(0, …) gives them (fewer at its end), where they
    // were read; the memory is tryOpenMany's, until `take` returns.
    std::optional<std::span<const std::uint8_t>> head;
};

// One positioned read or write of an open file, and what became of it.
struct FileTransfer {
    const SystemFile* file = nullptr;
    std::int64_t offset = 0;
    std::uint8_t* data = nullptr;  // read into, or written from
    std::size_t size = 0;
    bool write = false;
    // Set by FileBatch::transferMany: the bytes read (fewer at the end of the file), or the
    // failure, as SystemFile::readAt and writeAt would have thrown it.
    std::size_t done = 0;
    std::optional<FileError> failure;
};

// Many files at once. A large batch of small files costs mostly the system calls made for
// each of them, so where the system takes many calls in one (Linux: io_uring), these hand it
// a whole list; elsewhere, for a short list, or when the system refuses (an old kernel, a
// sandbox), they make one call after the other. What they give is what the calls one by one
// would.
//
// A class rather than a namespace: SystemFile lets it, and no one else, make a file of a
// descriptor the system opened for it and mark closed one the system closed for it.
class FileBatch {
public:
    // Opens every path as SystemFile::tryOpen(path, flags) does, and hands each file, in the
    // order of `paths`, to `take(index, opened)`; a path that could not be opened in one go is
    // opened by tryOpen itself, so that a failure leaves its reason in errno there. With a
    // `headSize`, each file opened in one go is also asked for its status and its first
    // `headSize` bytes, which live until `take` returns. The files come a few hundred at a
    // time, each lot handed over before the next is opened: their first bytes are still in
    // the processor's cache when they are looked at.
    using TakeOpened = std::function<void(std::size_t index, OpenedFile opened)>;
    static void tryOpenMany(const std::vector<const std::string*>& paths, unsigned flags,
                            std::size_t headSize, const TakeOpened& take);
    // Closes every file of `files` (all of them are closed when it returns); a close that
    // fails gives, at the file's place, the FileError SystemFile::close would have thrown.
    static std::vector<std::optional<FileError>> closeMany(std::vector<SystemFile>& files);
    // Makes every transfer of `transfers`, in no given order, as SystemFile::readAt and
    // writeAt one call each would: the reads a few hundred to a system call where the system
    // allows it, the writes one call each. A batch checks its files' label fields so just
    // before it writes them.
    static void transferMany(std::span<FileTransfer> transfers);

private:
    // The calls in one go, where the system has them (FileBatchPosix.cpp, FileBatchWin32.cpp):
    // a file opened is put at its place in `files`; a file closed is left closed, with its
    // failure at its place. What they leave is done one call at a time.
    static void openInOneGo(std::span<const std::string* const> paths, unsigned flags,
                            std::size_t headSize, std::vector<OpenedFile>& files);
    static void closeInOneGo(std::vector<SystemFile>& files,
                             std::vector<std::optional<FileError>>& failures);
    // Marks each transfer made in one go as made (`made`); the others are made one by one.
    static void transferInOneGo(std::span<FileTransfer> transfers, std::vector<bool>& made);
};

}  // namespace kelmo
