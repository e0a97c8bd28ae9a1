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
    Batch(const PatchSettings& settings, std::vector<std::string> batchFiles)
        : files(std::move(batchFiles)),
          journal(Journal::DefaultPath()),
          patcher(settings, collector, PatchMode::Write, &journal,
                  [this](const FileOutcome& outcome) { report.counts.count(outcome); }) {
        clock.start();
    }

    std::vector<std::string> files;
    std::size_t next = 0;
    ReportCollector collector;
    Journal journal;
    BatchPatcher patcher;
    BatchReport report;
    QElapsedTimer clock;
};

BatchRunner::BatchRunner(const PatchSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

BatchRunner::~BatchRunner() = default;

void BatchRunner::enqueue(const std::vector<std::string>& files) {
    queue_.push_back(files);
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
        // Files other than *.avi are skipped silently, as a drop always has.
        if (HasAviExtension(path)) {
            batch.patcher.add(path);
        } else {
            ++batch.report.counts.skipped;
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
    batch->report.lines = std::move(batch->collector.lines());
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
