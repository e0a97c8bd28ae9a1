#pragma once

#include <QStringList>
#include <functional>

#include "hooks/CTLHOOK.h"

class QDropEvent;

namespace kelmo {

// A file drop: the drop target that received it, the full local paths in the order the drag
// source gave them (valid only during the call), and the drop point in the hooked widget's
// own coordinates.
using TFileDropEvent = std::function<void(QObject* Sender, const QStringList& Files, int X, int Y)>;

// Makes the hooked widget a target for files dragged from a file manager and hands each drop
// to OnFileDrop. Drags that carry local files are accepted; file drops never reach the widget
// itself, every other event does.
//
// An exception leaving the handler is shown by the application's exception handler; the
// drop is finished in any case and the widget goes on accepting drops.
class TDropDst : public TControlHook {
    Q_OBJECT

public:
    explicit TDropDst(QObject* owner);

    // Stored only; takes effect with the next drop. Empty: drops are accepted and ignored.
    void setOnFileDrop(TFileDropEvent handler) { FOnFileDrop = std::move(handler); }

    bool AcceptDrop() const { return FAcceptDrop; }
    // A different value is applied to the hooked widget at once when it has a window.
    void setAcceptDrop(bool accept);

    // The hook's step after loading, then the widget's acceptance of drops is applied.
    void Loaded() override;

protected:
    void HandleChanged(THandleChange change) override;
    bool HookMessage(QObject* watched, QEvent* event) override;

private:
    void ApplyAcceptDrop();
    void DoFileDrop(const QDropEvent& drop);

    TFileDropEvent FOnFileDrop;
    bool FAcceptDrop = true;
};

}  // namespace kelmo
