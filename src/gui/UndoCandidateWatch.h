#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>

#include "core/journal/JournalContents.h"
#include "core/system/SystemFile.h"

namespace kelmo {

// The batch the undo item offers, kept at hand so that the menu opens at once whatever the
// journal holds. The journal is read from its end (Journal::readNewest) on a thread of the
// watch's own: when the watch starts, after each batch of the window (refresh), when the
// journal or its folder changes, and when the menu opens on a journal whose size or file is
// not the one last read (refreshIfChanged), which a watch of the file system can miss. The
// journal's path is Journal::DefaultPath(), looked up again at each read.
class UndoCandidateWatch : public QObject {
    Q_OBJECT

public:
    struct Candidate {
        std::optional<BatchSummary> batch;  // the batch an undo reverses, when any
        bool readable = true;               // false: the journal exists and cannot be read
    };

    explicit UndoCandidateWatch(QObject* parent = nullptr);
    // Waits for a read under way.
    ~UndoCandidateWatch() override;

    // What the last read found; nothing before the first read ends.
    const Candidate& candidate() const noexcept { return candidate_; }
    // Whether a read is under way or asked for.
    bool reading() const noexcept { return reading_ || pending_; }

    // Reads the journal again, after the read under way if there is one.
    void refresh();
    // The same when the journal is not the size or file last read.
    void refreshIfChanged();

signals:
    // A read ended; candidate() holds what it found.
    void changed();

private:
    void finished(const Candidate& found, const std::string& path);
    void watch(const std::string& path);

    Candidate candidate_;
    bool reading_ = false;
    bool pending_ = false;
    // The journal as last read: its path, whether it was there, its size and identity.
    std::string readPath_;
    std::optional<std::pair<std::int64_t, FileIdentity>> readFile_;
    QFileSystemWatcher watcher_;
    QTimer settle_;  // gathers the changes of one append into one read
    QThreadPool pool_;
};

}  // namespace kelmo
