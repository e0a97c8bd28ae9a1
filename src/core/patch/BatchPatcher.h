#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/journal/Journal.h"
#include "core/patch/AviPatcher.h"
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
// knows a change before the file has it. A group holds up to kMaxGroupSize files, fewer under
// a low open-file limit (FilesPerGroup), which stay open until their writes are made. When the
// journal cannot be written, no file of the group is changed and each gets the journal's
// error. From its first journaled group to its end the batch holds the journal's batch lock
// (Journal::holdForPatch), so that no undo marks it while it is still being written.
//
// Outcomes reach `onDone` in the order the files were added, once their group is written.
class BatchPatcher {
public:
    static constexpr std::size_t kMaxGroupSize = 256;
    using OnDone = std::function<void(const FileOutcome&)>;

    // `journal` may be null: no journal (a dry run, or the user said so). `source` marks the
    // batch's id with the program that made it.
    BatchPatcher(PatchRule rule, PatchReporter& reporter, PatchMode mode, const Journal* journal,
                 OnDone onDone = {}, BatchSource source = BatchSource::Window);
    ~BatchPatcher();
    BatchPatcher(const BatchPatcher&) = delete;
    BatchPatcher& operator=(const BatchPatcher&) = delete;

    const std::string& batchId() const { return batchId_; }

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
        std::string journalPath;  // the write's absolute path, when journaled
        std::function<void()> step;
    };
    void flush();

    PatchRule rule_;
    PatchReporter& reporter_;
    PatchMode mode_;
    const Journal* journal_;
    OnDone onDone_;
    std::string batchId_;
    std::string currentFolder_;  // relative paths are journaled against it
    std::size_t groupSize_;
    std::vector<Entry> entries_;
    SystemFile batchLock_;
};

// Patches, in list order, every path with the ".avi" extension and skips the others
// silently, as a drop on the window does, as one batch journaled in `journal` (when given).
// Each failure goes to PatchReporter::failed and the next file follows. Returns the outcome
// of every file patched or refused, in order.
std::vector<FileOutcome> PatchAviFiles(const std::vector<std::string>& files,
                                       const PatchSettings& settings, PatchReporter& reporter,
                                       const Journal* journal = nullptr);

}  // namespace kelmo
