#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/patch/Patcher.h"
#include "gui/results/BatchReport.h"
#include "widgets/MessageBoxes.h"

namespace kelmo {

class BatchPatcher;
class Journal;
class PatchSettings;
class ReportCollector;

// Runs the batches of the window (a drop, an Open With, paths handed over by a second
// start, a check, an undo) one after another, in slices on the event loop, so that the window
// stays responsive and new batches queue up instead of being refused. Each batch that writes
// is one batch of the journal; its files' outcomes and problems are collected, not shown, and
// come with its end, one row per file.
class BatchRunner : public QObject {
    Q_OBJECT

public:
    // `settings` (not owned) is read when each file is worked out.
    explicit BatchRunner(const PatchSettings& settings, QObject* parent = nullptr);
    ~BatchRunner() override;

    // Queues a batch of paths, as the file system names them (bytes, not always UTF-8), of
    // files and folders; it starts when the ones before it are done.
    // PatchMode::DryRun checks the files: nothing is written and nothing journaled. With
    // `chosen`, those codes are written into every file instead of its family's.
    void enqueue(const std::vector<std::string>& files, PatchMode mode = PatchMode::Write,
                 std::optional<ChosenCodes> chosen = std::nullopt);
    // Queues an undo of the newest batch not undone yet (BatchUndo), a group of files per
    // slice. It holds the journal's batch lock from its start to its end, so the batches
    // queued behind it wait for it.
    void enqueueUndo();
    bool busy() const { return current_ != nullptr || undo_ != nullptr || !queue_.empty(); }
    // Finishes every batch now, without returning to the event loop (the window is closing).
    void finishAll();

signals:
    // How far the current batch is, in files, and how long it has run. While its folders are
    // walked, `done` is 0 and `total` the files found so far.
    void progress(int done, int total, qint64 elapsedMs);
    // The current batch waits for another program's batch or undo to end (it holds the
    // journal's batch lock); progress follows once it has started.
    void waitingForAnotherRun();
    // A batch is done: `fileCount` files were given or found in the folders given (each
    // folder that could not be read counts as one), `report` says how they ended.
    void batchFinished(const kelmo::BatchReport& report, int fileCount);
    // An undo did nothing: nothing to undo (an information), or it could not start (an error:
    // another run's batch still going, a journal that cannot be read).
    void undoNotDone(kelmo::MessageKind kind, const QString& message, const QString& detail);

private:
    struct Queued {
        std::vector<std::string> files;
        PatchMode mode;
        std::optional<ChosenCodes> chosen;
        bool undo = false;
    };
    struct Batch;
    struct UndoJob;
    // Schedules the first slice unless a batch is running (its slices go on to the queue).
    void startWhenIdle();
    void startNext();
    void step();
    // Walks folders, then works out files, until the slice's time is up (no limit when
    // negative); true when the batch has no file left.
    bool work(qint64 sliceMs);
    void finishCurrent();
    // Restores the next group of files, or every group left when `wholly`; true when the
    // undo has no file left.
    bool workUndo(bool wholly);
    void finishUndo();

    const PatchSettings& settings_;
    std::deque<Queued> queue_;
    std::unique_ptr<Batch> current_;
    std::unique_ptr<UndoJob> undo_;
    bool stepPending_ = false;
};

}  // namespace kelmo
