#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QtGlobal>

class QEvent;

namespace kelmo {

// Which widget a hook attaches to.
enum class HookTarget : quint8 {
    Control = 0,  // the widget named by control() itself
    Window = 1,   // the window holding control(); with no control, the owners' window
};

// What happened to the hooked widget's native window.
enum class HandleChange : quint8 {
    Destroyed = 1,  // the native window went away, or the hooked widget is being destroyed
    Created = 2,    // the hooked widget has a new native window
};

// Sees every event of one widget before the widget does, and follows that widget's native
// window while it is destroyed and created again. By itself it consumes nothing;
// descendants override handleChanged and hookMessage.
//
// The hook is an event filter on the widget. Qt runs the filter installed last first, so a
// filter installed after this hook stands in front of it; removing the hook takes only this
// filter out and leaves the others where they are.
//
// Owned by its form through the QObject parent. The hooked widget is not owned: when it is
// destroyed the hook forgets it (handleChanged with HandleChange::Destroyed, then hookControl() is
// empty) and leaves its filter list alone.
class WidgetEventHook : public QObject {
    Q_OBJECT

public:
    explicit WidgetEventHook(QObject* owner);
    ~WidgetEventHook() override;

    WidgetEventHook(const WidgetEventHook&) = delete;
    WidgetEventHook& operator=(const WidgetEventHook&) = delete;

    // The widget to hook (HookTarget::Control) or whose window to hook (HookTarget::Window); may be
    // empty. Reads as empty once that widget has been destroyed.
    QWidget* control() const { return control_; }
    // Removes the hook, stores the value and installs the hook again, also when the value
    // is unchanged. Throws kelmo::Error ("フック先を特定できません。") when Target is
    // HookTarget::Window and there is no window to hook; the value is stored and the hook stays
    // removed.
    void setControl(QWidget* control);

    HookTarget target() const { return target_; }
    // Likewise: removes, stores, installs; the same error.
    void setTarget(HookTarget target);

    // The step after loading: the owning form calls it once all its parts exist. Removes
    // the hook and installs it again (the same error as above).
    virtual void loaded();

    // The value of hookHandle() while a new native window exists but its id has not been
    // taken yet (all bits set).
    static constexpr WId kHandleBeingCreated = ~WId(0);

    // 0 when not hooked or when the hooked widget has no native window; kHandleBeingCreated
    // while a new native window is being made; else the window id.
    WId hookHandle() const { return hookHandle_; }
    // The widget the hook is installed on, or nullptr.
    QWidget* hookControl() const { return hookControl_; }

protected:
    // HandleChange::Destroyed sets hookHandle() to 0; HandleChange::Created sets it to the hooked
    // widget's window id.
    virtual void handleChanged(HandleChange change);
    // Receives each event of the hooked widget after any handle change has been announced.
    // Returns true to consume the event; the base consumes nothing.
    virtual bool hookMessage(QObject* watched, QEvent* event);

    // The widget that Control and Target choose, or nullptr.
    QWidget* findHookControl() const;
    // The window of a widget (its nearest ancestor that is a window, or itself), else the
    // window of the first widget met along the QObject parents of any other object; nullptr
    // if there is none.
    static QWidget* findOwnerWindow(QObject* component);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHooked(bool hooked);
    void hookedControlDestroyed(QObject* control);

    HookTarget target_ = HookTarget::Control;
    QPointer<QWidget> control_;
    QWidget* hookControl_ = nullptr;
    WId hookHandle_ = 0;
};

}  // namespace kelmo
