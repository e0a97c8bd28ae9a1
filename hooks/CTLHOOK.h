#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QtGlobal>

class QEvent;

namespace kelmo {

// Which widget a hook attaches to.
enum THookTarget : quint8 {
    htControl = 0,  // the widget named by Control itself
    htForm = 1,     // the window holding Control; with Control empty, the owners' window
};

// What happened to the hooked widget's native window.
enum THandleChange : quint8 {
    hcDestroyed = 1,  // the native window went away, or the hooked widget is being destroyed
    hcCreated = 2,    // the hooked widget has a new native window
};

// Sees every event of one widget before the widget does, and follows that widget's native
// window while it is destroyed and created again. By itself it consumes nothing;
// descendants override HandleChanged and HookMessage.
//
// The hook is an event filter on the widget. Qt runs the filter installed last first, so a
// filter installed after this hook stands in front of it; removing the hook takes only this
// filter out and leaves the others where they are.
//
// Owned by its form through the QObject parent. The hooked widget is not owned: when it is
// destroyed the hook forgets it (HandleChanged with hcDestroyed, then hookControl() is
// empty) and leaves its filter list alone.
class TControlHook : public QObject {
    Q_OBJECT

public:
    explicit TControlHook(QObject* owner);
    ~TControlHook() override;

    TControlHook(const TControlHook&) = delete;
    TControlHook& operator=(const TControlHook&) = delete;

    // The widget to hook (htControl) or whose window to hook (htForm); may be empty. Reads
    // as empty once that widget has been destroyed.
    QWidget* Control() const { return FControl; }
    // Removes the hook, stores the value and installs the hook again, also when the value
    // is unchanged. Throws kelmo::Error ("フック先を特定できません。") when Target is htForm
    // and there is no window to hook; the value is stored and the hook stays removed.
    void setControl(QWidget* control);

    THookTarget Target() const { return FTarget; }
    // Likewise: removes, stores, installs; the same error.
    void setTarget(THookTarget target);

    // The step after loading: the owning form calls it once all its parts exist. Removes
    // the hook and installs it again (the same error as above).
    virtual void Loaded();

    // 0 when not hooked or when the hooked widget has no native window; WId(-1) while a new
    // native window is being made and its id has not been taken yet; else the window id.
    WId hookHandle() const { return FHookHandle; }
    // The widget the hook is installed on, or nullptr.
    QWidget* hookControl() const { return FHookControl; }

protected:
    // hcDestroyed sets hookHandle() to 0; hcCreated sets it to the hooked widget's window id.
    virtual void HandleChanged(THandleChange change);
    // Receives each event of the hooked widget after any handle change has been announced.
    // Returns true to consume the event; the base consumes nothing.
    virtual bool HookMessage(QObject* watched, QEvent* event);

    // The widget that Control and Target choose, or nullptr.
    QWidget* FindHookControl() const;
    // The window of a widget (its nearest ancestor that is a window, or itself), else the
    // window of the first widget met along the QObject parents of any other object; nullptr
    // if there is none.
    static QWidget* FindOwnerForm(QObject* component);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetHooked(bool hooked);
    void hookedControlDestroyed(QObject* control);

    THookTarget FTarget = htControl;
    QPointer<QWidget> FControl;
    QWidget* FHookControl = nullptr;
    WId FHookHandle = 0;
};

}  // namespace kelmo
