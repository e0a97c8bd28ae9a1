#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/Errors.h"
#include "core/journal/Journal.h"
#include "core/patch/AviPatcher.h"
#include "core/system/FolderWalk.h"
#include "core/system/SystemFile.h"

namespace kelmo {

// What became of one file of a batch.
struct FileOutcome {
    std::string path;
    PatchResult result;
    bool failed = false;  // a read, write, settings or journal failure, gone to the reporter
};

// How the files of one batch ended.
struct BatchCounts {
    int patched = 0;    // the new codes were written
    int unchanged = 0;  // already carried the codes: nothing to write
    int leftAlone = 0;  // nothing to do by rule (DivX ;-) with divx3ToMsMpeg4 clear)
    int skipped = 0;    // not an ".avi" file
    int refused = 0;    // reported and left unchanged: cannot open, unknown code, odd header
    int failed = 0;     // a read, write or journal failure
    int total() const;
    // Counts one file's outcome.
    void count(const FileOutcome& outcome);
};

// What a batch writes into each file: the codes of the file's family from the settings, or
// the same chosen codes into every file.
using PatchRule = std::variant<std::reference_wrapper<const PatchSettings>, ChosenCodes>;

// Patches the files of one batch (a drop, an Open With, a command line run). Each file is
// read and worked out when it is added; the writes that are due are recorded in the journal
// as a group, with one write and one sync, and only then made, so that the journal always
// knows a change before the file has it. When the journal cannot be written, no file of the
// group is changed and each gets the journal's error. From its first journaled group to its
// end the batch holds the journal's batch lock (Journal::holdForPatch), so that no undo marks
// it while it is still being written.
//
// The first group holds kFirstGroupSize files and each next one twice as many as the one
// before, up to a quarter of kMaxGroupSize; while the group before is still being written (a
// slow sync) a group takes more files, up to kMaxGroupSize, instead of waiting for it. A long
// batch thus syncs the journal a few times, not once for every few hundred files, the slower
// the sync the fewer times, and a short one still gets its first outcomes soon. While one
// group's records are synced and its files written, on a second thread, the next group's
// files are read and worked out on the caller's; a file of the group being written is read
// only once that group is done, so a path given twice (or a second link to one file) reads
// what the first write left. Two groups are open at once at most, so a group holds at most
// half of what the open-file limit allows (FilesPerGroup); with room for one file only, the
// groups are written one after the other.
//
// Outcomes reach `onDone`, and failed writes the reporter, on the caller's thread, in the
// order the files were added, once their group is written. The reporter's other calls come
// while a file is added.
class BatchPatcher {
public:
    static constexpr std::size_t kFirstGroupSize = 64;
    static constexpr std::size_t kMaxGroupSize = 2048;
    using OnDone = std::function<void(const FileOutcome&)>;

    // `journal` may be null: no journal (a dry run, or the user said so). `source` marks the
    // batch's id with the program that made it.
    BatchPatcher(PatchRule rule, PatchReporter& reporter, PatchMode mode, const Journal* journal,
                 OnDone onDone = {}, BatchSource source = BatchSource::Window);
    // Waits for the group being written; files still pending (an exception on its way) are
    // closed unwritten.
    ~BatchPatcher();
    BatchPatcher(const BatchPatcher&) = delete;
    BatchPatcher& operator=(const BatchPatcher&) = delete;

    const std::string& batchId() const { return batchId_; }

    // Before the first file: makes room in the journal for the records that the .avi files of
    // `items` (the whole batch) may need at most, known from their paths alone
    // (Journal::makeRoomFor). When the journal has not the room, every file added is
    // reported with the journal's error and nothing is written, so that a batch larger than
    // the room is refused whole instead of a group at a time. Nothing to do without a journal.
    void expect(const std::vector<WalkedPath>& items);
    // Reads and works out one file; its write waits for the group.
    void add(const std::string& path);
    // Runs `step` in order with the files: after those added before it are done.
    void defer(std::function<void()> step);
    // Journals and writes what is pending, and lets go of the batch lock. Call it at the end
    // of the batch.
    void finish();

private:
    struct Entry {
        std::optional<FileOutcome> outcome;
        std::optional<PendingWrite> write;
        std::function<void()> step;
        std::exception_ptr failure;  // of the write, kept for the caller's thread
    };
    // A group handed to the second thread, and the files it writes into. The thread owns
    // the entries until `written`; the caller's thread never waits for it before that unless
    // it has to (the largest group is full, a file of the group is named again, the end).
    struct Writing {
        std::vector<Entry> entries;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> files;  // sorted
        bool started = false;                                        // under mutex_
        std::atomic<bool> written{false};                            // set under mutex_
        std::exception_ptr escaped;  // what write() threw, for the caller's thread
    };

    // Hands the files added so far over as a group; with `last`, writes it at once.
    void flush(bool last);
    // Waits for the group being written, if any, and hands its outcomes on.
    void settle();
    // Journals and makes the writes of `entries`, keeping each failure in its entry.
    void write(std::vector<Entry>& entries) const;
    void deliver(std::vector<Entry>& entries);
    void recycle(std::vector<Entry>& entries);
    // The second thread: writes each group handed to it, until stop_.
    void writeGroups();
    // Waits, on the caller's thread, until the group handed over is written.
    void waitForWriting();

    PatchRule rule_;
    PatchReporter& reporter_;
    PatchMode mode_;
    const Journal* journal_;
    OnDone onDone_;
    std::string batchId_;
    std::string currentFolder_;  // relative paths are journaled against it
    std::size_t groupSize_;
    std::size_t maxGroupSize_;
    bool overlap_;  // room for two groups' files at once
    BeforeRead beforeRead_;
    std::vector<Entry> entries_;
    // A written group's entries, emptied: their room is the next group's, so that a long
    // batch does not ask the system for fresh memory (page by page) for every group.
    std::vector<Entry> spare_;
    // Set and reset by the caller's thread only, under mutex_; its entries stay where the
    // second thread finds them.
    std::unique_ptr<Writing> writing_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a group handed over, written, or stop_
    bool stop_ = false;             // under mutex_
    std::thread writer_;            // started with the first group handed over
    SystemFile batchLock_;
    std::optional<Error> refusal_;  // the journal has not the room for the batch
};

// Patches, in list order, every path with the ".avi" extension and skips the others
// silently, as a drop on the window does, as one batch journaled in `journal` (when given).
// Each failure goes to PatchReporter::failed and the next file follows. Returns the outcome
// of every file patched or refused, in order.
std::vector<FileOutcome> PatchAviFiles(const std::vector<std::string>& files,
                                       const PatchSettings& settings, PatchReporter& reporter,
                                       const Journal* journal = nullptr);

}  // namespace kelmo
