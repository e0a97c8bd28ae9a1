#include "widgets/WidgetEventHook.h"

#include <QEvent>

#include "core/Errors.h"
#include "core/i18n/Translation.h"

namespace kelmo {
namespace {

// Whether the widget has a native window, without making one.
bool hasNativeWindow(const QWidget* widget) {
    return widget->testAttribute(Qt::WA_WState_Created) && widget->internalWinId() != 0;
}

}  // namespace

WidgetEventHook::WidgetEventHook(QObject* parent) : QObject(parent) {}

WidgetEventHook::~WidgetEventHook() {
    setHooked(false);
}

void WidgetEventHook::setWidget(QWidget* widget) {
    setHooked(false);
    widget_ = widget;
    setHooked(true);
}

void WidgetEventHook::setTarget(HookTarget target) {
    setHooked(false);
    target_ = target;
    setHooked(true);
}

void WidgetEventHook::loaded() {
    setWidget(widget());
}

QWidget* WidgetEventHook::findWindowOf(QObject* object) {
    for (QObject* c = object; c != nullptr; c = c->parent()) {
        if (c->isWidgetType()) {
            // A parentless widget is a window in Qt, so every widget has one. The nearest
            // window is the one that holds it: a dialog parented to the main window is a
            // window of its own.
            return static_cast<QWidget*>(c)->window();
        }
    }
    return nullptr;
}

QWidget* WidgetEventHook::findHookedWidget() const {
    if (target_ == HookTarget::Window) {
        return findWindowOf(widget_ != nullptr ? static_cast<QObject*>(widget_.data())
                                               : const_cast<WidgetEventHook*>(this));
    }
    return widget_;
}

void WidgetEventHook::setHooked(bool hooked) {
    if (!hooked) {
        if (hookedWidget_ != nullptr) {
            hookedWidget_->removeEventFilter(this);
            hookHandle_ = 0;
            hookedWidget_ = nullptr;
        }
        return;
    }

    QWidget* widget = findHookedWidget();
    // Reading the id makes the native window when there is none yet (for a child widget
    // that means it becomes a native child).
    if (widget == nullptr || widget->winId() == 0) {
        if (target_ == HookTarget::Window) {
            throw Error(Tr("Cannot find the window to hook."));
        }
        return;
    }
    hookHandle_ = widget->winId();
    hookedWidget_ = widget;
    // Unique: hooking the same widget again must not announce its destruction twice.
    connect(widget, &QObject::destroyed, this, &WidgetEventHook::hookedWidgetDestroyed,
            Qt::UniqueConnection);
    widget->installEventFilter(this);
}

void WidgetEventHook::hookedWidgetDestroyed(QObject* widget) {
    // QWidget announces its destruction before it takes down its native window; the filter
    // list goes with the widget, so the hook is not taken out of it, only forgotten. Events
    // of the dying widget that still pass the filter are no longer this hook's business.
    if (widget != nullptr && widget == hookedWidget_) {
        handleChanged(HandleChange::Destroyed);
        hookedWidget_ = nullptr;
    }
}

void WidgetEventHook::handleChanged(HandleChange change) {
    if (change == HandleChange::Destroyed) {
        hookHandle_ = 0;
    } else if (hookedWidget_ != nullptr) {
        hookHandle_ = hookedWidget_->winId();
    }
}

bool WidgetEventHook::hookMessage(QObject* /*watched*/, QEvent* /*event*/) {
    return false;
}

bool WidgetEventHook::eventFilter(QObject* watched, QEvent* event) {
    if (hookedWidget_ == nullptr || watched != hookedWidget_) {
        return QObject::eventFilter(watched, event);
    }
    // Qt announces every change of a widget's native window with WinIdChange, also when
    // re-parenting or new window flags replace the window; surface events do not reach the
    // widget in those cases. The new id is taken on the next event, once the widget has
    // finished making its window.
    if (event->type() == QEvent::WinIdChange) {
        if (hookedWidget_->internalWinId() == 0) {
            handleChanged(HandleChange::Destroyed);
        } else {
            if (hookHandle_ != 0 && hookHandle_ != kHandleBeingCreated) {
                // Replaced without passing through "no window": the old one is gone all the
                // same.
                handleChanged(HandleChange::Destroyed);
            }
            hookHandle_ = kHandleBeingCreated;
        }
    } else if (hookHandle_ == kHandleBeingCreated && hookedWidget_ != nullptr &&
               hasNativeWindow(hookedWidget_)) {
        handleChanged(HandleChange::Created);
    }
    return hookMessage(watched, event);
}

}  // namespace kelmo
