#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/journal/Journal.h"
#include "core/patch/AviPatcher.h"
#include "core/patch/BatchOutcome.h"
#include "core/patch/JournaledWrites.h"
#include "core/settings/PatchSettings.h"
#include "core/system/FileBatch.h"
#include "core/system/FolderWalk.h"
#include "core/system/SystemFile.h"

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
// last close: a file's system calls then stay on one processor, where handing the open file
// from a reading thread to a writing one costs more than the work it spreads. A group's files
// are opened, read at their start and, once written, closed together (FileBatch::tryOpenMany,
// closeMany): a few system calls for hundreds of files. The records of the two groups go to
// the journal in the order of the groups. A group of a batch's last files, or of any batch when
// threads cannot be had, is worked on by the caller's thread.
//
// The first group holds kFirstGroupSize files, or a sixteenth of a longer batch whose length
// is known (expect), and each next one twice as many as the one before, up to kMaxGroupSize or
// half of what the open-file limit allows (FilesPerGroup), whichever is less. A long batch
// thus syncs the journal a few times, not once for every few hundred files, and a short one
// still gets its first outcomes soon. The last files of a batch whose length is known go as
// two groups of half of them each, so that both threads end together; the last group is
// worked on by the caller's thread, which would otherwise wait. With room for one open file
// only, one group is worked on at a time, by the caller's thread.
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

    const std::string& batchId() const { return batchId_; }

    // Before the first file: makes room in the journal for the records that the .avi files of
    // `items` (the whole batch) may need at most, known from their paths alone
    // (Journal::makeRoomFor). When the journal has not the room, every file added fails with
    // the journal's error and nothing is written, so that a batch larger than the room is
    // refused whole instead of a group at a time. It also tells the batch how many files are
    // to come.
    void expect(const std::vector<WalkedPath>& items);
    // Why the journal refused the batch in expect(), if it did: every file added is then
    // failed with it, and a caller may say it once instead.
    const std::optional<Error>& refusal() const { return refusal_; }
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

    // Hands the files taken so far over as a group: to a thread of its own, or with `last`
    // (or no threads) to the caller's.
    void dispatch(bool last);
    // Reads the group's files, journals and makes their writes; on any thread.
    void work(Group& group);
    void read(Group& group);
    // Reads the file of `entry` (opened already when `opened` is open) and works it out.
    void prepare(Entry& entry, OpenedFile opened = {});
    // The entries of `group` whose file an entry before them in the batch has too (the same
    // path again, or a second link to it), their writes dropped: each is read again once the
    // first is written (settleAgain).
    std::vector<Entry*> namedBefore(Group& group);
    // Reads again the entries named before, once every earlier name is written: a file this
    // batch wrote is not written again.
    void settleAgain(Group& group, const std::vector<Entry*>& again);
    // Keeps, for the groups after, which files the group's entries (with `onlyAgain`, those
    // named before) opened and whether each was written.
    void remember(const Group& group, bool onlyAgain);
    // Journals the group's writes due, then makes them.
    void journalAndWrite(Group& group);
    // Makes the writes `due` (with their files' journal paths) and closes their files; the
    // journal paths of the files found changed since they were read.
    std::vector<std::string> write(const std::vector<std::pair<Entry*, std::string>>& due,
                                   const JournaledWrites& writes);
    // A thread of the batch: works on each group handed to it, until stop_.
    void runThread();
    // Hands on the outcomes of the groups written, in order; with `wait`, of every group,
    // waiting for each.
    void deliverWritten(bool wait);
    void deliver(Group& group);

    const PatchPlan plan_;
    PatchMode mode_;
    const Journal* journal_;
    OnDone onDone_;
    std::string batchId_;
    std::string currentFolder_;  // relative paths are journaled against it
    std::size_t groupSize_;
    std::size_t maxGroupSize_;          // the size groups grow to
    bool overlap_;                      // room for two groups' files at once
    std::optional<std::size_t> toAdd_;  // when expect() told the batch's length: files to come
    std::size_t lastGroupSize_ = 0;     // then, near its end: the size of its last two groups
    std::vector<Entry> entries_;
    std::vector<Entry> spare_;  // a delivered group's entries, emptied, for the next group
    // The groups handed over and not yet delivered, oldest first (the caller's thread's
    // own): two at most being worked on, the others written and waiting for the oldest.
    std::deque<std::shared_ptr<Group>> groups_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a group handed over, read, journaled or written, or stop_
    std::deque<std::shared_ptr<Group>> toStart_;  // under mutex_
    bool stop_ = false;                           // under mutex_
    std::vector<std::thread> threads_;            // started with the first group handed over
    std::mutex journalMutex_;                     // one group's records go to the journal at a time
    SystemFile batchLock_;
    std::optional<Error> refusal_;  // the journal has not the room for the batch
    // The files of the groups remembered so far, by identity, sorted: whether the batch wrote
    // each. Under mutex_.
    std::vector<std::pair<FileIdentity, bool>> seen_;
};

}  // namespace kelmo
