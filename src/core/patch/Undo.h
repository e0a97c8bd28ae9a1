#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/TranslatableText.h"
#include "core/journal/Journal.h"
#include "core/patch/AviPatcher.h"

namespace kelmo {

namespace undo_text {
// The warning for a file an undo does not restore; the reason says why.
inline constexpr TranslatableText kLeftAlone{N_("This file was not restored.")};
// Said when the journal holds no patch batch that is not undone yet.
inline constexpr TranslatableText kNothingToUndo{N_("There are no changes to undo.")};
// The journal exists but cannot be read.
inline constexpr TranslatableText kJournalUnreadable{
    N_("The change log (journal) cannot be read, so nothing can be undone.")};
}  // namespace undo_text

enum class RestoreOutcome {
    Restored,         // the old bytes are back (or would be, in a dry run)
    AlreadyRestored,  // the file already holds the old bytes: nothing to do
    LeftAlone,        // not the same file, or changed since: reported as a warning
    Failed,           // a read, write or journal failure: reported through failed()
};

struct RestoredFile {
    std::string path;
    RestoreOutcome outcome = RestoreOutcome::Failed;
};

// How many files of an undo ended each way.
struct UndoTally {
    int restored = 0;
    int alreadyRestored = 0;
    int leftAlone = 0;
    int failed = 0;
};

struct UndoResult {
    bool nothingToUndo = false;
    std::string undoneBatch;  // the batch reversed
    std::int64_t batchTime = 0;
    std::vector<RestoredFile> files;           // in the order the batch first wrote them
    std::vector<std::string> journalWarnings;  // lines of the journal that were ignored

    UndoTally tally() const;
};

// Reverses the newest patch batch of `journal` that is not undone yet. A file is restored
// only when it is the same file (device, inode, size) and every recorded range still holds
// the bytes the batch wrote; otherwise it is left alone with a warning naming the reason,
// and the other files are still restored. Each restore is one write, journaled first as an
// undo batch, like a patch; then the batch is marked undone, unless a file failed: it then
// stays the batch to undo, for another try. In a dry run nothing is written and nothing is
// marked. `source` marks the undo batch's id with the program that made it. Throws Error when
// the journal cannot be read.
UndoResult UndoLatestBatch(const Journal& journal, PatchReporter& reporter, PatchMode mode,
                           BatchSource source = BatchSource::Window);

}  // namespace kelmo
