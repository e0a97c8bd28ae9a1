#include "core/patch/BatchPatcher.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/Errors.h"
#include "core/journal/JournalFormat.h"
#include "core/patch/JournaledWrites.h"
#include "core/system/OpenFileBudget.h"
#include "core/system/Paths.h"

namespace kelmo {

int BatchCounts::total() const {
    return patched + unchanged + leftAlone + skipped + refused + failed;
}

void BatchCounts::count(const FileOutcome& outcome) {
    if (outcome.failed) {
        ++failed;
        return;
    }
    switch (outcome.result.outcome) {
        case PatchOutcome::Patched:
            ++patched;
            break;
        case PatchOutcome::Unchanged:
            ++unchanged;
            break;
        case PatchOutcome::LeftAlone:
            ++leftAlone;
            break;
        case PatchOutcome::CannotOpen:
        case PatchOutcome::Unrecognised:
        case PatchOutcome::UnexpectedHeader:
            ++refused;
            break;
    }
}

BatchPatcher::BatchPatcher(PatchRule rule, PatchReporter& reporter, PatchMode mode,
                           const Journal* journal, OnDone onDone, BatchSource source)
    : rule_(std::move(rule)),
      reporter_(reporter),
      mode_(mode),
      journal_(journal),
      onDone_(std::move(onDone)),
      batchId_(Journal::NewBatchId(source)),
      currentFolder_(CurrentFolder()),
      groupSize_(FilesPerGroup(kMaxGroupSize)) {}

// Files still pending when the patcher goes (an exception on its way) are closed unwritten.
BatchPatcher::~BatchPatcher() = default;

void BatchPatcher::add(const std::string& path) {
    Entry entry;
    entry.outcome.emplace();
    entry.outcome->path = path;
    try {
        PreparedPatch prepared = std::visit(
            [&](const auto& rule) { return PreparePatch(path, rule, reporter_, mode_); }, rule_);
        entry.outcome->result = prepared.result;
        if (prepared.write && journal_ != nullptr) {
            // A path the journal cannot name (a relative one below a folder deeper than
            // PATH_MAX) could never be undone: the file is left as it is.
            entry.journalPath = AbsolutePath(path, currentFolder_);
            if (!CanJournalPath(entry.journalPath)) {
                throw Error(std::string(kJournalWriteFailed),
                            path + ": " + std::strerror(ENAMETOOLONG));
            }
        }
        entry.write = std::move(prepared.write);
    } catch (const Error& failure) {
        entry.outcome->failed = true;
        reporter_.failed(failure, path);
    }
    entries_.push_back(std::move(entry));
    // Files that need no write count toward the group too, so that a long batch holds no
    // more than a group's outcomes at a time.
    if (entries_.size() >= groupSize_) {
        flush();
    }
}

void BatchPatcher::defer(std::function<void()> step) {
    Entry entry;
    entry.step = std::move(step);
    entries_.push_back(std::move(entry));
}

void BatchPatcher::finish() {
    flush();
    batchLock_ = SystemFile();  // the batch is whole: an undo may take it now
}

void BatchPatcher::flush() {
    JournaledWrites group;
    if (journal_ != nullptr) {
        bool writes = false;
        for (const Entry& entry : entries_) {
            if (entry.write) {
                group.add(*entry.write, entry.journalPath);
                writes = true;
            }
        }
        if (writes && !batchLock_.isOpen()) {
            try {
                batchLock_ = journal_->holdForPatch();
            } catch (const Error&) {
                // The folder the lock is in is the journal's: the append below fails for the
                // same reason and says it.
            }
        }
        group.record(*journal_, batchId_, BatchKind::Patch,
                     static_cast<std::int64_t>(std::time(nullptr)));
    }
    std::vector<Entry> entries = std::exchange(entries_, {});
    for (Entry& entry : entries) {
        if (entry.step) {
            entry.step();
            continue;
        }
        FileOutcome& outcome = *entry.outcome;
        if (entry.write) {
            if (!group.make(*entry.write, outcome.path, reporter_)) {
                outcome.failed = true;
            }
            entry.write.reset();
        }
        if (onDone_) {
            onDone_(outcome);
        }
    }
}

std::vector<FileOutcome> PatchAviFiles(const std::vector<std::string>& files,
                                       const PatchSettings& settings, PatchReporter& reporter,
                                       const Journal* journal) {
    std::vector<FileOutcome> outcomes;
    BatchPatcher batch(settings, reporter, PatchMode::Write, journal,
                       [&](const FileOutcome& outcome) { outcomes.push_back(outcome); });
    for (const std::string& file : files) {
        if (HasAviExtension(file)) {
            batch.add(file);
        }
    }
    batch.finish();
    return outcomes;
}

}  // namespace kelmo
