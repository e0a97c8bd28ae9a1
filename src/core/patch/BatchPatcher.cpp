#include "core/patch/BatchPatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include "core/Errors.h"
#include "core/journal/JournalFormat.h"
#include "core/patch/JournaledWrites.h"
#include "core/system/OpenFileBudget.h"
#include "core/system/Paths.h"

namespace kelmo {
namespace {

// A file's write changes the handler and the compression, four bytes each, and the bit
// count's low byte, 9 bytes in all. The bytes that differ make runs (a record each) with a
// byte that stays between two of them, so these fields, apart or touching, hold at most five.
constexpr std::size_t kMaxRecordsPerFile = 5;
constexpr std::size_t kMaxChangedBytesPerFile = 9;

}  // namespace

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
      currentFolder_(CurrentFolder()) {
    const std::size_t openFiles = FilesPerGroup(2 * kMaxGroupSize);
    overlap_ = openFiles >= 2;
    maxGroupSize_ = overlap_ ? openFiles / 2 : 1;
    groupSize_ = std::min(kFirstGroupSize, std::max<std::size_t>(maxGroupSize_ / 4, 1));
    beforeRead_ = [this](const FileStatus& status) {
        if (writing_ && std::binary_search(writing_->files.begin(), writing_->files.end(),
                                           std::pair{status.device, status.identity})) {
            settle();
        }
    };
}

BatchPatcher::~BatchPatcher() {
    if (!writer_.joinable()) {
        return;
    }
    if (writing_) {
        waitForWriting();
    }
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

void BatchPatcher::expect(const std::vector<WalkedPath>& items) {
    if (journal_ == nullptr || mode_ != PatchMode::Write) {
        return;
    }
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::int64_t bytes = 0;
    std::size_t files = 0;
    for (const WalkedPath& item : items) {
        if (item.kind == WalkedPath::Kind::Avi) {
            ++files;
            bytes += static_cast<std::int64_t>(RecordLinesBound(
                batchId_, BatchKind::Patch, now, AbsolutePath(item.path, currentFolder_),
                kMaxRecordsPerFile, kMaxChangedBytesPerFile));
        }
    }
    try {
        journal_->makeRoomFor(bytes, files, batchId_, SourceOfBatch(batchId_));
    } catch (const Error& failure) {
        refusal_ = failure;
    }
}

void BatchPatcher::add(const std::string& path) {
    Entry entry;
    entry.outcome.emplace();
    entry.outcome->path = path;
    try {
        if (refusal_) {
            throw *refusal_;
        }
        PreparedPatch prepared = std::visit(
            [&](const auto& rule) {
                return PreparePatch(path, rule, reporter_, mode_, beforeRead_);
            },
            rule_);
        entry.outcome->result = prepared.result;
        entry.write = std::move(prepared.write);
    } catch (const Error& failure) {
        entry.outcome->failed = true;
        reporter_.failed(failure, path);
    }
    entries_.push_back(std::move(entry));
    // Files that need no write count toward the group too, so that a long batch holds no
    // more than a group's outcomes at a time. While the group before is still being written
    // (a slow sync), this one grows on to the largest size instead of waiting for it.
    if (entries_.size() >= maxGroupSize_ ||
        (entries_.size() >= groupSize_ && (!writing_ || writing_->written.load()))) {
        flush(false);
    }
}

void BatchPatcher::defer(std::function<void()> step) {
    Entry entry;
    entry.step = std::move(step);
    entries_.push_back(std::move(entry));
}

void BatchPatcher::finish() {
    flush(true);
    batchLock_ = SystemFile();  // the batch is whole: an undo may take it now
}

void BatchPatcher::flush(bool last) {
    settle();
    std::vector<Entry> entries = std::exchange(entries_, std::move(spare_));
    groupSize_ = std::min(groupSize_ * 2, std::max<std::size_t>(maxGroupSize_ / 4, 1));
    if (!last) {
        entries_.reserve(maxGroupSize_);  // pages come as they are used
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> files;
    for (const Entry& entry : entries) {
        if (entry.write) {
            files.emplace_back(entry.write->status().device, entry.write->status().identity);
        }
    }
    if (!files.empty() && journal_ != nullptr && !batchLock_.isOpen()) {
        try {
            batchLock_ = journal_->holdForPatch();
        } catch (const Error&) {
            // The folder the lock is in is the journal's: the append fails for the same
            // reason and says it.
        }
    }
    if (last || !overlap_ || files.empty()) {
        write(entries);
        deliver(entries);
        recycle(entries);
        return;
    }
    std::sort(files.begin(), files.end());
    auto writing = std::make_unique<Writing>();
    writing->entries = std::move(entries);
    writing->files = std::move(files);
    {
        const std::lock_guard lock(mutex_);
        writing_ = std::move(writing);
    }
    if (!writer_.joinable()) {
        try {
            writer_ = std::thread([this] { writeGroups(); });
        } catch (const std::system_error&) {
            // No thread to be had (a limit on processes): the group is written here.
            overlap_ = false;
            const std::unique_ptr<Writing> here = std::move(writing_);
            write(here->entries);
            deliver(here->entries);
            recycle(here->entries);
            return;
        }
    }
    wake_.notify_all();
}

void BatchPatcher::writeGroups() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (writing_ && !writing_->started); });
        if (stop_) {
            return;
        }
        Writing& writing = *writing_;
        writing.started = true;
        lock.unlock();
        try {
            write(writing.entries);
        } catch (...) {
            writing.escaped = std::current_exception();
        }
        lock.lock();
        writing.written = true;
        wake_.notify_all();
    }
}

void BatchPatcher::waitForWriting() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return writing_->written.load(); });
}

void BatchPatcher::settle() {
    if (!writing_) {
        return;
    }
    waitForWriting();
    std::unique_ptr<Writing> writing;
    {
        const std::lock_guard lock(mutex_);
        writing = std::move(writing_);
    }
    if (writing->escaped) {
        std::rethrow_exception(writing->escaped);
    }
    deliver(writing->entries);
    recycle(writing->entries);
}

void BatchPatcher::recycle(std::vector<Entry>& entries) {
    entries.clear();
    if (entries.capacity() > spare_.capacity()) {
        spare_ = std::move(entries);
    }
}

void BatchPatcher::write(std::vector<Entry>& entries) const {
    JournaledWrites group;
    if (journal_ != nullptr) {
        for (Entry& entry : entries) {
            if (!entry.write) {
                continue;
            }
            // A path the journal cannot name (a relative one below a folder deeper than
            // PATH_MAX) could never be undone: the file is left as it is.
            const std::string journalPath = AbsolutePath(entry.outcome->path, currentFolder_);
            if (!CanJournalPath(journalPath)) {
                entry.failure = std::make_exception_ptr(
                    Error(std::string(kJournalWriteFailed),
                          entry.outcome->path + ": " + std::strerror(ENAMETOOLONG)));
                entry.write.reset();
                continue;
            }
            group.add(*entry.write, journalPath);
        }
        group.record(*journal_, batchId_, BatchKind::Patch,
                     static_cast<std::int64_t>(std::time(nullptr)));
    }
    for (Entry& entry : entries) {
        if (entry.write) {
            try {
                group.makeOrThrow(*entry.write);
            } catch (...) {
                entry.failure = std::current_exception();
            }
            entry.write.reset();
        }
    }
}

void BatchPatcher::deliver(std::vector<Entry>& entries) {
    for (Entry& entry : entries) {
        if (entry.step) {
            entry.step();
            continue;
        }
        FileOutcome& outcome = *entry.outcome;
        if (entry.failure) {
            try {
                std::rethrow_exception(entry.failure);
            } catch (const Error& failure) {
                outcome.failed = true;
                reporter_.failed(failure, outcome.path);
            }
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
