#include "core/patch/Undo.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/Errors.h"
#include "core/avi/FileByteReader.h"
#include "core/i18n/Translation.h"
#include "core/patch/ContainerFormat.h"
#include "core/patch/JournaledWrites.h"
#include "core/patch/PendingWrite.h"
#include "core/system/OpenFileBudget.h"
#include "core/system/Paths.h"
#include "core/system/SystemFile.h"

namespace kelmo {
namespace {

// One write into a file as the journal has it, with the line it is on.
struct ChainRecord {
    const JournalRecord* record;
    std::size_t line;
};

// What an undo reverses in one file: the batch's writes into it and the later writes of
// other batches not undone, in journal order. `first` is the batch's first record, whose
// device, inode and size the file must still have.
struct FileChain {
    std::string path;
    const JournalRecord* first = nullptr;
    std::size_t firstLine = 0;
    std::vector<ChainRecord> records;
    // The spans of lines in which an undone batch's undo reversed this file: from the
    // batch's first record into it to its undo mark. A write inside one was reversed then.
    std::vector<std::pair<std::size_t, std::size_t>> reversed;
};

bool sameFile(const JournalRecord& a, const JournalRecord& b) {
    return a.identity == b.identity && a.size == b.size;
}

// The chains of every file of `batch`, in the order the batch first wrote them. One pass over
// the journal's records: linear in its size, with a sort per file of what it gathered.
std::vector<FileChain> chainsOf(const JournalContents& contents, const JournalBatch& batch) {
    std::vector<FileChain> files;
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < batch.records.size(); ++i) {
        const JournalRecord& record = batch.records[i];
        const auto [it, added] = index.emplace(record.path, files.size());
        if (added) {
            FileChain& file = files.emplace_back();
            file.path = record.path;
            file.first = &record;
            file.firstLine = batch.recordLines[i];
        }
        files[it->second].records.push_back({&record, batch.recordLines[i]});
    }
    std::vector<const JournalBatch*> lastSpanOwner(files.size(), nullptr);
    for (const JournalBatch& other : contents.batches) {
        if (&other == &batch || other.kind != BatchKind::Patch) {
            continue;
        }
        for (std::size_t i = 0; i < other.records.size(); ++i) {
            const JournalRecord& record = other.records[i];
            const auto it = index.find(record.path);
            if (it == index.end()) {
                continue;
            }
            FileChain& file = files[it->second];
            const std::size_t line = other.recordLines[i];
            if (other.undone) {
                if (lastSpanOwner[it->second] != &other) {
                    lastSpanOwner[it->second] = &other;
                    file.reversed.emplace_back(line, other.undoneLine);
                }
            } else if (line > file.firstLine && sameFile(record, *file.first)) {
                file.records.push_back({&record, line});
            }
        }
    }
    for (FileChain& file : files) {
        std::sort(file.records.begin(), file.records.end(),
                  [](const ChainRecord& a, const ChainRecord& b) { return a.line < b.line; });
        std::erase_if(file.records, [&](const ChainRecord& r) {
            return std::any_of(file.reversed.begin(), file.reversed.end(), [&](const auto& span) {
                return span.first < r.line && r.line < span.second;
            });
        });
    }
    return files;
}

// The restore of one file, worked out: a write, nothing to do, or a reason to leave it or to
// try it again later.
struct PlannedRestore {
    RestoreOutcome outcome = RestoreOutcome::LeftAlone;
    std::string reason;
    bool reported = false;  // the failure has gone to the reporter already
    std::optional<PendingWrite> write;
    std::optional<ShownLabels> before, after;  // RestoredFile's
};

// The file as a restore would leave it: its bytes, with the spans' new bytes over them.
class RestoredView final : public avi::ByteReader {
public:
    RestoredView(avi::ByteReader& file, const std::vector<SpanChange>& spans)
        : file_(file), spans_(spans) {}

    std::int64_t size() const override { return file_.size(); }
    std::size_t readAt(std::int64_t offset, std::uint8_t* out, std::size_t n) override {
        const std::size_t got = file_.readAt(offset, out, n);
        const std::int64_t end = offset + static_cast<std::int64_t>(got);
        for (const SpanChange& span : spans_) {
            const std::int64_t spanEnd = span.offset + static_cast<std::int64_t>(span.after.size());
            const std::int64_t from = std::max(offset, span.offset);
            const std::int64_t to = std::min(end, spanEnd);
            if (from < to) {
                std::copy(span.after.begin() + (from - span.offset),
                          span.after.begin() + (to - span.offset), out + (from - offset));
            }
        }
        return got;
    }

private:
    avi::ByteReader& file_;
    const std::vector<SpanChange>& spans_;
};

PlannedRestore leave(RestoreOutcome outcome, std::string reason) {
    PlannedRestore plan;
    plan.outcome = outcome;
    plan.reason = std::move(reason);
    return plan;
}

// Why a file that cannot be opened is not restored. A file gone from a folder that is still
// on its device was deleted or renamed: left alone for good. Otherwise (a drive not mounted,
// a folder taken away, a permission removed) it may come back: tried again by the next undo.
PlannedRestore openFailure(const FileChain& file, int err) {
    if (err == EISDIR || err == EINVAL) {
        // The name now leads to a folder or a device (kLinkToFileOnly).
        return leave(RestoreOutcome::LeftAlone,
                     Tr("replaced by another file since KELMO changed it"));
    }
    if (err == ENOENT) {
        FileStatus folder;
        if (StatusOf(FolderOf(file.path), folder) && folder.isFolder() &&
            folder.identity.device == file.first->identity.device) {
            return leave(RestoreOutcome::LeftAlone, Tr("the file is missing"));
        }
        return leave(RestoreOutcome::Failed, Tr("the file's folder or drive cannot be found"));
    }
    return leave(RestoreOutcome::Failed, SystemErrorText(err));
}

// Whether [offset, offset + length) lies inside one of `fields`.
bool insideFields(const std::vector<ByteRange>& fields, std::int64_t offset, std::size_t size) {
    const auto length = static_cast<std::int64_t>(size);
    return std::any_of(fields.begin(), fields.end(), [&](const ByteRange& field) {
        return offset >= field.offset && length <= field.size &&
               offset - field.offset <= field.size - length;
    });
}

// Why the open file can no longer be restored by the records of `file`, or nothing when it
// is the same file, with the same size, writable.
std::optional<PlannedRestore> refusalOf(const FileChain& file, const FileStatus& st) {
    if (!st.isRegular() || st.identity != file.first->identity) {
        return leave(RestoreOutcome::LeftAlone,
                     Tr("replaced by another file since KELMO changed it"));
    }
    if (st.size != file.first->size) {
        return leave(RestoreOutcome::LeftAlone, Tr("its size has changed since KELMO changed it"));
    }
    for (const ChainRecord& r : file.records) {
        if (!sameFile(*r.record, *file.first)) {
            return leave(RestoreOutcome::LeftAlone,
                         Tr("the journal's records of this file disagree"));
        }
    }
    // The patcher's rule: a file without any write permission bit is read-only for every
    // user, root included. It may be made writable again: tried again by the next undo.
    if (!st.writable) {
        return leave(RestoreOutcome::Failed, Tr("the file is read-only"));
    }
    return std::nullopt;
}

// The span `range`, which holds `before`, with the writes of `file` inside it reversed,
// newest first: each must find its new bytes (it is reversed) or its old ones (it was
// reversed before, or never made); anything else is a change made since, and gives nothing.
std::optional<std::vector<std::uint8_t>> reversed(const FileChain& file, const ByteRange& range,
                                                  const std::vector<std::uint8_t>& before) {
    std::vector<std::uint8_t> after = before;
    for (auto it = file.records.rbegin(); it != file.records.rend(); ++it) {
        const JournalRecord& record = *it->record;
        if (!insideFields({range}, record.offset, record.newBytes.size())) {
            continue;
        }
        const auto at = after.begin() + static_cast<std::ptrdiff_t>(record.offset - range.offset);
        if (std::equal(record.newBytes.begin(), record.newBytes.end(), at)) {
            std::copy(record.oldBytes.begin(), record.oldBytes.end(), at);
        } else if (!std::equal(record.oldBytes.begin(), record.oldBytes.end(), at)) {
            return std::nullopt;
        }
    }
    return after;
}

PlannedRestore planRestore(const FileChain& file, PatchMode mode) {
    if (file.records.empty()) {
        // Every write the batch made into the file was reversed by the undo of another batch
        // that overlapped it.
        return leave(RestoreOutcome::AlreadyRestored, {});
    }
    SystemFile handle = SystemFile::tryOpen(
        file.path, (mode == PatchMode::Write ? file_open::kReadWrite : file_open::kReadOnly) |
                       file_open::kNoTerminal | file_open::kNonBlocking |
                       file_open::kLinkToFileOnly);
    if (!handle.isOpen()) {
        return openFailure(file, errno);
    }
    const FileStatus st = handle.status();
    if (std::optional<PlannedRestore> refusal = refusalOf(file, st)) {
        return std::move(*refusal);
    }
    // The journal is read, not trusted: every recorded write must fall inside the label
    // fields, as the file's own structure places them now.
    avi::FileByteReader reader(handle, st.size);
    std::array<std::uint8_t, 16> head{};
    const std::size_t got = reader.readAt(0, head.data(), head.size());
    std::string problem;
    const ContainerFormat& format = ContainerFormatOf(head.data(), got);
    const std::optional<std::vector<ByteRange>> fields = format.labelFields(reader, problem);
    const auto fits = [&](const ChainRecord& r) {
        return fields && insideFields(*fields, r.record->offset, r.record->newBytes.size());
    };
    if (!std::all_of(file.records.begin(), file.records.end(), fits)) {
        return leave(RestoreOutcome::LeftAlone, Tr("the journal's records do not fit this file"));
    }
    // The spans of the fields the records touch, as the file holds them now.
    std::vector<ByteRange> touched;
    for (const ByteRange& field : *fields) {
        if (std::any_of(file.records.begin(), file.records.end(), [&](const ChainRecord& r) {
                return insideFields({field}, r.record->offset, r.record->newBytes.size());
            })) {
            touched.push_back(field);
        }
    }
    std::vector<SpanChange> spans;
    bool changed = false;
    for (const ByteRange& range : SpansOf(touched)) {
        SpanChange& span = spans.emplace_back();
        span.offset = range.offset;
        span.before.resize(static_cast<std::size_t>(range.size));
        if (handle.readAt(range.offset, span.before.data(), span.before.size()) !=
            span.before.size()) {
            return leave(RestoreOutcome::LeftAlone, Tr("the file is shorter than it was"));
        }
        std::optional<std::vector<std::uint8_t>> after = reversed(file, range, span.before);
        if (!after) {
            return leave(RestoreOutcome::LeftAlone,
                         Tr("the file has been changed since KELMO changed it"));
        }
        span.after = std::move(*after);
        changed = changed || span.after != span.before;
    }
    PlannedRestore plan = leave(RestoreOutcome::AlreadyRestored, {});
    plan.before = format.shownLabels(reader);
    RestoredView restored(reader, spans);
    plan.after = format.shownLabels(restored);
    if (!changed) {
        return plan;
    }
    plan.outcome = RestoreOutcome::Restored;
    if (mode == PatchMode::Write) {
        plan.write.emplace(std::move(handle), st, std::move(spans), touched);
    }
    return plan;
}

// Plans, journals and makes the restores of files[from, to).
void restoreFiles(const std::vector<FileChain>& files, std::size_t from, std::size_t to,
                  const Journal& journal, const std::string& undoBatch, std::int64_t now,
                  PatchMode mode, PatchReporter& reporter, UndoResult& result) {
    std::vector<PlannedRestore> plans;
    plans.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        try {
            plans.push_back(planRestore(files[i], mode));
        } catch (const Error& failure) {
            reporter.failed(failure, files[i].path);
            plans.push_back(leave(RestoreOutcome::Failed, {}));
            plans.back().reported = true;
        }
    }
    JournaledWrites group;
    if (mode == PatchMode::Write) {
        for (std::size_t i = 0; i < plans.size(); ++i) {
            if (plans[i].write) {
                group.add(*plans[i].write, files[from + i].path);
            }
        }
        group.record(journal, undoBatch, BatchKind::Undo, now);
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        PlannedRestore& plan = plans[i];
        RestoredFile& file = result.files.emplace_back();
        file.path = files[from + i].path;
        file.outcome = plan.outcome;
        file.before = plan.before;
        file.after = plan.after;
        if (plan.outcome == RestoreOutcome::LeftAlone) {
            reporter.warning(std::string(undo_text::kLeftAlone), file.path, plan.reason);
        } else if (plan.outcome == RestoreOutcome::Failed && !plan.reported) {
            reporter.error(std::string(undo_text::kNotReached), file.path, plan.reason);
        }
        if (plan.write && !group.make(*plan.write, file.path, reporter)) {
            file.outcome = RestoreOutcome::Failed;
        }
        plan.write.reset();  // closes the file before the next group opens its own
    }
}

}  // namespace

UndoTally UndoResult::tally() const {
    const auto count = [this](RestoreOutcome outcome) {
        return static_cast<int>(
            std::count_if(files.begin(), files.end(),
                          [&](const RestoredFile& f) { return f.outcome == outcome; }));
    };
    return {.restored = count(RestoreOutcome::Restored),
            .alreadyRestored = count(RestoreOutcome::AlreadyRestored),
            .leftAlone = count(RestoreOutcome::LeftAlone),
            .failed = count(RestoreOutcome::Failed)};
}

struct BatchUndo::State {
    State(const Journal& j, PatchReporter& r, PatchMode m) : journal(j), reporter(r), mode(m) {}

    const Journal& journal;
    PatchReporter& reporter;
    PatchMode mode;
    SystemFile batchLock;
    JournalContents contents;
    const JournalBatch* batch = nullptr;
    std::vector<FileChain> files;
    std::string undoBatch;
    std::int64_t now = 0;
    std::size_t groupSize = 0;
    std::size_t next = 0;
    UndoResult result;
    bool marked = false;
};

BatchUndo::BatchUndo(const Journal& journal, PatchReporter& reporter, PatchMode mode,
                     BatchSource source)
    : state_(std::make_unique<State>(journal, reporter, mode)) {
    State& s = *state_;
    if (mode == PatchMode::Write) {
        s.batchLock = journal.holdForUndo();
    }
    s.contents = journal.read();
    s.result.journalWarnings = s.contents.warnings;
    if (!s.contents.readable) {
        throw Error(std::string(undo_text::kJournalUnreadable), journal.path());
    }
    s.batch = LatestUndoable(s.contents);
    if (s.batch == nullptr) {
        s.result.nothingToUndo = true;
        s.marked = true;
        return;
    }
    s.result.undoneBatch = s.batch->id;
    s.result.batchTime = s.batch->time;
    s.files = chainsOf(s.contents, *s.batch);
    s.result.files.reserve(s.files.size());
    s.undoBatch = Journal::NewBatchId(source);
    s.now = static_cast<std::int64_t>(std::time(nullptr));
    s.groupSize = FilesPerGroup(256);
}

BatchUndo::~BatchUndo() {
    if (state_ != nullptr && !state_->marked) {
        mark(nullptr);
    }
}

bool BatchUndo::nothingToUndo() const {
    return state_->batch == nullptr;
}

std::size_t BatchUndo::fileCount() const {
    return state_->files.size();
}

std::size_t BatchUndo::doneCount() const {
    return state_->next;
}

bool BatchUndo::restoreGroup() {
    State& s = *state_;
    if (s.marked || s.next >= s.files.size()) {
        return false;
    }
    const std::size_t to = std::min(s.files.size(), s.next + s.groupSize);
    restoreFiles(s.files, s.next, to, s.journal, s.undoBatch, s.now, s.mode, s.reporter, s.result);
    s.next = to;
    return s.next < s.files.size();
}

UndoResult BatchUndo::finish() {
    while (restoreGroup()) {
    }
    if (!state_->marked) {
        mark(&state_->reporter);
    }
    return std::move(state_->result);
}

// Records in the journal how far the undo went: wholly when every file was done and none
// failed, else partly, so that the batch stays the one to undo. Reports to `reporter` when
// given (an undo ending early has no one left to tell).
void BatchUndo::mark(PatchReporter* reporter) {
    State& s = *state_;
    s.marked = true;
    UndoResult& result = s.result;
    const UndoTally tally = result.tally();
    result.partlyUndone = tally.failed > 0 || s.next < s.files.size();
    if (s.mode != PatchMode::Write || (result.partlyUndone && tally.restored == 0)) {
        return;
    }
    try {
        s.journal.markUndone(s.batch->id, s.undoBatch, s.now,
                             result.partlyUndone ? UndoExtent::Part : UndoExtent::Whole);
    } catch (const Error& failure) {
        result.markFailed = true;
        if (reporter != nullptr) {
            reporter->failed(Error(std::string(undo_text::kMarkFailed), failure.detail()),
                             s.journal.path());
        }
    }
    if (result.partlyUndone && reporter != nullptr) {
        reporter->warning(std::string(undo_text::kPartlyUndone), s.journal.path(), {});
    }
}

UndoResult UndoLatestBatch(const Journal& journal, PatchReporter& reporter, PatchMode mode,
                           BatchSource source) {
    BatchUndo undo(journal, reporter, mode, source);
    return undo.finish();
}

}  // namespace kelmo
