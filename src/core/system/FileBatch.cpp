#include "core/system/FileBatch.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/system/SystemFile.h"

// What FileBatch does the same on every system: the lots, and the calls one at a time for
// whatever the system's calls in one go (FileBatchPosix.cpp, FileBatchWin32.cpp) left.
namespace kelmo {

void FileBatch::tryOpenMany(const std::vector<const std::string*>& paths, unsigned flags,
                            std::size_t headSize, const TakeOpened& take) {
    // A lot's heads (128 KB of them at the patcher's 512 bytes a file) stay in the processor's
    // cache until they are looked at; a whole group's would not.
    constexpr std::size_t kFilesPerLot = 256;
    std::vector<OpenedFile> files;
    for (std::size_t first = 0; first < paths.size(); first += kFilesPerLot) {
        const auto lot =
            std::span(paths).subspan(first, std::min(kFilesPerLot, paths.size() - first));
        files.clear();
        files.resize(lot.size());
        openInOneGo(lot, flags, headSize, files);
        for (std::size_t i = 0; i < lot.size(); ++i) {
            if (!files[i].file.isOpen()) {
                files[i].file = SystemFile::tryOpen(*lot[i], flags);
            }
            take(first + i, std::move(files[i]));
        }
    }
}

std::vector<std::optional<FileError>> FileBatch::closeMany(std::vector<SystemFile>& files) {
    std::vector<std::optional<FileError>> failures(files.size());
    closeInOneGo(files, failures);
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            files[i].close();  // nothing for a file closed in one go
        } catch (const FileError& failure) {
            failures[i] = failure;
        }
    }
    return failures;
}

void FileBatch::transferMany(std::span<FileTransfer> transfers) {
    std::vector<bool> made(transfers.size(), false);
    transferInOneGo(transfers, made);
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        if (made[i]) {
            continue;
        }
        FileTransfer& transfer = transfers[i];
        try {
            if (transfer.write) {
                transfer.file->writeAt(transfer.offset, transfer.data, transfer.size);
                transfer.done = transfer.size;
            } else {
                transfer.done = transfer.file->readAt(transfer.offset, transfer.data, transfer.size);
            }
        } catch (const FileError& failure) {
            transfer.failure = failure;
        }
    }
}

}  // namespace kelmo
