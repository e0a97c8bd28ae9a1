#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/journal/JournalContents.h"

namespace kelmo {

// The newest batches of a journal, read from its end: what the undo item and a history need,
// at the cost of the lines they need, whatever the journal holds before them.
//
// Since batches take turns (the batch lock, Journal.h), a batch's records follow one another:
// a batch whose first record is read, with another batch's record before it in what was read,
// has no older records. The batch of the first record read may have, and is left out until a
// read reaches further back. Its marks (U, P, N) come after its first record, so they are read
// too. Where the records read show batches that overlapped (a journal of older runs), the
// whole journal is read instead; an overlap wholly before what was read stays unseen, and a
// batch's older records with it (the undo itself reads the whole journal).

// Reads `bytes` at `offset` into `into`; returns how many it read, fewer only at the end.
using JournalReadAt =
    std::function<std::size_t(std::int64_t offset, char* into, std::size_t bytes)>;

// Whether the batches read so far answer the question asked.
using JournalEnough = std::function<bool(const JournalContents&)>;

// The batches of the last lines of a journal of `size` bytes, reading back from its end,
// first `window` bytes and then twice as many each time, until `enough` says so or the start
// is reached. The batches are those that ParseJournal finds in the whole text, newest ones
// only and in the same order; their line numbers count from the first line read. The journal
// is not read (not readable) when its first line names another version, as ParseJournal. A
// last line without its "\n" is passed over with a warning; other warnings are those of the
// lines read, each naming its byte offset. Throws what `readAt` throws.
JournalContents ReadJournalTail(std::int64_t size, const JournalReadAt& readAt,
                                const JournalEnough& enough, std::size_t window = 256 * 1024);

// Questions for ReadJournalTail: whether the batches read hold the batch an undo reverses
// (LatestUndoable), or the newest `count` batches of a history (RecentBatches).
bool HoldsLatestUndoable(const JournalContents& contents);
JournalEnough HoldsRecentBatches(std::size_t count);

}  // namespace kelmo
