#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "widgets/BatchReport.h"

namespace kelmo {

class BatchPatcher;
class Journal;
class PatchSettings;
class ReportCollector;

// Runs the batches of the window (a drop, an Open With, paths handed over by a second
// start) one after another, in slices on the event loop, so that the window stays
// responsive and new batches queue up instead of being refused. Each batch is one batch of
// the journal; its problems are collected, not shown, and come with its end.
class BatchRunner : public QObject {
    Q_OBJECT

public:
    // `settings` (not owned) is read when each file is worked out.
    explicit BatchRunner(const PatchSettings& settings, QObject* parent = nullptr);
    ~BatchRunner() override;

    // Queues a batch of paths, as the file system names them (bytes, not always UTF-8); it
    // starts when the ones before it are done.
    void enqueue(const std::vector<std::string>& files);
    bool busy() const { return current_ != nullptr || !queue_.empty(); }
    // Finishes every batch now, without returning to the event loop (the window is closing).
    void finishAll();

signals:
    // How far the current batch is, in files, and how long it has run.
    void progress(int done, int total, qint64 elapsedMs);
    // A batch is done: `fileCount` files were given, `report` says how they ended.
    void batchFinished(const kelmo::BatchReport& report, int fileCount);

private:
    struct Batch;
    void startNext();
    void step();
    // Works out files until the slice's time is up; true when the batch has no file left.
    bool work(qint64 sliceMs);
    void finishCurrent();

    const PatchSettings& settings_;
    std::deque<std::vector<std::string>> queue_;
    std::unique_ptr<Batch> current_;
    bool stepPending_ = false;
};

}  // namespace kelmo
