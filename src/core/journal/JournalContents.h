#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmo {

// The journal as read: its batches and what was passed over. The line format that carries
// them is in JournalFormat.h; the file, in Journal.h.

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

// A batch for a history listing.
struct BatchSummary {
    std::string id;
    BatchKind kind = BatchKind::Patch;
    std::int64_t time = 0;
    std::size_t fileCount = 0;  // distinct paths
    std::string firstPath;
    bool undone = false;
};

// The newest patch batch that is not undone, or nullptr.
const JournalBatch* LatestUndoable(const JournalContents& contents);

// Up to `count` batches, newest first.
std::vector<BatchSummary> RecentBatches(const JournalContents& contents, std::size_t count);

}  // namespace kelmo
