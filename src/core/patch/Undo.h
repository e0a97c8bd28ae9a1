#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/TranslatableText.h"
#include "core/journal/Journal.h"
#include "core/patch/Patcher.h"

namespace kelmo {

namespace undo_text {
// The warning for a file an undo does not restore; the reason says why.
inline constexpr TranslatableText kLeftAlone{N_("This file was not restored.")};
// Said when the journal holds no patch batch that is not undone yet.
inline constexpr TranslatableText kNothingToUndo{N_("There are no changes to undo.")};
// The journal exists but cannot be read.
inline constexpr TranslatableText kJournalUnreadable{
    N_("The change log (journal) cannot be read, so nothing can be undone.")};
// The error for a file an undo cannot reach now (it cannot be opened or written); the reason
// says why.
inline constexpr TranslatableText kNotReached{
    N_("This file cannot be restored now; the next undo will try it again.")};
// Said, under the journal's path, when some files of the batch are still to be restored.
inline constexpr TranslatableText kPartlyUndone{
    N_("Not every file of this change could be restored, so the change stays the one to undo: "
       "undo again once the files can be written.")};
// Said when every restore was made but the journal could not record it.
inline constexpr TranslatableText kMarkFailed{
    N_("The files were restored, but the change log (journal) cannot record it; the next undo "
       "will find them restored and record it then.")};
}  // namespace undo_text

enum class RestoreOutcome {
    Restored,         // the old bytes are back (or would be, in a dry run)
    AlreadyRestored,  // the file already holds the old bytes: nothing to do
    LeftAlone,        // not the same file, or changed since: reported as a warning
    Failed,           // cannot be opened or written now, or a read, write or journal
                      // failure: reported as an error; the batch stays the one to undo
};

struct RestoredFile {
    std::string path;
    RestoreOutcome outcome = RestoreOutcome::Failed;
    // The labels as the undo found them and as it leaves them (the same for a file already
    // restored); nothing for a file it did not reach.
    std::optional<ShownLabels> before;
    std::optional<ShownLabels> after;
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
    bool partlyUndone = false;                 // some files failed: the batch stays the one to undo
    bool markFailed = false;                   // the journal could not record the undo (reported)

    UndoTally tally() const;
};

// Reverses the patch batch of `journal` that wrote last and is not undone yet
// (LatestUndoable). A file is restored only when it is the same regular file (device, inode,
// size), its header walk puts every recorded write inside the stream fields the patcher
// writes (handler, compression, bit count), and those bytes are the ones the journal says
// were written; otherwise it is left alone with a warning naming the reason, and the other
// files are still restored. Where another batch not undone wrote the same file later (runs
// that overlapped), its writes into that file are reversed too, newest first, so that the
// file gets back what it held before the first of them.
//
// The files are worked in groups sized from the open-file limit (FilesPerGroup); each
// group's restores are journaled first as an undo batch, like a patch. The batch is marked
// undone only when no file failed; a file that cannot be opened or written now (read-only,
// a missing drive) is an error, the batch is marked partly undone and stays the one to undo,
// and the next undo finds the restored files as before and restores the rest. A file gone
// from a folder that is still there is left alone: it cannot come back.
//
// A write run holds the journal's batch lock (Journal::holdForUndo) throughout; while
// another run's batch is still being written nothing is done and Error
// (kBatchStillRunning) is thrown. In a dry run nothing is written, locked or marked.
// `source` marks the undo batch's id with the program that made it. Throws Error when the
// journal cannot be read.
UndoResult UndoLatestBatch(const Journal& journal, PatchReporter& reporter, PatchMode mode,
                           BatchSource source = BatchSource::Window);

// The same undo a group of files at a time, for a caller that does other work between the
// groups (the window keeps answering). The constructor takes the batch lock, reads the journal
// and chooses the batch; the lock is held until the undo is finished or destroyed, so no other
// run writes a batch or undoes meanwhile. An undo destroyed before finish() (the program
// ending, an exception) records what it restored as a part (UndoExtent::Part), so the batch
// stays the one to undo, and the next undo restores the rest.
class BatchUndo {
public:
    // Throws as UndoLatestBatch.
    BatchUndo(const Journal& journal, PatchReporter& reporter, PatchMode mode,
              BatchSource source = BatchSource::Window);
    ~BatchUndo();
    BatchUndo(const BatchUndo&) = delete;
    BatchUndo& operator=(const BatchUndo&) = delete;

    bool nothingToUndo() const;
    // The batch's files, and how many of them are done.
    std::size_t fileCount() const;
    std::size_t doneCount() const;
    // Restores the next group of files; false when none is left.
    bool restoreGroup();
    // Restores what is left, records the undo in the journal and says how it went. Call it
    // once.
    UndoResult finish();

private:
    struct State;
    void mark(PatchReporter* reporter);
    std::unique_ptr<State> state_;
};

}  // namespace kelmo
