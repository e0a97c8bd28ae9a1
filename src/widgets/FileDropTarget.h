#pragma once

#include <QByteArray>
#include <QList>

#include "widgets/WidgetEventHook.h"

class QDropEvent;
class QUrl;

namespace kelmo {

// Makes the hooked widget a target for files dragged from a file manager and announces each
// drop with filesDropped. Drags that carry local files are accepted; file drops never reach
// the widget itself, every other event does.
//
// An exception leaving a receiver connected directly is shown by the application's exception
// handler; the drop is finished in any case and the widget goes on accepting drops.
class FileDropTarget : public WidgetEventHook {
    Q_OBJECT

public:
    explicit FileDropTarget(QObject* parent);

    bool acceptDrop() const { return acceptDrop_; }
    // A different value is applied to the hooked widget at once when it has a window.
    void setAcceptDrop(bool accept);

    // The hook's step after loading, then the widget's acceptance of drops is applied.
    void loaded() override;

signals:
    // The full local paths, as the bytes the file system names them by (LocalFilePath), in
    // the order the drag source gave them, and the drop point in the hooked widget's own
    // coordinates. With nothing connected, drops are accepted and ignored.
    void filesDropped(const QList<QByteArray>& files, const QPoint& position);
    // True when a drag of local files comes over the widget, false when it leaves or drops.
    void dragHovering(bool hovering);

protected:
    void handleChanged(HandleChange change) override;
    bool hookMessage(QObject* watched, QEvent* event) override;

private:
    void applyAcceptDrop();
    void deliverDrop(const QDropEvent& drop);

    bool acceptDrop_ = true;
};

// The path of a local file's URL ("file:///…", "file://localhost/…") as bytes: its path
// component percent-decoded from the URL's encoded form, so that a name that is not UTF-8
// ("caf%E9.avi" in Latin-1) comes out as the bytes on disk, where a detour through text would
// change them. Empty for any other URL: another scheme, another host, a path that is not
// absolute, or one with a NUL byte (which no file name holds). On Windows the native name in
// UTF-8 (PathText.h), a UNC path's server included.
QByteArray LocalFilePath(const QUrl& url);

}  // namespace kelmo
