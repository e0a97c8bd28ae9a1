#include "gui/BatchRunner.h"

#include <QTimer>
#include <string>

#include "core/journal/Journal.h"
#include "core/patch/BatchPatcher.h"
#include "core/system/Paths.h"
#include "gui/ReportCollector.h"

namespace kelmo {
namespace {

// Work per slice of the event loop: short enough that the window answers at once.
constexpr qint64 kSliceMs = 15;

}  // namespace

struct BatchRunner::Batch {
    Batch(const PatchSettings& settings, Queued queued)
        : files(std::move(queued.files)),
          journal(Journal::DefaultPath()),
          // A check writes nothing, so it has nothing to journal and nothing to undo.
          patcher(settings, collector, queued.mode,
                  queued.mode == PatchMode::Write ? &journal : nullptr,
                  [this](const FileOutcome& outcome) { done(outcome); }) {
        report.kind = queued.mode == PatchMode::Write ? ReportKind::Patch : ReportKind::Check;
        report.rows.reserve(files.size());
        clock.start();
    }

    void add(const std::string& path) {
        collector.setFile(added++);
        patcher.add(path);
        collector.setFile(-1);
    }

    // Outcomes come in the order the files were added.
    void done(const FileOutcome& outcome) {
        report.counts.count(outcome);
        ResultRow row = RowOf(outcome, report.kind);
        row.messages = collector.take(outcomes++, outcome.failed);
        report.rows.push_back(std::move(row));
    }

    std::vector<std::string> files;
    std::size_t next = 0;
    int added = 0;
    int outcomes = 0;
    ReportCollector collector;
    Journal journal;
    BatchPatcher patcher;
    BatchReport report;
    QElapsedTimer clock;
};

BatchRunner::BatchRunner(const PatchSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

BatchRunner::~BatchRunner() = default;

void BatchRunner::enqueue(const std::vector<std::string>& files, PatchMode mode) {
    queue_.push_back({files, mode});
    if (current_ == nullptr && !stepPending_) {
        stepPending_ = true;
        QTimer::singleShot(0, this, &BatchRunner::step);
    }
}

void BatchRunner::startNext() {
    current_ = std::make_unique<Batch>(settings_, queue_.front());
    queue_.pop_front();
}

void BatchRunner::step() {
    stepPending_ = false;
    if (current_ == nullptr) {
        if (queue_.empty()) {
            return;
        }
        startNext();
    }
    if (work(kSliceMs)) {
        finishCurrent();
    } else {
        emit progress(static_cast<int>(current_->next), static_cast<int>(current_->files.size()),
                      current_->clock.elapsed());
    }
    if (busy() && !stepPending_) {
        stepPending_ = true;
        QTimer::singleShot(0, this, &BatchRunner::step);
    }
}

bool BatchRunner::work(qint64 sliceMs) {
    Batch& batch = *current_;
    QElapsedTimer slice;
    slice.start();
    while (batch.next < batch.files.size()) {
        const std::string& path = batch.files[batch.next++];
        // Files other than *.avi are skipped without a box, as a drop always has; their rows
        // wait for the files before them, so that the rows keep the order of the files.
        if (HasAviExtension(path)) {
            batch.add(path);
        } else {
            batch.patcher.defer([&batch, path] {
                ++batch.report.counts.skipped;
                batch.report.rows.push_back(SkippedRow(path));
            });
        }
        if (sliceMs >= 0 && slice.elapsed() >= sliceMs) {
            break;
        }
    }
    return batch.next >= batch.files.size();
}

void BatchRunner::finishCurrent() {
    std::unique_ptr<Batch> batch = std::move(current_);
    batch->patcher.finish();
    emit batchFinished(batch->report, static_cast<int>(batch->files.size()));
}

void BatchRunner::finishAll() {
    while (busy()) {
        if (current_ == nullptr) {
            startNext();
        }
        work(-1);
        finishCurrent();
    }
}

}  // namespace kelmo
