#include "core/patch/BatchPatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <system_error>
#include <utility>

#include "core/Errors.h"
#include "core/avi/FileByteReader.h"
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
// Groups written but not yet handed on, behind an older one still being written.
constexpr std::size_t kGroupsUndelivered = 6;
// A file as the system knows it (FileStatus::device and identity): two names, one file.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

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

namespace {

// What reading one file reported, kept to be said on the caller's thread.
class KeptReports final : public PatchReporter {
public:
    void warning(const std::string& message, const std::string& path,
                 const std::string& reason) override {
        kept_.push_back({Kind::Warning, message, path, reason, std::nullopt});
    }
    void error(const std::string& message, const std::string& path,
               const std::string& reason) override {
        kept_.push_back({Kind::Error, message, path, reason, std::nullopt});
    }
    void failed(const Error& failure, const std::string& path) override {
        kept_.push_back({Kind::Failed, {}, path, {}, failure});
    }

    void replay(PatchReporter& to) const {
        for (const Kept& kept : kept_) {
            switch (kept.kind) {
                case Kind::Warning:
                    to.warning(kept.message, kept.path, kept.reason);
                    break;
                case Kind::Error:
                    to.error(kept.message, kept.path, kept.reason);
                    break;
                case Kind::Failed:
                    to.failed(*kept.failure, kept.path);
                    break;
            }
        }
    }
    void clear() { kept_.clear(); }

private:
    enum class Kind { Warning, Error, Failed };
    struct Kept {
        Kind kind;
        std::string message, path, reason;
        std::optional<Error> failure;
    };
    std::vector<Kept> kept_;
};

}  // namespace

struct BatchPatcher::Entry {
    std::optional<FileOutcome> outcome;  // none for a step
    std::function<void()> step;
    std::optional<PendingWrite> write;
    std::optional<FileIdentity> identity;  // of the file opened
    KeptReports reports;
    std::exception_ptr failure;  // of the write, kept for the caller's thread
};

struct BatchPatcher::Group {
    std::vector<Entry> entries;
    // The other group being worked on when this one was handed over, if any.
    std::shared_ptr<Group> earlier;
    // The identities of every file it opened, sorted; set before `read`.
    std::vector<FileIdentity> files;
    // Under mutex_.
    bool read = false;
    bool journaled = false;
    bool written = false;
    std::exception_ptr escaped;  // what work() threw, for the caller's thread
};

BatchPatcher::BatchPatcher(PatchRule rule, PatchReporter& reporter, PatchMode mode,
                           const Journal* journal, OnDone onDone, BatchSource source)
    : rule_(std::move(rule)),
      reporter_(reporter),
      mode_(mode),
      journal_(journal),
      onDone_(std::move(onDone)),
      batchId_(Journal::NewBatchId(source)),
      currentFolder_(CurrentFolder()) {
    // The files are read on other threads, which may not ask a settings dialog's widgets.
    if (const auto* settings = std::get_if<std::reference_wrapper<const PatchSettings>>(&rule_)) {
        settings_.emplace(settings->get());
        rule_ = std::cref(*settings_);
    }
    const std::size_t openFiles = FilesPerGroup(2 * kMaxGroupSize);
    overlap_ = openFiles >= 2;
    maxGroupSize_ = overlap_ ? openFiles / 2 : 1;
    groupSize_ = std::min(kFirstGroupSize, maxGroupSize_);
}

BatchPatcher::~BatchPatcher() {
    {
        std::unique_lock lock(mutex_);
        // An exception on its way: the groups not started yet are left alone (none of their
        // files has been opened), the others are finished.
        for (const std::shared_ptr<Group>& group : toStart_) {
            group->written = true;
        }
        toStart_.clear();
        wake_.notify_all();
        wake_.wait(lock, [this] {
            return std::all_of(groups_.begin(), groups_.end(),
                               [](const auto& group) { return group->written; });
        });
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void BatchPatcher::expect(const std::vector<WalkedPath>& items) {
    const std::size_t files = static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(),
                      [](const WalkedPath& item) { return item.kind == WalkedPath::Kind::Avi; }));
    toAdd_ = files;
    // A long batch starts with larger groups: each costs a sync of the journal, and the first
    // outcomes come soon enough with a sixteenth of it.
    groupSize_ = std::clamp(files / 16, groupSize_, maxGroupSize_);
    if (journal_ == nullptr || mode_ != PatchMode::Write) {
        return;
    }
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::int64_t bytes = 0;
    for (const WalkedPath& item : items) {
        if (item.kind == WalkedPath::Kind::Avi) {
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
    Entry& entry = entries_.emplace_back();
    entry.outcome.emplace();
    entry.outcome->path = path;
    if (toAdd_ && *toAdd_ > 0) {
        --*toAdd_;
    }
    // Files that need no write count toward the group too, so that a long batch holds no
    // more than a group's outcomes at a time. The last files of a batch whose length is known
    // go as two groups of half of them each, worked on at once and ending together.
    if (const std::size_t left = entries_.size() + toAdd_.value_or(0);
        toAdd_ && lastGroupSize_ == 0 && left <= 2 * groupSize_) {
        lastGroupSize_ = std::max(std::min(kFirstGroupSize, maxGroupSize_), (left + 1) / 2);
    }
    if (entries_.size() >= (lastGroupSize_ != 0 ? lastGroupSize_ : groupSize_)) {
        dispatch(false);
    }
}

void BatchPatcher::defer(std::function<void()> step) {
    Entry& entry = entries_.emplace_back();
    entry.step = std::move(step);
}

void BatchPatcher::finish() {
    dispatch(true);
    deliverWritten(true);
    batchLock_ = SystemFile();  // the batch is whole: an undo may take it now
}

void BatchPatcher::dispatch(bool last) {
    // Two groups at most are worked on, holding files open, and a few more wait to hand on
    // their outcomes behind an older one that is still being written.
    const std::size_t working = overlap_ ? 2 : 1;
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] {
            const auto unwritten = std::count_if(groups_.begin(), groups_.end(),
                                                 [](const auto& group) { return !group->written; });
            return static_cast<std::size_t>(unwritten) < working &&
                   (groups_.size() < kGroupsUndelivered || groups_.front()->written);
        });
    }
    deliverWritten(false);
    auto group = std::make_shared<Group>();
    group->entries = std::move(entries_);
    entries_ = std::exchange(spare_, {});
    groupSize_ = std::min(groupSize_ * 2, maxGroupSize_);
    if (!last) {
        entries_.reserve(groupSize_);
    }
    {
        const std::lock_guard lock(mutex_);
        for (const std::shared_ptr<Group>& other : groups_) {
            if (!other->written) {
                group->earlier = other;  // one at most
            }
        }
        groups_.push_back(group);
    }
    bool here = last || !overlap_;
    if (!here && threads_.empty()) {
        ReserveOpenFiles(2 * maxGroupSize_);
        try {
            for (int i = 0; i < 2; ++i) {
                threads_.emplace_back([this] { runThread(); });
            }
        } catch (const std::system_error&) {
            // No thread to be had (a limit on processes): the groups are worked on here, one
            // at a time.
            here = threads_.empty();
            overlap_ = !threads_.empty();
        }
    }
    if (here) {
        try {
            work(*group);
        } catch (...) {
            group->escaped = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            group->written = true;
        }
        wake_.notify_all();
    } else {
        {
            const std::lock_guard lock(mutex_);
            toStart_.push_back(std::move(group));
        }
        wake_.notify_all();
    }
    deliverWritten(false);
}

void BatchPatcher::runThread() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !toStart_.empty(); });
        if (stop_) {
            return;
        }
        const std::shared_ptr<Group> group = std::move(toStart_.front());
        toStart_.pop_front();
        lock.unlock();
        try {
            work(*group);
        } catch (...) {
            group->escaped = std::current_exception();
        }
        lock.lock();
        group->written = true;
        group->earlier.reset();
        wake_.notify_all();
    }
}

void BatchPatcher::work(Group& group) {
    read(group);
    if (group.earlier) {
        readAgainAfter(group, *group.earlier);
    }
    journalAndWrite(group);
}

void BatchPatcher::prepare(Entry& entry, OpenedFile opened) {
    const std::string& path = entry.outcome->path;
    // From the start, as for a file read again: nothing of an earlier reading stays.
    entry.write.reset();
    entry.identity.reset();
    entry.reports.clear();
    entry.outcome->result = PatchResult{};
    entry.outcome->failed = false;
    try {
        if (refusal_) {
            throw *refusal_;
        }
        const BeforeRead beforeRead = [&entry](const FileStatus& status) {
            entry.identity.emplace(status.device, status.identity);
        };
        PreparedPatch prepared = std::visit(
            [&](const auto& rule) {
                return PreparePatch(path, rule, entry.reports, mode_, beforeRead,
                                    std::move(opened));
            },
            rule_);
        entry.outcome->result = prepared.result;
        entry.write = std::move(prepared.write);
    } catch (const Error& failure) {
        entry.outcome->failed = true;
        entry.reports.failed(failure, path);
    }
}

void BatchPatcher::read(Group& group) {
    // The group's files are opened, and their first bytes read, together: one system call for
    // a few hundred of them where the system allows it.
    std::vector<Entry*> reading;
    std::vector<const std::string*> paths;
    for (Entry& entry : group.entries) {
        if (entry.outcome) {
            reading.push_back(&entry);
            paths.push_back(&entry.outcome->path);
        }
    }
    if (refusal_) {
        for (Entry* entry : reading) {
            prepare(*entry);  // refused, unopened
        }
    } else {
        SystemFile::tryOpenMany(
            paths, PatchOpenFlags(mode_), avi::FileByteReader::kFirstFillSize,
            [&](std::size_t i, OpenedFile opened) { prepare(*reading[i], std::move(opened)); });
    }
    std::vector<FileIdentity> files;
    for (const Entry* entry : reading) {
        if (entry->identity) {
            files.push_back(*entry->identity);
        }
    }
    std::sort(files.begin(), files.end());
    const std::lock_guard lock(mutex_);
    group.files = std::move(files);
    group.read = true;
    wake_.notify_all();
}

void BatchPatcher::readAgainAfter(Group& group, Group& earlier) {
    {
        // An earlier group that failed before its files were read (no memory) has written
        // nothing since.
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return earlier.read || earlier.written; });
    }
    std::vector<Entry*> again;
    for (Entry& entry : group.entries) {
        if (entry.identity &&
            std::binary_search(earlier.files.begin(), earlier.files.end(), *entry.identity)) {
            again.push_back(&entry);
        }
    }
    std::unique_lock lock(mutex_);
    if (!again.empty()) {
        wake_.wait(lock, [&] { return earlier.written; });
        lock.unlock();
        for (Entry* entry : again) {
            prepare(*entry);
        }
        lock.lock();
    }
    // The journal takes the groups' records in the order of the groups: an undo lists a
    // batch's files in the order of its records, and the first names the batch in a history.
    wake_.wait(lock, [&] { return earlier.journaled || earlier.written; });
}

void BatchPatcher::journalAndWrite(Group& group) {
    JournaledWrites writes;
    if (journal_ != nullptr) {
        bool any = false;
        for (Entry& entry : group.entries) {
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
            writes.add(*entry.write, journalPath);
            any = true;
        }
        if (any) {
            const std::lock_guard lock(journalMutex_);
            if (!batchLock_.isOpen()) {
                try {
                    batchLock_ = journal_->holdForPatch();
                } catch (const Error&) {
                    // The folder the lock is in is the journal's: the append fails for the
                    // same reason and says it.
                }
            }
            writes.record(*journal_, batchId_, BatchKind::Patch,
                          static_cast<std::int64_t>(std::time(nullptr)));
        }
    }
    {
        const std::lock_guard lock(mutex_);
        group.journaled = true;
    }
    wake_.notify_all();
    // The written files are closed together, as they were opened.
    std::vector<Entry*> written;
    std::vector<SystemFile> files;
    for (Entry& entry : group.entries) {
        if (entry.write) {
            try {
                writes.applyOrThrow(*entry.write);
            } catch (...) {
                entry.failure = std::current_exception();
            }
            written.push_back(&entry);
            files.push_back(entry.write->takeFile());
            entry.write.reset();
        }
    }
    const std::vector<std::optional<FileError>> closeFailures = SystemFile::closeMany(files);
    for (std::size_t i = 0; i < written.size(); ++i) {
        // A write that failed has said so; its close is only the end of it.
        if (closeFailures[i] && !written[i]->failure) {
            written[i]->failure =
                std::make_exception_ptr(PendingWrite::closeFailed(*closeFailures[i]));
        }
    }
}

void BatchPatcher::deliverWritten(bool wait) {
    while (!groups_.empty()) {
        {
            std::unique_lock lock(mutex_);
            if (wait) {
                wake_.wait(lock, [this] { return groups_.front()->written; });
            } else if (!groups_.front()->written) {
                return;
            }
        }
        const std::shared_ptr<Group> group = std::move(groups_.front());
        groups_.pop_front();
        if (group->escaped) {
            std::rethrow_exception(group->escaped);
        }
        deliver(*group);
        // The room of its entries is the next group's, so that a long batch does not ask the
        // system for fresh memory (page by page) for every group.
        group->entries.clear();
        if (group->entries.capacity() > spare_.capacity()) {
            spare_ = std::move(group->entries);
        }
    }
}

void BatchPatcher::deliver(Group& group) {
    for (Entry& entry : group.entries) {
        if (entry.step) {
            entry.step();
            continue;
        }
        FileOutcome& outcome = *entry.outcome;
        entry.reports.replay(reporter_);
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
