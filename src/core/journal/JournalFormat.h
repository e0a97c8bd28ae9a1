#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal/JournalContents.h"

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
//       <batch>   the batch id: 1 to 64 characters of A-Z a-z 0-9 . _ -; the ids of the
//                 batches kelmo-cli makes end in "-cli" (BatchSource in JournalContents.h)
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
//   P <batch> <undo batch> <time>
//       The undo batch <undo batch> restored some files of the patch batch <batch> at <time>
//       and could not reach the others (a file that could not be opened or written): the
//       batch is still the one to undo, and the next undo finds the restored files as they
//       were before it and restores the rest. A reader that does not know the line passes
//       it over with a warning and sees the batch as not undone, which it is.
//
//   N <batch> <time> <path>
//       The patch batch <batch> did not write the file at <path> after all: the file changed
//       between its reading and its write (another program wrote it), so the write was
//       refused. The batch's records of that file before this line are of writes never made,
//       and an undo passes them over. <path> is escaped as in R lines. A reader that does not
//       know the line passes it over with a warning and finds the file changed since.
//
// A batch is one drop, one Open With or one command line run. Its records may come in several
// groups (R lines of other batches between them); the first record fixes its kind and time.
// Records are intentions: they reach the disk before the files are written, and a crash or a
// refused write can leave records of writes that never happened. An undo therefore writes
// <old> back only where the file (same device, inode and size) still holds <new>.
//
// Damaged lines, and a last line without its "\n" (an append cut short by a crash), are
// ignored with a warning. The next append cuts a torn last line off before it writes (its
// writes were never made: they wait for the append's sync), and a trim leaves damaged lines
// behind, so neither is warned of again and again.

// What follows reads and writes that text in memory; the file and its locking are Journal's.

// No line this program writes is longer: a fully escaped longest path, two byte fields and
// the numbers fit.
inline constexpr std::size_t kMaxJournalLineBytes = 16 * 1024;

// The first line of every journal this program writes.
inline constexpr std::string_view kJournalHeaderLine = "# kelmo journal 1\n";

// Whether `firstLine` (without its "\n") names a journal version other than ours: such a
// journal's lines are not ours to read or add to.
bool IsOtherJournalVersion(std::string_view firstLine);

// Whether a record can name `path`: absolute, without NUL, at most 4096 bytes.
bool CanJournalPath(std::string_view path);

// The R lines of one group of a batch's records, "" for no records. Throws
// std::invalid_argument for an id, time or record the format cannot hold.
std::string JournalRecordLines(const std::string& batchId, BatchKind kind, std::int64_t time,
                               const std::vector<JournalRecord>& records);

// The most bytes that `runs` record lines of the file at `path`, changing `changedBytes` bytes
// in all, can take in the batch `batchId` of `kind` at `time`, whatever the file's device,
// inode, size and offsets turn out to be: what a batch may need of the journal, known before
// any of its files is read.
std::size_t RecordLinesBound(std::string_view batchId, BatchKind kind, std::int64_t time,
                             std::string_view path, std::size_t runs, std::size_t changedBytes);

// The U line (UndoExtent::Whole) or P line (UndoExtent::Part) saying that the patch batch
// `batchId` was undone by `undoBatchId`. Throws std::invalid_argument for an id or time the
// format cannot hold.
std::string JournalUndoneLine(const std::string& batchId, const std::string& undoBatchId,
                              std::int64_t time, UndoExtent extent = UndoExtent::Whole);

// The N line saying that the patch batch `batchId` did not write the file at `path`. Throws
// std::invalid_argument for an id, time or path the format cannot hold.
std::string JournalNotMadeLine(const std::string& batchId, std::int64_t time,
                               const std::string& path);

// Whether `line` (without its "\n") has the fields of its type, as far as a look at its
// tabs and lengths tells: a line torn by a crash and ended by an older version's append does
// not. Cheap enough for a trim's pass over every line; the parser checks each field.
bool LooksWhole(std::string_view line);

// The batches of a journal's text; every line it cannot trust becomes a warning. Not
// readable only when the first line names another version.
JournalContents ParseJournal(std::string_view text);

// The lines of a journal from `offset` on, as ParseJournal reads them within the whole text:
// the start of a line read from the end of a journal (JournalTail.h). Its line numbers count
// from the text's first line, and a warning names its line's byte offset in the journal
// instead. A mark naming a batch not in the text is passed over without a warning (the batch
// may lie before it). At offset 0 the text is the whole journal, read as ParseJournal does.
struct JournalPart {
    JournalContents contents;
    // The batch of the first record in the text: the one whose older records may lie before
    // it.
    std::string firstBatch;
    // Whether some batch's records are split by another batch's (runs that overlapped,
    // before batches took turns).
    bool interleaved = false;
};
JournalPart ParseJournalPart(std::string_view text, std::int64_t offset);

// The batch id of a record line, from the line's first bytes ("R\t<id>\t..."); nothing for
// any other line.
std::optional<std::string_view> RecordLineBatch(std::string_view lineHead);

}  // namespace kelmo
