#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/journal/Journal.h"
#include "core/patch/Patcher.h"
#include "core/patch/BatchOutcome.h"
#include "core/patch/PatchPlan.h"
#include "core/system/FolderWalk.h"

namespace kelmo {

// Patches the files of one batch (a drop, an Open With, a command line run). The files are
// taken in groups; a group's files are read and worked out, the writes that are due are
// recorded in the journal with one append and one sync, and only then made, so that the
// journal always knows a change before the file has it. When the journal cannot be written,
// no file of the group is changed and each gets the journal's error. From before its first
// file is read to its end the batch holds the journal's batch lock (Journal::holdForPatch), so
// that no other run or undo writes meanwhile: an undo neither marks it while it is still being
// written nor changes a file it has read. Each write checks the file's fields just before it
// is made (PendingWrite::apply); a file another program changed since is not written, and the
// journal learns that its records of it are of a write not made (Journal::markNotMade). A file
// named again in the batch (the same path, or another link to it) is read again once its
// first name is written, and is not written twice: the batch changes each file once.
//
// Two groups are worked on at once, each on a thread of its own from its first read to its
// last close (GroupPipeline). A group's files
// are opened, read at their start and, once written, closed together (FileBatch::tryOpenMany,
// closeMany): a few system calls for hundreds of files. The records of the two groups go to
// the journal in the order of the groups. A group of a batch's last files, or of any batch when
// threads cannot be had, is worked on by the caller's thread.
//
// The first group holds kFirstGroupSize files, or a sixteenth of a longer batch whose length
// is known (reserveJournalRoom), and each next one twice as many as the one before, up to
// kMaxGroupSize or half of what the open-file limit allows (FilesPerGroup), whichever is less. A
// long batch thus syncs the journal a few times, not once for every few hundred files, and a short
// one still gets its first outcomes soon. The last files of a batch whose length is known go as two
// groups of half of them each, so that both threads end together; the last group is worked on by
// the caller's thread, which would otherwise wait. With room for one open file only, one group is
// worked on at a time, by the caller's thread.
//
// Settings are read once, when the batch is made. Outcomes reach `onDone`, each with what was
// reported of its file, on the caller's thread, in the order the files were added, once their
// group is written.
class BatchPatcher {
public:
    static constexpr std::size_t kFirstGroupSize = 64;
    static constexpr std::size_t kMaxGroupSize = 1024;
    using OnDone = std::function<void(const FileOutcome&)>;

    // `journal` may be null: no journal (a dry run, or the user said so). `source` marks the
    // batch's id with the program that made it.
    BatchPatcher(PatchPlan plan, PatchMode mode, const Journal* journal, OnDone onDone,
                 BatchSource source = BatchSource::Window);
    // Waits for the groups being worked on (an exception on its way); the files of the groups
    // not started yet, or not handed over, are left alone.
    ~BatchPatcher();
    BatchPatcher(const BatchPatcher&) = delete;
    BatchPatcher& operator=(const BatchPatcher&) = delete;

    const std::string& batchId() const;

    // Before the first file: reserves room in the journal for the records that the .avi files
    // of `items` (the whole batch) may need at most, known from their paths alone
    // (Journal::makeRoomFor). When the journal has not the room, every file added fails with
    // the journal's error and nothing is written, so that a batch larger than the room is
    // refused whole instead of a group at a time. The batch learns its length from it too,
    // for the size of its groups.
    void reserveJournalRoom(const std::vector<WalkedPath>& items);
    // Why the journal refused the batch in reserveJournalRoom(), if it did: every file added
    // is then failed with it, and a caller may say it once instead.
    const std::optional<Error>& refusal() const;
    // Takes the journal's batch lock (Journal::holdForPatch) for the batch, waiting while
    // another run holds it, or with `wait` false returning false at once then. The first group
    // takes it, before its files are read, when the caller has not; a batch that writes no
    // journal (a dry run, or none given) takes none.
    bool holdBatchLock(bool wait);
    // Takes one file; it is read, worked out and written with its group.
    void add(const std::string& path);
    // Runs `step` in order with the files: after those added before it are done.
    void defer(std::function<void()> step);
    // Works on what is pending, waits for every group, and lets go of the batch lock. Call it
    // at the end of the batch.
    void finish();

private:
    struct Entry;
    struct Group;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelmo
