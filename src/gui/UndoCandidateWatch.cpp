#include "gui/UndoCandidateWatch.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QString>
#include <exception>
#include <utility>

#include "core/journal/Journal.h"
#include "core/journal/JournalTail.h"
#include "core/system/Paths.h"

namespace kelmo {
namespace {

using FileSeen = std::optional<std::pair<std::int64_t, FileIdentity>>;

FileSeen fileAt(const std::string& path) {
    FileStatus st;
    if (path.empty() || !StatusOf(path, st)) {
        return std::nullopt;
    }
    return std::make_pair(st.size, st.identity);
}

}  // namespace

UndoCandidateWatch::UndoCandidateWatch(QObject* parent) : QObject(parent) {
    // One read at a time; a change meanwhile asks for one more after it.
    pool_.setMaxThreadCount(1);
    settle_.setSingleShot(true);
    settle_.setInterval(100);
    connect(&settle_, &QTimer::timeout, this, &UndoCandidateWatch::refresh);
    const auto changedOnDisk = [this] { settle_.start(); };
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changedOnDisk);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changedOnDisk);
    refresh();
}

UndoCandidateWatch::~UndoCandidateWatch() {
    pool_.waitForDone();
}

void UndoCandidateWatch::refresh() {
    if (reading_) {
        pending_ = true;
        return;
    }
    reading_ = true;
    pending_ = false;
    const std::string path = Journal::DefaultPath();
    watch(path);
    pool_.start([this, path] {
        Candidate found;
        // Taken before the read: a change after it shows as a difference next time.
        const FileSeen seen = fileAt(path);
        try {
            const JournalContents contents = Journal(path).readNewest(HoldsLatestUndoable);
            found.readable = contents.readable;
            if (const JournalBatch* batch = LatestUndoable(contents)) {
                found.batch = SummarizeBatch(*batch);
            }
        } catch (const std::exception&) {  // memory: the journal is as good as unreadable
            found.readable = false;
        }
        QMetaObject::invokeMethod(
            this,
            [this, found, path, seen] {
                readFile_ = seen;
                finished(found, path);
            },
            Qt::QueuedConnection);
    });
}

void UndoCandidateWatch::refreshIfChanged() {
    const std::string path = Journal::DefaultPath();
    if (path != readPath_ || fileAt(path) != readFile_) {
        refresh();
    }
}

void UndoCandidateWatch::finished(const Candidate& found, const std::string& path) {
    reading_ = false;
    readPath_ = path;
    candidate_ = found;
    if (pending_) {
        refresh();
    }
    emit changed();
}

void UndoCandidateWatch::watch(const std::string& path) {
    // The folder too: a trim puts a new file in the journal's place, and the first append
    // makes the file. A missing folder is watched from the next read on.
    for (const std::string& watched : {FolderOf(path), path}) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(watched));
        if (!watched.empty() && QFileInfo::exists(name) && !watcher_.files().contains(name) &&
            !watcher_.directories().contains(name)) {
            watcher_.addPath(name);
        }
    }
}

}  // namespace kelmo
