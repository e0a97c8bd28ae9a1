#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QtGlobal>

class QEvent;

namespace kelmo {

// Which widget a hook attaches to.
enum class HookTarget : quint8 {
    Widget = 0,  // the widget named by widget() itself
    Window = 1,  // the window holding widget(); with no widget, the window of the hook's parents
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
// Owned by its window through the QObject parent. The hooked widget is not owned: when it is
// destroyed the hook forgets it (handleChanged with HandleChange::Destroyed, then hookedWidget()
// is empty) and leaves its filter list alone.
class WidgetEventHook : public QObject {
    Q_OBJECT

public:
    explicit WidgetEventHook(QObject* parent);
    ~WidgetEventHook() override;

    WidgetEventHook(const WidgetEventHook&) = delete;
    WidgetEventHook& operator=(const WidgetEventHook&) = delete;

    // The widget to hook (HookTarget::Widget) or whose window to hook (HookTarget::Window); may
    // be empty. Reads as empty once that widget has been destroyed.
    QWidget* widget() const { return widget_; }
    // Removes the hook, stores the value and installs the hook again, also when the value
    // is unchanged. Throws kelmo::Error ("フック先を特定できません。") when the target is
    // HookTarget::Window and there is no window to hook; the value is stored and the hook stays
    // removed.
    void setWidget(QWidget* widget);

    HookTarget target() const { return target_; }
    // Likewise: removes, stores, installs; the same error.
    void setTarget(HookTarget target);

    // The step after loading: the window that holds the hook calls it once all its parts
    // exist. Removes the hook and installs it again (the same error as above).
    virtual void loaded();

    // The value of hookHandle() while a new native window exists but its id has not been
    // taken yet (all bits set).
    static constexpr WId kHandleBeingCreated = ~WId(0);

    // 0 when not hooked or when the hooked widget has no native window; kHandleBeingCreated
    // while a new native window is being made; else the window id.
    WId hookHandle() const { return hookHandle_; }
    // The widget the hook is installed on, or nullptr.
    QWidget* hookedWidget() const { return hookedWidget_; }

protected:
    // HandleChange::Destroyed sets hookHandle() to 0; HandleChange::Created sets it to the hooked
    // widget's window id.
    virtual void handleChanged(HandleChange change);
    // Receives each event of the hooked widget after any handle change has been announced.
    // Returns true to consume the event; the base consumes nothing.
    virtual bool hookMessage(QObject* watched, QEvent* event);

    // The widget that widget() and target() choose, or nullptr.
    QWidget* findHookedWidget() const;
    // The window of a widget (its nearest ancestor that is a window, or itself), else the
    // window of the first widget met along the QObject parents of any other object; nullptr
    // if there is none.
    static QWidget* findWindowOf(QObject* object);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHooked(bool hooked);
    void hookedWidgetDestroyed(QObject* widget);

    HookTarget target_ = HookTarget::Widget;
    QPointer<QWidget> widget_;
    QWidget* hookedWidget_ = nullptr;
    WId hookHandle_ = 0;
};

}  // namespace kelmo
