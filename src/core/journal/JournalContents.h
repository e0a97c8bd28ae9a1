#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/SystemFile.h"

namespace kelmo {

// The journal as read: its batches and what was passed over. The line format that carries
// them is in JournalFormat.h; the file, in Journal.h.

enum class BatchKind { Patch, Undo };

// How much of a patch batch an undo put back.
enum class UndoExtent { Whole, Part };

// The program that made a batch. The journal has no field for it: the batch ids kelmo-cli
// makes end in kCommandLineBatchSuffix, which the id's characters allow and the window's ids
// (ending in hex digits) never do. A journal written before this mark existed still reads,
// its batches counting as the window's, and a reader that knows no mark reads the new ids as
// any others.
enum class BatchSource { Window, CommandLine };
inline constexpr std::string_view kCommandLineBatchSuffix = "-cli";

// The program that made the batch `batchId`.
BatchSource SourceOfBatch(std::string_view batchId);

struct JournalRecord {
    std::string path;
    FileIdentity identity;  // the device and inode fields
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
    bool partlyUndone = false;  // an undo restored some files and could not reach others
    // Where the batch's lines are in the journal (1-based line numbers): one per record, and
    // the undo mark's. Undo orders the writes into one file by them.
    std::vector<std::size_t> recordLines;
    std::size_t undoneLine = 0;
};

struct JournalContents {
    std::vector<JournalBatch> batches;  // in the order of their first record
    std::vector<std::string> warnings;  // one per ignored line, "line N: why"
    bool readable = true;  // false: the journal exists but could not be read as a whole
};

// A batch for a history listing.
struct BatchSummary {
    std::string id;
    BatchKind kind = BatchKind::Patch;
    std::int64_t time = 0;
    std::size_t fileCount = 0;  // distinct paths
    std::string firstPath;
    bool undone = false;
    BatchSource source = BatchSource::Window;
    bool partlyUndone = false;
};

// The summary of one batch.
BatchSummary SummarizeBatch(const JournalBatch& batch);

// The patch batch that is not undone and wrote last (its last record is the journal's newest
// among them), or nullptr. Runs that overlapped interleave their records, so the batch that
// began last is not always the one whose writes a file holds.
const JournalBatch* LatestUndoable(const JournalContents& contents);

// Up to `count` batches, newest first.
std::vector<BatchSummary> RecentBatches(const JournalContents& contents, std::size_t count);

}  // namespace kelmo
