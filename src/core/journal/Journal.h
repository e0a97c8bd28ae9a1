#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/TranslatableText.h"

namespace kelmo {

// The undo journal: a text file that records every write into a video file before the write
// is made, so that a later run can put the old bytes back and a user can read what happened.
//
// Lines end in "\n"; the fields of a line are separated by single tabs.
//
//   # kelmo journal 1
//       The first line: the format and its version. A journal whose first line names another
//       version is not read at all. Any other line starting with "#" is a comment.
//
//   R <batch> <kind> <time> <path> <device> <inode> <size> <offset> <old> <new>
//       One write into one file.
//       <batch>   the batch id: 1 to 64 characters of A-Z a-z 0-9 . _ -
//       <kind>    "patch" (a write the user asked for) or "undo" (a restore made by an undo)
//       <time>    seconds since 1970-01-01 00:00 UTC, decimal
//       <path>    the absolute path; the bytes 0x00-0x20, 0x7F and "%" are written as "%XX"
//                 (two upper-case hex digits), every other byte as it is, so a path keeps
//                 any byte (tab, newline, invalid UTF-8) and the field never holds a tab
//       <device>, <inode>
//                 st_dev and st_ino of the file, decimal
//       <size>    the file's size in bytes before the write, decimal
//       <offset>  where the write starts, decimal; offset + length of <old> <= <size>
//       <old>, <new>
//                 the bytes before and after the write, two hex digits a byte, 1 to 256 bytes,
//                 both of the same length
//
//   U <batch> <undo batch> <time>
//       The patch batch <batch> was undone by the undo batch <undo batch> at <time>.
//
// A batch is one drop, one Open With or one command line run. Its records may come in several
// groups (R lines of other batches between them); the first record fixes its kind and time.
// Records are intentions: they reach the disk before the files are written, and a crash or a
// refused write can leave records of writes that never happened. An undo therefore writes
// <old> back only where the file (same device, inode and size) still holds <new>.
//
// Damaged lines, and a last line without its "\n" (an append cut short by a crash), are
// ignored with a warning. Every append starts on a fresh line, so a torn line never joins the
// next record.

// The message of the Error thrown when the journal cannot be written; the caller then leaves
// the files alone.
inline constexpr TranslatableText kJournalWriteFailed{
    N_("The change log (journal) cannot be written, so the file was not changed.")};

enum class BatchKind { Patch, Undo };

struct JournalRecord {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t offset = 0;
    std::vector<std::uint8_t> oldBytes;
    std::vector<std::uint8_t> newBytes;

    bool operator==(const JournalRecord&) const = default;
};

struct JournalBatch {
    std::string id;
    BatchKind kind = BatchKind::Patch;
    std::int64_t time = 0;
    std::vector<JournalRecord> records;
    bool undone = false;
    std::string undoneBy;  // the undo batch, when undone
    std::int64_t undoneTime = 0;
};

struct JournalContents {
    std::vector<JournalBatch> batches;  // in the order of their first record
    std::vector<std::string> warnings;  // one per ignored line, "line N: why"
    bool readable = true;  // false: the journal exists but could not be read as a whole
};

// Bounds of the journal. The defaults are the program's; tests shrink them.
struct JournalLimits {
    // A trim keeps at most this many of the newest batches...
    std::size_t maxBatches = 1000;
    // ...and only as many as fit in this many bytes. The newest batch and the batch being
    // appended stay whatever their size.
    std::int64_t keepBytes = 8 << 20;
    // A trim is considered each time an append carries the file past a multiple of this
    // (once per batch at most), so an append costs one fstat and the journal is read whole
    // only now and then.
    std::int64_t trimStepBytes = 1 << 20;
    // A larger journal is not read (it did not come from this program), and an append that
    // would make it larger is refused.
    std::int64_t maxFileBytes = 64 << 20;
};

// A batch for a history listing.
struct BatchSummary {
    std::string id;
    BatchKind kind = BatchKind::Patch;
    std::int64_t time = 0;
    std::size_t fileCount = 0;  // distinct paths
    std::string firstPath;
    bool undone = false;
};

// The journal file at one path. Appends and reads lock its folder (flock) against other runs
// of the program; nothing is kept open between calls.
class Journal {
public:
    explicit Journal(std::string path, JournalLimits limits = {});

    // `$XDG_STATE_HOME/kelmo/journal.tsv` when XDG_STATE_HOME is absolute, else
    // `$HOME/.local/state/kelmo/journal.tsv` when HOME is absolute, else "" (unknown: the
    // caller must not patch).
    static std::string DefaultPath();
    // "<UTC time>-<pid>-<counter>-<random>", e.g. "20240501T101500Z-4242-000001-9f3a01bc".
    static std::string NewBatchId();

    // Whether a record can name `path`: absolute, without NUL, at most 4096 bytes.
    static bool CanRecordPath(std::string_view path);

    const std::string& path() const noexcept { return path_; }

    // Appends the records of a batch with one write and one fsync, creating the missing
    // folders (0700) and the file (0600). Nothing is written for no records. Throws Error
    // (message kJournalWriteFailed, detail "<journal path>: <reason>") when the journal cannot
    // be written; std::invalid_argument for a record or id the format cannot hold.
    void append(const std::string& batchId, BatchKind kind, std::int64_t time,
                const std::vector<JournalRecord>& records) const;

    // Records that the patch batch `batchId` was undone by `undoBatchId`. Throws as append.
    void markUndone(const std::string& batchId, const std::string& undoBatchId,
                    std::int64_t time) const;

    // The whole journal; a missing one is empty. Never throws for the file's contents.
    JournalContents read() const;

private:
    void appendText(const std::string& text, const std::string& keepBatch) const;

    std::string path_;
    JournalLimits limits_;
    mutable std::string lastTrimmed_;  // the batch the last trim kept
};

// The newest patch batch that is not undone, or nullptr.
const JournalBatch* LatestUndoable(const JournalContents& contents);

// Up to `count` batches, newest first.
std::vector<BatchSummary> RecentBatches(const JournalContents& contents, std::size_t count);

}  // namespace kelmo
