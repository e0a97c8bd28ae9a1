#include "core/patch/BatchPatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

#include "core/Errors.h"
#include "core/avi/FileByteReader.h"
#include "core/journal/JournalFormat.h"
#include "core/patch/GroupPipeline.h"
#include "core/patch/JournaledWrites.h"
#include "core/patch/Mp4Format.h"
#include "core/system/OpenFileBudget.h"
#include "core/system/Paths.h"

namespace kelmo {
namespace {

// A file's write changes the handler and the compression, four bytes each, and the bit
// count's low byte, 9 bytes in all. The bytes that differ make runs (a record each) with a
// byte that stays between two of them, so these fields, apart or touching, hold at most five.
constexpr std::size_t kMaxRecordsPerFile = 5;
constexpr std::size_t kMaxChangedBytesPerFile = 9;
// An MP4 file's: each sample entry relabelled, its label (4 bytes) and three completeness bits.
constexpr std::size_t kMaxMp4RecordsPerFile = kMaxRelabelledSampleEntries * 4;
constexpr std::size_t kMaxMp4ChangedBytesPerFile = kMaxRelabelledSampleEntries * 7;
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

// The stages of a group's work that the group after it waits for (GroupPipeline).
constexpr int kRead = 1;       // its files are read: the identities it opened are known
constexpr int kJournaled = 2;  // its records are in the journal

struct BatchPatcher::Group final : GroupPipeline::Group {
    explicit Group(Impl& batch) : batch(batch) {}
    void work() override;

    Impl& batch;
    std::vector<Entry> entries;
    // The identities of every file it opened, sorted; set when it reaches kRead.
    std::vector<FileIdentity> files;
};

struct BatchPatcher::Impl {
    Impl(PatchPlan plan, PatchMode mode, const Journal* journal, OnDone onDone, BatchSource source);

    void reserveJournalRoom(const std::vector<WalkedPath>& items);
    bool holdBatchLock(bool wait);
    void add(const std::string& path);
    void defer(std::function<void()> step);
    void finish();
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
    // Whether the batch has met the file `identity` before, and whether it wrote it.
    bool seenBefore(const FileIdentity& identity, bool* written = nullptr);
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
    std::optional<std::size_t> toAdd_;  // when the batch's length is known: files to come
    std::size_t lastGroupSize_ = 0;     // then, near its end: the size of its last two groups
    std::vector<Entry> entries_;
    std::vector<Entry> spare_;  // a delivered group's entries, emptied, for the next group
    std::mutex journalMutex_;   // one group's records go to the journal at a time
    SystemFile batchLock_;
    std::optional<Error> refusal_;  // the journal has not the room for the batch
    // The files of the groups remembered so far, by identity, sorted: whether the batch wrote
    // each.
    std::vector<std::pair<FileIdentity, bool>> seen_;  // under seenMutex_
    std::mutex seenMutex_;
    // Last, so that it is the first to go: its threads use the rest.
    std::unique_ptr<GroupPipeline> pipeline_;
};

void BatchPatcher::Group::work() {
    batch.work(*this);
}

BatchPatcher::Impl::Impl(PatchPlan plan, PatchMode mode, const Journal* journal, OnDone onDone,
                         BatchSource source)
    : plan_(std::move(plan)),
      mode_(mode),
      journal_(journal),
      onDone_(std::move(onDone)),
      batchId_(Journal::NewBatchId(source)),
      currentFolder_(CurrentFolder()) {
    const std::size_t openFiles = FilesPerGroup(2 * kMaxGroupSize);
    const bool overlap = openFiles >= 2;
    maxGroupSize_ = overlap ? openFiles / 2 : 1;
    groupSize_ = std::min(kFirstGroupSize, maxGroupSize_);
    // Two groups' files may be open at once: the descriptor table is grown before the
    // threads start, not by one of them in the middle of its opens.
    pipeline_ = std::make_unique<GroupPipeline>(overlap, kGroupsUndelivered,
                                                [this] { ReserveOpenFiles(2 * maxGroupSize_); });
}

BatchPatcher::BatchPatcher(PatchPlan plan, PatchMode mode, const Journal* journal, OnDone onDone,
                           BatchSource source)
    : impl_(std::make_unique<Impl>(std::move(plan), mode, journal, std::move(onDone), source)) {}

BatchPatcher::~BatchPatcher() = default;

const std::string& BatchPatcher::batchId() const {
    return impl_->batchId_;
}

const std::optional<Error>& BatchPatcher::refusal() const {
    return impl_->refusal_;
}

bool BatchPatcher::holdBatchLock(bool wait) {
    return impl_->holdBatchLock(wait);
}

void BatchPatcher::reserveJournalRoom(const std::vector<WalkedPath>& items) {
    impl_->reserveJournalRoom(items);
}

void BatchPatcher::add(const std::string& path) {
    impl_->add(path);
}

void BatchPatcher::defer(std::function<void()> step) {
    impl_->defer(std::move(step));
}

void BatchPatcher::finish() {
    impl_->finish();
}

void BatchPatcher::Impl::reserveJournalRoom(const std::vector<WalkedPath>& items) {
    const std::size_t files = static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(),
                      [](const WalkedPath& item) { return item.kind == WalkedPath::Kind::Video; }));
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
        if (item.kind == WalkedPath::Kind::Video) {
            const bool mp4 = HasMp4Extension(item.path);
            bytes += static_cast<std::int64_t>(RecordLinesBound(
                batchId_, BatchKind::Patch, now, AbsolutePath(item.path, currentFolder_),
                mp4 ? kMaxMp4RecordsPerFile : kMaxRecordsPerFile,
                mp4 ? kMaxMp4ChangedBytesPerFile : kMaxChangedBytesPerFile));
        }
    }
    try {
        journal_->makeRoomFor(bytes, files, batchId_, SourceOfBatch(batchId_));
    } catch (const Error& failure) {
        refusal_ = failure;
    }
}

bool BatchPatcher::Impl::holdBatchLock(bool wait) {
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

void BatchPatcher::Impl::add(const std::string& path) {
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

void BatchPatcher::Impl::defer(std::function<void()> step) {
    Entry& entry = entries_.emplace_back();
    entry.step = std::move(step);
}

void BatchPatcher::Impl::finish() {
    dispatch(true);
    deliverWritten(true);
    batchLock_ = SystemFile();  // the batch is whole: an undo may take it now
}

void BatchPatcher::Impl::dispatch(bool last) {
    // Waited for first, so that the group delivered meanwhile leaves its entries' room to the
    // next group.
    pipeline_->waitForRoom();
    deliverWritten(false);
    // No file of the batch is read before it holds the batch lock: what it reads is then what
    // it writes over, whatever other runs and undos are doing.
    if (std::any_of(entries_.begin(), entries_.end(),
                    [](const Entry& entry) { return entry.outcome.has_value(); })) {
        holdBatchLock(true);
    }
    auto group = std::make_shared<Group>(*this);
    group->entries = std::move(entries_);
    entries_ = std::exchange(spare_, {});
    groupSize_ = std::min(groupSize_ * 2, maxGroupSize_);
    if (!last) {
        entries_.reserve(groupSize_);
    }
    pipeline_->hand(std::move(group), last);
    deliverWritten(false);
}

void BatchPatcher::Impl::work(Group& group) {
    read(group);
    const std::vector<Entry*> again = namedBefore(group);
    // The journal takes the groups' records in the order of the groups: an undo lists a
    // batch's files in the order of its records, and the first names the batch in a history.
    pipeline_->waitForEarlier(group, kJournaled);
    journalAndWrite(group);
    remember(group, false);
    if (!again.empty()) {
        settleAgain(group, again);
        journalAndWrite(group);  // those whose first name was not written after all
        remember(group, true);
    }
}

void BatchPatcher::Impl::prepare(Entry& entry, OpenedFile opened) {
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

void BatchPatcher::Impl::read(Group& group) {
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
    group.files = std::move(files);
    pipeline_->reach(group, kRead);
}

std::vector<BatchPatcher::Entry*> BatchPatcher::Impl::namedBefore(Group& group) {
    std::vector<std::pair<FileIdentity, std::size_t>> files;  // with the entry's index
    for (std::size_t i = 0; i < group.entries.size(); ++i) {
        if (group.entries[i].identity) {
            files.emplace_back(*group.entries[i].identity, i);
        }
    }
    std::sort(files.begin(), files.end());
    // An earlier group that failed before its files were read (no memory) has none.
    const auto* earlier = static_cast<const Group*>(pipeline_->waitForEarlier(group, kRead));
    const std::vector<FileIdentity> none;
    const std::vector<FileIdentity>& earlierFiles = earlier != nullptr ? earlier->files : none;
    std::vector<Entry*> again;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const FileIdentity& identity = files[k].first;
        if ((k > 0 && files[k - 1].first == identity) || seenBefore(identity) ||
            std::binary_search(earlierFiles.begin(), earlierFiles.end(), identity)) {
            again.push_back(&group.entries[files[k].second]);
        }
    }
    std::sort(again.begin(), again.end());  // in the order of the entries
    for (Entry* entry : again) {
        entry->namedBefore = true;
        entry->write.reset();
    }
    return again;
}

bool BatchPatcher::Impl::seenBefore(const FileIdentity& identity, bool* written) {
    const std::lock_guard lock(seenMutex_);
    const auto seen =
        std::lower_bound(seen_.begin(), seen_.end(), identity,
                         [](const auto& file, const FileIdentity& id) { return file.first < id; });
    const bool found = seen != seen_.end() && seen->first == identity;
    if (written != nullptr) {
        *written = found && seen->second;
    }
    return found;
}

void BatchPatcher::Impl::settleAgain(Group& group, const std::vector<Entry*>& again) {
    pipeline_->waitForEarlier(group, GroupPipeline::kDone);
    for (Entry* entry : again) {
        prepare(*entry);
        PatchResult& result = entry->outcome->result;
        bool written = false;
        if (!entry->identity || result.fields.empty() || !seenBefore(*entry->identity, &written) ||
            !written) {
            continue;
        }
        // The file holds what its first name's write left: a family's new code can be one the
        // family changes again, and the batch changes a file once.
        entry->write.reset();
        entry->outcome->reports.clear();
        result.outcome = PatchOutcome::Unchanged;
        result.newHandler = result.oldHandler;
        result.newCompression = result.oldCompression;
        result.newBitCount.reset();
    }
}

void BatchPatcher::Impl::remember(const Group& group, bool onlyAgain) {
    std::vector<std::pair<FileIdentity, bool>> files;
    for (const Entry& entry : group.entries) {
        if (entry.identity && (!onlyAgain || entry.namedBefore)) {
            files.emplace_back(*entry.identity, entry.wrote);
        }
    }
    std::sort(files.begin(), files.end());
    const std::lock_guard lock(seenMutex_);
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

void BatchPatcher::Impl::journalAndWrite(Group& group) {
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
    pipeline_->reach(group, kJournaled);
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

std::vector<std::string> BatchPatcher::Impl::write(
    const std::vector<std::pair<Entry*, std::string>>& due, const JournaledWrites& writes) {
    std::vector<std::string> notMade;  // the journal paths of the files found changed
    if (writes.journalFailure()) {
        for (const auto& item : due) {
            item.first->failure = std::make_exception_ptr(*writes.journalFailure());
        }
    } else {
        std::vector<PendingWrite*> making;
        for (const auto& item : due) {
            making.push_back(&*item.first->write);
        }
        PendingWrite::ApplyAll(making, [&](PendingWrite& write, const FileError& failure) {
            const auto item = std::find_if(due.begin(), due.end(), [&](const auto& candidate) {
                return &*candidate.first->write == &write;
            });
            item->first->failure = std::make_exception_ptr(failure);
            if ((failure.code() == FileError::kChangedDuringRun ||
                 failure.code() == FileError::kFieldsChangedDuringRun) &&
                !item->second.empty()) {
                notMade.push_back(item->second);
            }
        });
    }
    std::vector<SystemFile> files;
    files.reserve(due.size());
    for (const auto& item : due) {
        item.first->wrote = !item.first->failure;
        files.push_back(item.first->write->takeFile());
        item.first->write.reset();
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

void BatchPatcher::Impl::deliverWritten(bool wait) {
    pipeline_->takeDone(wait, [this](GroupPipeline::Group& done) {
        auto& group = static_cast<Group&>(done);
        deliver(group);
        // The room of its entries is the next group's, so that a long batch does not ask the
        // system for fresh memory (page by page) for every group.
        group.entries.clear();
        if (group.entries.capacity() > spare_.capacity()) {
            spare_ = std::move(group.entries);
        }
    });
}

void BatchPatcher::Impl::deliver(Group& group) {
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
