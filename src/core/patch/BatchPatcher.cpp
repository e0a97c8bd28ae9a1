#include "core/patch/BatchPatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <iterator>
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

}  // namespace

struct BatchPatcher::Entry {
    std::optional<FileOutcome> outcome;  // none for a step
    std::function<void()> step;
    std::optional<PendingWrite> write;
    std::optional<FileIdentity> identity;  // of the file opened
    std::exception_ptr failure;            // of the write, kept for the caller's thread
    bool namedBefore = false;              // an entry before it in the batch has its file
    bool wrote = false;                    // its write was made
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

BatchPatcher::BatchPatcher(PatchPlan plan, PatchMode mode, const Journal* journal, OnDone onDone,
                           BatchSource source)
    : plan_(std::move(plan)),
      mode_(mode),
      journal_(journal),
      onDone_(std::move(onDone)),
      batchId_(Journal::NewBatchId(source)),
      currentFolder_(CurrentFolder()) {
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

bool BatchPatcher::holdBatchLock(bool wait) {
    if (batchLock_.isOpen() || journal_ == nullptr || mode_ != PatchMode::Write) {
        return true;
    }
    try {
        if (wait) {
            batchLock_ = journal_->holdForPatch();
        } else if (std::optional<SystemFile> lock = journal_->tryHoldForPatch()) {
            batchLock_ = std::move(*lock);
        } else {
            return false;
        }
    } catch (const Error&) {
        // The folder the lock is in is the journal's: each append fails for the same reason
        // and says it.
    }
    return true;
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
    // No file of the batch is read before it holds the batch lock: what it reads is then what
    // it writes over, whatever other runs and undos are doing.
    if (std::any_of(entries_.begin(), entries_.end(),
                    [](const Entry& entry) { return entry.outcome.has_value(); })) {
        holdBatchLock(true);
    }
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
    const std::vector<Entry*> again = namedBefore(group);
    if (group.earlier) {
        // The journal takes the groups' records in the order of the groups: an undo lists a
        // batch's files in the order of its records, and the first names the batch in a
        // history.
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return group.earlier->journaled || group.earlier->written; });
    }
    journalAndWrite(group);
    remember(group, false);
    if (!again.empty()) {
        settleAgain(group, again);
        journalAndWrite(group);  // those whose first name was not written after all
        remember(group, true);
    }
}

void BatchPatcher::prepare(Entry& entry, OpenedFile opened) {
    const std::string& path = entry.outcome->path;
    // From the start, as for a file read again: nothing of an earlier reading stays.
    entry.write.reset();
    entry.identity.reset();
    entry.outcome->reports.clear();
    entry.outcome->result = PatchResult{};
    entry.outcome->failed = false;
    FileReports reports(entry.outcome->reports);
    try {
        if (refusal_) {
            throw *refusal_;
        }
        PreparedPatch prepared = PreparePatch(path, plan_, reports, mode_, std::move(opened));
        entry.outcome->result = prepared.result;
        entry.write = std::move(prepared.write);
        entry.identity = prepared.identity;
    } catch (const Error& failure) {
        entry.outcome->failed = true;
        reports.failed(failure, path);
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
        FileBatch::tryOpenMany(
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

std::vector<BatchPatcher::Entry*> BatchPatcher::namedBefore(Group& group) {
    std::vector<std::pair<FileIdentity, std::size_t>> files;  // with the entry's index
    for (std::size_t i = 0; i < group.entries.size(); ++i) {
        if (group.entries[i].identity) {
            files.emplace_back(*group.entries[i].identity, i);
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Entry*> again;
    {
        // An earlier group that failed before its files were read (no memory) has none.
        std::unique_lock lock(mutex_);
        if (group.earlier) {
            wake_.wait(lock, [&] { return group.earlier->read || group.earlier->written; });
        }
        const std::vector<FileIdentity> none;
        const std::vector<FileIdentity>& earlier = group.earlier ? group.earlier->files : none;
        for (std::size_t k = 0; k < files.size(); ++k) {
            const FileIdentity& identity = files[k].first;
            const auto seen = std::lower_bound(
                seen_.begin(), seen_.end(), identity,
                [](const auto& file, const FileIdentity& id) { return file.first < id; });
            if ((k > 0 && files[k - 1].first == identity) ||
                (seen != seen_.end() && seen->first == identity) ||
                std::binary_search(earlier.begin(), earlier.end(), identity)) {
                again.push_back(&group.entries[files[k].second]);
            }
        }
    }
    std::sort(again.begin(), again.end());  // in the order of the entries
    for (Entry* entry : again) {
        entry->namedBefore = true;
        entry->write.reset();
    }
    return again;
}

void BatchPatcher::settleAgain(Group& group, const std::vector<Entry*>& again) {
    if (group.earlier) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return group.earlier->written; });
    }
    for (Entry* entry : again) {
        prepare(*entry);
        PatchResult& result = entry->outcome->result;
        if (!entry->identity || !result.fields) {
            continue;
        }
        bool written = false;
        {
            const std::lock_guard lock(mutex_);
            const auto seen = std::lower_bound(
                seen_.begin(), seen_.end(), *entry->identity,
                [](const auto& file, const FileIdentity& id) { return file.first < id; });
            written = seen != seen_.end() && seen->first == *entry->identity && seen->second;
        }
        if (written) {
            // The file holds what its first name's write left: a family's new code can be
            // one the family changes again, and the batch changes a file once.
            entry->write.reset();
            entry->outcome->reports.clear();
            result.outcome = PatchOutcome::Unchanged;
            result.newHandler = result.oldHandler;
            result.newCompression = result.oldCompression;
            result.newBitCount.reset();
        }
    }
}

void BatchPatcher::remember(const Group& group, bool onlyAgain) {
    std::vector<std::pair<FileIdentity, bool>> files;
    for (const Entry& entry : group.entries) {
        if (entry.identity && (!onlyAgain || entry.namedBefore)) {
            files.emplace_back(*entry.identity, entry.wrote);
        }
    }
    std::sort(files.begin(), files.end());
    const std::lock_guard lock(mutex_);
    std::vector<std::pair<FileIdentity, bool>> merged;
    merged.reserve(seen_.size() + files.size());
    std::merge(seen_.begin(), seen_.end(), files.begin(), files.end(), std::back_inserter(merged));
    // One place a file; written when any of its names was.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (kept > 0 && merged[kept - 1].first == merged[i].first) {
            merged[kept - 1].second = merged[kept - 1].second || merged[i].second;
        } else {
            merged[kept++] = merged[i];
        }
    }
    merged.resize(kept);
    seen_ = std::move(merged);
}

void BatchPatcher::journalAndWrite(Group& group) {
    // The writes due, each with the path the journal names its file by (none without one).
    std::vector<std::pair<Entry*, std::string>> due;
    JournaledWrites writes;
    for (Entry& entry : group.entries) {
        if (!entry.write) {
            continue;
        }
        std::string journalPath;
        if (journal_ != nullptr) {
            // A path the journal cannot name (a relative one below a folder deeper than
            // PATH_MAX) could never be undone: the file is left as it is.
            journalPath = AbsolutePath(entry.outcome->path, currentFolder_);
            if (!CanJournalPath(journalPath)) {
                entry.failure = std::make_exception_ptr(
                    Error(std::string(kJournalWriteFailed),
                          entry.outcome->path + ": " + std::strerror(ENAMETOOLONG)));
                entry.write.reset();
                continue;
            }
            writes.add(*entry.write, journalPath);
        }
        due.emplace_back(&entry, std::move(journalPath));
    }
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    if (journal_ != nullptr && !due.empty()) {
        const std::lock_guard lock(journalMutex_);
        writes.record(*journal_, batchId_, BatchKind::Patch, now);
    }
    {
        const std::lock_guard lock(mutex_);
        group.journaled = true;
    }
    wake_.notify_all();
    const std::vector<std::string> notMade = write(due, writes);
    if (!notMade.empty()) {
        try {
            const std::lock_guard lock(journalMutex_);
            journal_->markNotMade(batchId_, now, notMade);
        } catch (const Error&) {
            // Best effort: an undo then finds these files changed since, and leaves them.
        }
    }
}

std::vector<std::string> BatchPatcher::write(const std::vector<std::pair<Entry*, std::string>>& due,
                                             const JournaledWrites& writes) {
    std::vector<std::string> notMade;  // the journal paths of the files found changed
    std::vector<SystemFile> files;
    files.reserve(due.size());
    for (const auto& [entry, journalPath] : due) {
        try {
            writes.applyOrThrow(*entry->write);
            entry->wrote = true;
        } catch (const FileError& failure) {
            entry->failure = std::current_exception();
            if ((failure.code() == FileError::kChangedDuringRun ||
                 failure.code() == FileError::kFieldsChangedDuringRun) &&
                !journalPath.empty()) {
                notMade.push_back(journalPath);
            }
        } catch (...) {
            entry->failure = std::current_exception();
        }
        files.push_back(entry->write->takeFile());
        entry->write.reset();
    }
    // The written files are closed together, as they were opened.
    const std::vector<std::optional<FileError>> closeFailures = FileBatch::closeMany(files);
    for (std::size_t i = 0; i < due.size(); ++i) {
        Entry& entry = *due[i].first;
        // A write that failed has said so; its close is only the end of it.
        if (closeFailures[i] && !entry.failure) {
            entry.failure = std::make_exception_ptr(PendingWrite::closeFailed(*closeFailures[i]));
        }
    }
    return notMade;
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
        if (entry.failure) {
            try {
                std::rethrow_exception(entry.failure);
            } catch (const Error& failure) {
                outcome.failed = true;
                FileReports(outcome.reports).failed(failure, outcome.path);
            }
        }
        if (onDone_) {
            onDone_(outcome);
        }
    }
}

}  // namespace kelmo
