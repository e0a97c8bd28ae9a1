#include "hooks/CTLHOOK.h"

#include <QEvent>

#include "patcher/Errors.h"

namespace kelmo {
namespace {

// The value of the handle while a new native window exists but the hook has not yet taken
// its id (all bits set).
constexpr WId kHandleBeingCreated = ~WId(0);

// Whether the widget has a native window, without making one.
bool hasNativeWindow(const QWidget* widget) {
    return widget->testAttribute(Qt::WA_WState_Created) && widget->internalWinId() != 0;
}

}  // namespace

TControlHook::TControlHook(QObject* owner) : QObject(owner) {}

TControlHook::~TControlHook() {
    SetHooked(false);
}

void TControlHook::setControl(QWidget* control) {
    SetHooked(false);
    FControl = control;
    SetHooked(true);
}

void TControlHook::setTarget(THookTarget target) {
    SetHooked(false);
    FTarget = target;
    SetHooked(true);
}

void TControlHook::Loaded() {
    setControl(Control());
}

QWidget* TControlHook::FindOwnerForm(QObject* component) {
    for (QObject* c = component; c != nullptr; c = c->parent()) {
        if (c->isWidgetType()) {
            // A parentless widget is a window in Qt, so every widget has one. The nearest
            // window is the one that holds it: a dialog parented to the main window is a
            // window of its own.
            return static_cast<QWidget*>(c)->window();
        }
    }
    return nullptr;
}

QWidget* TControlHook::FindHookControl() const {
    if (FTarget == htForm) {
        return FindOwnerForm(FControl != nullptr ? static_cast<QObject*>(FControl.data())
                                                 : const_cast<TControlHook*>(this));
    }
    return FControl;
}

void TControlHook::SetHooked(bool hooked) {
    if (!hooked) {
        if (FHookControl != nullptr) {
            FHookControl->removeEventFilter(this);
            FHookHandle = 0;
            FHookControl = nullptr;
        }
        return;
    }

    QWidget* widget = FindHookControl();
    // Reading the id makes the native window when there is none yet (for a child widget
    // that means it becomes a native child).
    if (widget == nullptr || widget->winId() == 0) {
        if (FTarget == htForm) {
            throw Error("フック先を特定できません。");
        }
        return;
    }
    FHookHandle = widget->winId();
    FHookControl = widget;
    // Unique: hooking the same widget again must not announce its destruction twice.
    connect(widget, &QObject::destroyed, this, &TControlHook::hookedControlDestroyed,
            Qt::UniqueConnection);
    widget->installEventFilter(this);
}

void TControlHook::hookedControlDestroyed(QObject* control) {
    // QWidget announces its destruction before it takes down its native window; the filter
    // list goes with the widget, so the hook is not taken out of it, only forgotten. Events
    // of the dying widget that still pass the filter are no longer this hook's business.
    if (control != nullptr && control == FHookControl) {
        HandleChanged(hcDestroyed);
        FHookControl = nullptr;
    }
}

void TControlHook::HandleChanged(THandleChange change) {
    if (change == hcDestroyed) {
        FHookHandle = 0;
    } else if (FHookControl != nullptr) {
        FHookHandle = FHookControl->winId();
    }
}

bool TControlHook::HookMessage(QObject* /*watched*/, QEvent* /*event*/) {
    return false;
}

bool TControlHook::eventFilter(QObject* watched, QEvent* event) {
    if (FHookControl == nullptr || watched != FHookControl) {
        return QObject::eventFilter(watched, event);
    }
    // Qt announces every change of a widget's native window with WinIdChange, also when
    // re-parenting or new window flags replace the window; surface events do not reach the
    // widget in those cases. The new id is taken on the next event, once the widget has
    // finished making its window.
    if (event->type() == QEvent::WinIdChange) {
        if (FHookControl->internalWinId() == 0) {
            HandleChanged(hcDestroyed);
        } else {
            if (FHookHandle != 0 && FHookHandle != kHandleBeingCreated) {
                // Replaced without passing through "no window": the old one is gone all the
                // same.
                HandleChanged(hcDestroyed);
            }
            FHookHandle = kHandleBeingCreated;
        }
    } else if (FHookHandle == kHandleBeingCreated && FHookControl != nullptr &&
               hasNativeWindow(FHookControl)) {
        HandleChanged(hcCreated);
    }
    return HookMessage(watched, event);
}

}  // namespace kelmo
