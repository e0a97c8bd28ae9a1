#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/journal/JournalContents.h"
#include "core/system/SystemFile.h"

namespace kelmo {

// One write into a file that has been worked out and not yet made: the open file, the span
// it covers and the span's bytes as the file holds them and as the write leaves them. The
// patcher and the undo both make their changes through it, so every change is one
// positioned write and is journaled the same way.
class PendingWrite {
public:
    PendingWrite(SystemFile file, const FileStatus& status, std::int64_t offset,
                 std::vector<std::uint8_t> before, std::vector<std::uint8_t> after);

    const std::string& path() const { return file_.path(); }
    const FileStatus& status() const { return status_; }
    std::int64_t offset() const { return offset_; }
    const std::vector<std::uint8_t>& before() const { return before_; }
    const std::vector<std::uint8_t>& after() const { return after_; }

    // The journal's records of this write, one per run of changed bytes, under
    // `absolutePath`.
    std::vector<JournalRecord> journalRecords(const std::string& absolutePath) const;

    // Makes the write, unless the file's size is no longer that of `status` (then nothing
    // is written: FileError::kChangedDuringRun). When it fails, the span is read back and the
    // FileError's detail says whether the file is unchanged, partly changed or holds the new
    // bytes after all.
    void apply() const;

    // Closes the file, reporting a failed close; the FileError's detail then says that the
    // state of the file is not known (the write went through, the system did not say whether
    // it reached the disk).
    void close();
    // The open file, handed over to be closed with others (SystemFile::closeMany); a failed
    // close is then told as closeFailed says it.
    SystemFile takeFile() { return std::move(file_); }
    static FileError closeFailed(FileError failure);

private:
    SystemFile file_;
    FileStatus status_;
    std::int64_t offset_;
    std::vector<std::uint8_t> before_;
    std::vector<std::uint8_t> after_;
};

}  // namespace kelmo
