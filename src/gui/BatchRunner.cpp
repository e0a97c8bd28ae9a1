#include "gui/BatchRunner.h"

#include <QTimer>
#include <string>

#include "core/i18n/TranslatableText.h"
#include "core/journal/Journal.h"
#include "core/patch/BatchPatcher.h"
#include "core/system/FolderWalk.h"
#include "gui/ReportCollector.h"

namespace kelmo {
namespace {

// Work per slice of the event loop: short enough that the window answers at once.
constexpr qint64 kSliceMs = 15;
// Entries of a folder walked between two looks at the clock.
constexpr std::size_t kWalkSteps = 256;

constexpr TranslatableText kNotAvi{N_("Not an .avi file.")};
constexpr TranslatableText kLinkNotFollowed{
    N_("A symbolic link: links inside a folder are not followed.")};
constexpr TranslatableText kUnreadable{N_("This cannot be read, so nothing in it was changed.")};

QString text(const TranslatableText& t) {
    return QString::fromUtf8(t.c_str());
}

}  // namespace

struct BatchRunner::Batch {
    Batch(const PatchSettings& settings, std::vector<std::string> given)
        : walk(std::move(given), {.enterFolders = true, .listOthers = true}),
          journal(Journal::DefaultPath()),
          patcher(settings, collector, PatchMode::Write, &journal,
                  [this](const FileOutcome& outcome) { report.counts.count(outcome); }),
          notAvi(text(kNotAvi)),
          linkNotFollowed(text(kLinkNotFollowed)) {
        clock.start();
    }

    // A folder is walked as kelmo-cli -r walks it, and what it holds besides .avi files is
    // listed too, so that the report can say why each of them was left alone.
    FolderWalk walk;
    bool walked = false;
    std::vector<WalkedPath> files;
    std::size_t next = 0;
    ReportCollector collector;
    Journal journal;
    BatchPatcher patcher;
    BatchReport report;
    QElapsedTimer clock;
    // The reasons, made once for every line that gives them.
    QString notAvi;
    QString linkNotFollowed;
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
    const auto timeIsUp = [&] { return sliceMs >= 0 && slice.elapsed() >= sliceMs; };
    // The whole list first: the progress then counts toward a total that stays.
    while (!batch.walked) {
        batch.walked = batch.walk.step(batch.files, kWalkSteps);
        if (timeIsUp()) {
            return false;
        }
    }
    while (batch.next < batch.files.size()) {
        const WalkedPath& file = batch.files[batch.next++];
        switch (file.kind) {
            case WalkedPath::Kind::Avi:
                batch.patcher.add(file.path);
                break;
            case WalkedPath::Kind::Unreadable:
                ++batch.report.counts.failed;
                batch.collector.error(kUnreadable.c_str(), file.path, file.problem);
                break;
            case WalkedPath::Kind::Link:
                ++batch.report.counts.skipped;
                batch.collector.skipped(file.path, batch.linkNotFollowed);
                break;
            case WalkedPath::Kind::NotAvi:
            case WalkedPath::Kind::Folder:  // not listed: every folder is entered
                ++batch.report.counts.skipped;
                batch.collector.skipped(file.path, batch.notAvi);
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
