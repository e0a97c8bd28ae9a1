#include "gui/BatchRunner.h"

#include <QTimer>
#include <string>

#include "core/Errors.h"
#include "core/i18n/TranslatableText.h"
#include "core/journal/Journal.h"
#include "core/patch/BatchPatcher.h"
#include "core/patch/Patcher.h"
#include "core/patch/Undo.h"
#include "core/system/FolderWalk.h"
#include "gui/ReportCollector.h"

namespace kelmo {
namespace {

// Work per slice of the event loop: short enough that the window answers at once.
constexpr qint64 kSliceMs = 15;
// How long a batch waits before it asks again for the batch lock another run holds.
constexpr int kLockRetryMs = 50;
// Entries of a folder walked between two looks at the clock.
constexpr std::size_t kWalkSteps = 256;

constexpr TranslatableText kUnreadable{N_("This cannot be read, so nothing in it was changed.")};

// The plan of a batch: the settings' codes, or the codes chosen for it; MP4 files by the
// settings either way.
PatchPlan planOf(const PatchSettings& settings, const std::optional<ChosenCodes>& chosen) {
    PatchPlan plan = chosen ? PatchPlan(*chosen) : PatchPlan(settings);
    plan.setMp4(Mp4RuleOf(settings));
    return plan;
}

}  // namespace

struct BatchRunner::Batch {
    Batch(const PatchSettings& settings, Queued queued)
        : mp4Files(settings.mp4AppleLabels()),
          walk(std::move(queued.files),
               {.enterFolders = true, .listOthers = true, .mp4Files = mp4Files}),
          journal(Journal::DefaultPath()),
          // A check writes nothing, so it has nothing to journal and nothing to undo.
          patcher(planOf(settings, queued.chosen), queued.mode,
                  queued.mode == PatchMode::Write ? &journal : nullptr,
                  [this](const FileOutcome& outcome) { done(outcome); }) {
        report.kind = queued.mode == PatchMode::Write ? ReportKind::Patch : ReportKind::Check;
        clock.start();
    }

    // Outcomes come in the order the files were added, each with what was reported of it.
    void done(const FileOutcome& outcome) {
        report.counts.count(outcome);
        report.rows.push_back(RowOf(outcome, report.kind));
    }

    // A row that is not a patcher's waits for the files before it, so that the rows keep
    // the order of the walk.
    void addRow(ResultRow row) {
        patcher.defer([this, row = std::move(row)]() mutable {
            if (row.result == FileResult::Skipped) {
                ++report.counts.skipped;
            } else {
                ++report.counts.failed;
            }
            report.rows.push_back(std::move(row));
        });
    }

    // A folder is walked as kelmo-cli -r walks it, and what it holds besides .avi files is
    // listed too, so that the results can say why each of them was left alone.
    bool mp4Files;  // MP4 files are patched: the walk lists them
    FolderWalk walk;
    bool walked = false;
    bool waitingForLock = false;
    std::vector<WalkedPath> files;
    std::size_t next = 0;
    Journal journal;
    BatchPatcher patcher;
    BatchReport report;
    QElapsedTimer clock;
};

struct BatchRunner::UndoJob {
    UndoJob() : journal(Journal::DefaultPath()), undo(journal, collector, PatchMode::Write) {
        clock.start();
    }

    ReportCollector collector;
    Journal journal;
    BatchUndo undo;
    QElapsedTimer clock;
};

BatchRunner::BatchRunner(const PatchSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

BatchRunner::~BatchRunner() = default;

void BatchRunner::enqueue(const std::vector<std::string>& files, PatchMode mode,
                          std::optional<ChosenCodes> chosen) {
    queue_.push_back({files, mode, chosen});
    startWhenIdle();
}

void BatchRunner::enqueueUndo() {
    queue_.push_back({{}, PatchMode::Write, std::nullopt, true});
    startWhenIdle();
}

void BatchRunner::startWhenIdle() {
    if (current_ == nullptr && undo_ == nullptr && !stepPending_) {
        stepPending_ = true;
        QTimer::singleShot(0, this, &BatchRunner::step);
    }
}

void BatchRunner::startNext() {
    Queued queued = std::move(queue_.front());
    queue_.pop_front();
    if (!queued.undo) {
        current_ = std::make_unique<Batch>(settings_, std::move(queued));
        return;
    }
    // The journal is read and the batch chosen now, when the batches before it have ended.
    try {
        undo_ = std::make_unique<UndoJob>();
    } catch (const Error& refusal) {
        emit undoNotDone(MessageKind::Error, QString::fromUtf8(refusal.what()),
                         QString::fromUtf8(refusal.detail()));
        return;
    }
    if (undo_->undo.nothingToUndo()) {
        undo_.reset();
        emit undoNotDone(MessageKind::Information,
                         QString::fromUtf8(undo_text::kNothingToUndo.c_str()), {});
    }
}

void BatchRunner::step() {
    stepPending_ = false;
    if (current_ == nullptr && undo_ == nullptr) {
        if (queue_.empty()) {
            return;
        }
        startNext();
    }
    if (undo_ != nullptr) {
        if (workUndo(false)) {
            finishUndo();
        } else {
            emit progress(static_cast<int>(undo_->undo.doneCount()),
                          static_cast<int>(undo_->undo.fileCount()), undo_->clock.elapsed());
        }
    } else if (current_ == nullptr) {
        // An undo that did nothing: the next queued batch starts with the next slice.
    } else if (work(kSliceMs)) {
        finishCurrent();
    } else if (current_->waitingForLock) {
        emit waitingForAnotherRun();
    } else {
        emit progress(static_cast<int>(current_->next), static_cast<int>(current_->files.size()),
                      current_->clock.elapsed());
    }
    if (busy() && !stepPending_) {
        stepPending_ = true;
        const bool waiting = current_ != nullptr && current_->waitingForLock;
        QTimer::singleShot(waiting ? kLockRetryMs : 0, this, &BatchRunner::step);
    }
}

bool BatchRunner::work(qint64 sliceMs) {
    Batch& batch = *current_;
    QElapsedTimer slice;
    slice.start();
    const auto timeIsUp = [&] { return sliceMs >= 0 && slice.elapsed() >= sliceMs; };
    // The whole list first: the progress then counts toward a total that stays.
    while (!batch.walked) {
        batch.walked = batch.walk.step(batch.files, kWalkSteps);
        if (timeIsUp()) {
            return false;
        }
    }
    // Another program's batch or undo holds the journal's batch lock: the window asks again
    // a little later instead of waiting for it, and keeps answering meanwhile.
    batch.waitingForLock = !batch.patcher.holdBatchLock(false);
    if (batch.waitingForLock) {
        return false;
    }
    if (batch.next == 0) {
        batch.patcher.reserveJournalRoom(batch.files);
        batch.report.rows.reserve(batch.files.size());
    }
    while (batch.next < batch.files.size()) {
        WalkedPath& file = batch.files[batch.next++];
        switch (file.kind) {
            case WalkedPath::Kind::Video:
                batch.patcher.add(file.path);
                break;
            case WalkedPath::Kind::Unreadable:
                batch.addRow(
                    UnreadableRow(std::move(file.path),
                                  {MessageKind::Error, QString::fromUtf8(kUnreadable.c_str()),
                                   QString::fromStdString(file.problem)}));
                break;
            case WalkedPath::Kind::NoMatch:
            case WalkedPath::Kind::NameNotText: {
                const TranslatableText& text = file.kind == WalkedPath::Kind::NoMatch
                                                   ? patch_text::kNoMatch
                                                   : patch_text::kNameNotText;
                batch.addRow(UnreadableRow(
                    std::move(file.path),
                    {MessageKind::Error, QString::fromUtf8(text.c_str()), QString()}));
                break;
            }
            case WalkedPath::Kind::Link:
                batch.addRow(SkippedRow(std::move(file.path), SkipReason::LinkNotFollowed));
                break;
            case WalkedPath::Kind::NotVideo:
            case WalkedPath::Kind::Folder:  // not listed: every folder is entered
                batch.addRow(SkippedRow(std::move(file.path), batch.mp4Files ? SkipReason::NotVideo
                                                                             : SkipReason::NotAvi));
                break;
        }
        if (timeIsUp()) {
            break;
        }
    }
    return batch.walked && batch.next >= batch.files.size();
}

void BatchRunner::finishCurrent() {
    std::unique_ptr<Batch> batch = std::move(current_);
    batch->patcher.finish();
    emit batchFinished(batch->report, static_cast<int>(batch->files.size()));
}

bool BatchRunner::workUndo(bool wholly) {
    // A group of files per slice: a full group takes about a slice's time, and each slice
    // then shows how far the undo is.
    while (undo_->undo.restoreGroup()) {
        if (!wholly) {
            return false;
        }
    }
    return true;
}

void BatchRunner::finishUndo() {
    std::unique_ptr<UndoJob> job = std::move(undo_);
    const UndoResult result = job->undo.finish();
    BatchReport report;
    report.kind = ReportKind::Undo;
    report.undone = result.tally();
    report.rows.reserve(result.files.size());
    for (const RestoredFile& file : result.files) {
        report.rows.push_back(RowOf(file, job->collector.takeFor(file.path)));
    }
    job.reset();  // the batch lock goes before the report is shown
    emit batchFinished(report, static_cast<int>(report.rows.size()));
}

void BatchRunner::finishAll() {
    while (busy()) {
        if (current_ == nullptr && undo_ == nullptr) {
            startNext();
        }
        if (undo_ != nullptr) {
            workUndo(true);
            finishUndo();
        } else if (current_ != nullptr) {
            if (current_->waitingForLock) {
                current_->patcher.holdBatchLock(true);  // closing: the wait is the user's
            }
            if (work(-1)) {
                finishCurrent();
            }
        }
    }
}

}  // namespace kelmo
