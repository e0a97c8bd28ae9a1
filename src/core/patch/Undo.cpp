#include "core/patch/Undo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include "core/Errors.h"
#include "core/avi/AviHeader.h"
#include "core/i18n/Translation.h"
#include "core/patch/JournaledWrites.h"
#include "core/patch/PendingWrite.h"
#include "core/system/PosixFile.h"

namespace kelmo {
namespace {

// The records of one file of a batch, duplicates dropped (a file given twice in one batch is
// recorded twice).
struct FileRecords {
    std::string path;
    std::vector<JournalRecord> records;
};

std::vector<FileRecords> byFile(const JournalBatch& batch) {
    std::vector<FileRecords> files;
    for (const JournalRecord& record : batch.records) {
        auto it = std::find_if(files.begin(), files.end(),
                               [&](const FileRecords& f) { return f.path == record.path; });
        if (it == files.end()) {
            files.push_back({record.path, {}});
            it = files.end() - 1;
        }
        if (std::find(it->records.begin(), it->records.end(), record) == it->records.end()) {
            it->records.push_back(record);
        }
    }
    return files;
}

// Why a file cannot be restored, or nothing when it can be looked at further.
std::optional<std::string> sameFileProblem(const FileRecords& file, const struct stat& st) {
    const JournalRecord& first = file.records.front();
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != first.device ||
        static_cast<std::uint64_t>(st.st_ino) != first.inode) {
        return Tr("replaced by another file since KELMO changed it");
    }
    if (static_cast<std::int64_t>(st.st_size) != first.size) {
        return Tr("its size has changed since KELMO changed it");
    }
    for (const JournalRecord& record : file.records) {
        if (record.device != first.device || record.inode != first.inode ||
            record.size != first.size) {
            return Tr("the journal's records of this file disagree");
        }
    }
    return std::nullopt;
}

// The restore of one file, worked out: a write, nothing to do, or a reason to leave it.
struct PlannedRestore {
    RestoreOutcome outcome = RestoreOutcome::LeftAlone;
    std::string reason;
    std::optional<PendingWrite> write;
};

PlannedRestore planRestore(const FileRecords& file, PatchMode mode) {
    PlannedRestore plan;
    PosixFile handle = PosixFile::tryOpen(
        file.path, (mode == PatchMode::Write ? O_RDWR : O_RDONLY) | O_NOCTTY | O_NONBLOCK);
    if (!handle.isOpen()) {
        const int err = errno;
        plan.reason = err == ENOENT ? Tr("the file is missing") : std::strerror(err);
        return plan;
    }
    const struct stat st = handle.status();
    if (const std::optional<std::string> problem = sameFileProblem(file, st)) {
        plan.reason = *problem;
        return plan;
    }

    // The span from the first recorded byte to the last, checked against the file's size and
    // bounded as the patcher's own span is: the journal is read, not trusted.
    std::int64_t begin = file.records.front().offset;
    std::int64_t end = begin;
    for (const JournalRecord& record : file.records) {
        begin = std::min(begin, record.offset);
        end = std::max(end, record.offset + static_cast<std::int64_t>(record.newBytes.size()));
    }
    if (begin < 0 || end > static_cast<std::int64_t>(st.st_size) ||
        end - begin > static_cast<std::int64_t>(avi::kMaxFieldSpan)) {
        plan.reason = Tr("the journal's records do not fit this file");
        return plan;
    }
    std::vector<std::uint8_t> before(static_cast<std::size_t>(end - begin));
    if (handle.readAt(begin, before.data(), before.size()) != before.size()) {
        plan.reason = Tr("the file is shorter than it was");
        return plan;
    }
    std::vector<std::uint8_t> after = before;
    std::vector<bool> claimed(before.size(), false);
    for (const JournalRecord& record : file.records) {
        const auto at = static_cast<std::size_t>(record.offset - begin);
        const auto now = before.begin() + static_cast<std::ptrdiff_t>(at);
        for (std::size_t i = 0; i < record.newBytes.size(); ++i) {
            if (claimed[at + i]) {
                plan.reason = Tr("the journal's records of this file overlap");
                return plan;
            }
            claimed[at + i] = true;
        }
        if (std::equal(record.newBytes.begin(), record.newBytes.end(), now)) {
            std::copy(record.oldBytes.begin(), record.oldBytes.end(),
                      after.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (!std::equal(record.oldBytes.begin(), record.oldBytes.end(), now)) {
            plan.reason = Tr("the file has been changed since KELMO changed it");
            return plan;
        }
    }
    if (after == before) {
        plan.outcome = RestoreOutcome::AlreadyRestored;
        return plan;
    }
    plan.outcome = RestoreOutcome::Restored;
    if (mode == PatchMode::Write) {
        plan.write.emplace(std::move(handle), st, begin, std::move(before), std::move(after));
    }
    return plan;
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

UndoResult UndoLatestBatch(const Journal& journal, PatchReporter& reporter, PatchMode mode,
                           BatchSource source) {
    UndoResult result;
    const JournalContents contents = journal.read();
    result.journalWarnings = contents.warnings;
    if (!contents.readable) {
        throw Error(std::string(undo_text::kJournalUnreadable), journal.path());
    }
    const JournalBatch* batch = LatestUndoable(contents);
    if (batch == nullptr) {
        result.nothingToUndo = true;
        return result;
    }
    result.undoneBatch = batch->id;
    result.batchTime = batch->time;

    std::vector<PlannedRestore> plans;
    for (const FileRecords& file : byFile(*batch)) {
        result.files.push_back({file.path, RestoreOutcome::Failed});
        try {
            plans.push_back(planRestore(file, mode));
        } catch (const Error& failure) {
            reporter.failed(failure, file.path);
            plans.emplace_back();
            plans.back().outcome = RestoreOutcome::Failed;
        }
    }

    const std::string undoBatch = Journal::NewBatchId(source);
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    JournaledWrites group;
    if (mode == PatchMode::Write) {
        for (std::size_t i = 0; i < plans.size(); ++i) {
            if (plans[i].write) {
                group.add(*plans[i].write, result.files[i].path);
            }
        }
        group.record(journal, undoBatch, BatchKind::Undo, now);
    }

    for (std::size_t i = 0; i < plans.size(); ++i) {
        PlannedRestore& plan = plans[i];
        RestoredFile& file = result.files[i];
        file.outcome = plan.outcome;
        if (plan.outcome == RestoreOutcome::LeftAlone) {
            reporter.warning(std::string(undo_text::kLeftAlone), file.path, plan.reason);
        }
        if (!plan.write) {
            continue;
        }
        if (!group.make(*plan.write, file.path, reporter)) {
            file.outcome = RestoreOutcome::Failed;
        }
    }
    // A batch with a file that could not be restored stays the one to undo, so that undo can
    // be tried again once the cause is gone; the files restored now then read as restored.
    const bool anyFailed = std::any_of(
        result.files.begin(), result.files.end(),
        [](const RestoredFile& file) { return file.outcome == RestoreOutcome::Failed; });
    if (mode == PatchMode::Write && !anyFailed) {
        journal.markUndone(batch->id, undoBatch, now);
    }
    return result;
}

}  // namespace kelmo
