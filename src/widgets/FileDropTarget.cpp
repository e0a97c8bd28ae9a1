#include "widgets/FileDropTarget.h"

#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "widgets/MessageBoxes.h"
#include "widgets/PathText.h"

namespace kelmo {
namespace {

bool carriesLocalFiles(const QMimeData* data) {
    if (data == nullptr) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(),
                       [](const QUrl& url) { return !LocalFilePath(url).isEmpty(); });
}

// The files are edited where they lie, so the source is told they were copied (or linked),
// never moved: a source that deletes what it believes moved would lose the file. A drag
// that can only be moved is therefore not taken.
Qt::DropAction leaveInPlaceAction(Qt::DropActions possible) {
    if (possible.testFlag(Qt::CopyAction)) {
        return Qt::CopyAction;
    }
    if (possible.testFlag(Qt::LinkAction)) {
        return Qt::LinkAction;
    }
    return Qt::IgnoreAction;
}

}  // namespace

QByteArray LocalFilePath(const QUrl& url) {
    if (url.scheme() != u"file") {
        return {};
    }
#ifdef _WIN32
    // Windows names files in UTF-16, and a file on another machine is one it opens: a UNC
    // path arrives with the server as the URL's host ("file://server/share/x.avi"), a local
    // one with its drive ("file:///C:/x.avi"). Qt makes either the native name.
    const QString local = url.toLocalFile();
    if (local.isEmpty() || local.contains(QChar(u'\0'))) {
        return {};
    }
    return QByteArray::fromStdString(PathBytes(local));
#else
    // A file on another machine is not one this program can open, whatever the URL says.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0) {
        return {};
    }
    // Fully encoded, the path is ASCII with every other byte as %XX, the name's own bytes
    // among them; decoding gives back exactly those bytes.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!path.startsWith('/') || path.contains('\0')) {
        return {};
    }
    return path;
#endif
}

FileDropTarget::FileDropTarget(QObject* parent) : WidgetEventHook(parent) {}

void FileDropTarget::setAcceptDrop(bool accept) {
    if (accept != acceptDrop_) {
        acceptDrop_ = accept;
        applyAcceptDrop();
    }
}

void FileDropTarget::loaded() {
    WidgetEventHook::loaded();
    applyAcceptDrop();
}

void FileDropTarget::applyAcceptDrop() {
    QWidget* widget = hookedWidget();
    const WId handle = hookHandle();
    // Only a live window of the hooked widget: none while it has no window, while a new one
    // is still being made, or when the id taken is no longer the widget's.
    if (widget == nullptr || handle == 0 || handle == kHandleBeingCreated ||
        widget->internalWinId() != handle) {
        return;
    }
    widget->setAcceptDrops(acceptDrop_);
}

void FileDropTarget::handleChanged(HandleChange change) {
    WidgetEventHook::handleChanged(change);
    applyAcceptDrop();
}

bool FileDropTarget::hookMessage(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent is a QDragMoveEvent.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const Qt::DropAction action = leaveInPlaceAction(drag->possibleActions());
            if (action != Qt::IgnoreAction && carriesLocalFiles(drag->mimeData())) {
                drag->setDropAction(action);
                drag->accept();
                if (event->type() == QEvent::DragEnter) {
                    emit dragHovering(true);
                }
                return true;
            }
            break;
        }
        case QEvent::DragLeave:
            emit dragHovering(false);
            break;
        case QEvent::Drop: {
            emit dragHovering(false);
            auto* drop = static_cast<QDropEvent*>(event);
            // A drop that carries no URLs at all is not a file drop; the widget may want it.
            if (drop->mimeData() == nullptr || !drop->mimeData()->hasUrls()) {
                break;
            }
            try {
                deliverDrop(*drop);
            } catch (...) {
                handleCurrentException();
            }
            drop->setDropAction(leaveInPlaceAction(drop->possibleActions()));
            drop->accept();
            return true;
        }
        default:
            break;
    }
    return WidgetEventHook::hookMessage(watched, event);
}

void FileDropTarget::deliverDrop(const QDropEvent& drop) {
    QList<QByteArray> files;
    // Entries that are not local files (web addresses and the like) are left out; the rest
    // keep the source's order and arrive whole, however long.
    for (const QUrl& url : drop.mimeData()->urls()) {
        if (QByteArray path = LocalFilePath(url); !path.isEmpty()) {
            files << path;
        }
    }
    emit filesDropped(files, drop.position().toPoint());
}

}  // namespace kelmo
