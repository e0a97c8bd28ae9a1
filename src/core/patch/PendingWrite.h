#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/journal/JournalContents.h"
#include "core/system/FileBatch.h"
#include "core/system/SystemFile.h"

namespace kelmo {

// A stretch of a file: one of the label fields a write may change.
struct ByteRange {
    std::int64_t offset = 0;
    std::int64_t size = 0;

    std::int64_t end() const { return offset + size; }
    bool operator==(const ByteRange&) const = default;
};

// A stretch of a file that holds label fields, as the file held it when it was read and as a
// write leaves it. Only bytes inside the fields ever differ.
struct SpanChange {
    std::int64_t offset = 0;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
};

// The stretches a patch reads and writes for `fields`: fields that lie close together share
// one, so that the fields of one header cost one read, and fields far apart (the sample
// entries of two tracks of a large movie) do not drag the bytes between them along.
std::vector<ByteRange> SpansOf(std::vector<ByteRange> fields);

// One write into a file that has been worked out and not yet made: the open file, the spans
// it covers, each span's bytes as the file held them when they were read and as the write
// leaves them, and the label fields inside the spans that the change was worked out from. The
// patcher and the undo both make their changes through it, so every change is made, checked
// and journaled the same way.
class PendingWrite {
public:
    // Every byte where a span's `before` and `after` differ lies inside one of `fields`; the
    // spans do not overlap.
    PendingWrite(SystemFile file, const FileStatus& status, std::vector<SpanChange> spans,
                 std::vector<ByteRange> fields);
    // A write of one span.
    PendingWrite(SystemFile file, const FileStatus& status, std::int64_t offset,
                 std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                 std::vector<ByteRange> fields);

    const std::string& path() const { return file_.path(); }
    const FileStatus& status() const { return status_; }
    const std::vector<SpanChange>& spans() const { return spans_; }

    // The journal's records of this write, one per run of changed bytes, under
    // `absolutePath`.
    std::vector<JournalRecord> journalRecords(const std::string& absolutePath) const;

    // Makes the write: each run of changed bytes with a positioned write of its own, so that
    // the bytes between the fields, which other programs may change meanwhile, are never
    // written. Just before, the fields are read again, and two bytes from the file's last one;
    // when the file's size or any field is no longer what the change was worked out from
    // (another program, or a run that does not take the journal's batch lock, changed it
    // since), nothing is written: FileError::kChangedDuringRun or kFieldsChangedDuringRun.
    // When a write fails, the runs are read back and the FileError's detail says whether the
    // file is unchanged, partly changed or holds the new bytes after all.
    //
    // An AVI file's runs lie within a few hundred bytes of each other, in one page of the
    // system's cache: once the calls return, a crash of the system writes all of them or
    // none. Only the program dying between two calls leaves part of them (or, for the sample
    // entries of several tracks, pages written back apart), and the journal has every run's
    // record by then, so an undo still puts each one back.
    void apply();
    // apply() for many writes at once: their checks in one go, then the runs of those that
    // passed in one go (FileBatch::transferMany), so that a group's writes cost a few system
    // calls, not three or four a file. `failed(write, failure)` hears of each write not made
    // or failed, with what apply() would have thrown; the others were made.
    using OnFailure = std::function<void(PendingWrite&, const FileError&)>;
    static void ApplyAll(const std::vector<PendingWrite*>& writes, const OnFailure& failed);

    // Closes the file, reporting a failed close; the FileError's detail then says that the
    // state of the file is not known (the write went through, the system did not say whether
    // it reached the disk).
    void close();
    // The open file, handed over to be closed with others (FileBatch::closeMany); a failed
    // close is then told as closeFailed says it.
    SystemFile takeFile() { return std::move(file_); }
    static FileError closeFailed(FileError failure);

private:
    // The reads that check the file just before its write (one per span, then the size
    // probe), and what they found.
    std::vector<FileTransfer> checks();
    std::size_t checkCount() const { return spans_.size() + 1; }
    void verify(std::span<const FileTransfer> made) const;
    // The writes of the runs of changed bytes.
    std::vector<FileTransfer> runWrites();

    SystemFile file_;
    FileStatus status_;
    std::vector<SpanChange> spans_;
    std::vector<ByteRange> fields_;
    std::vector<std::uint8_t> check_;  // what the checks read
};

}  // namespace kelmo
