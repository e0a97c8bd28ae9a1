#pragma once

#include <QDragEnterEvent>
#include <QEvent>
#include <QList>
#include <QWidget>

// A window that records the events that reach it, can take drags itself, and can drop and
// remake its native window on demand (QWidget keeps destroy() and create() protected).
class TestWindow : public QWidget {
public:
    using QWidget::QWidget;

    void dropNativeWindow() { destroy(); }
    void remakeNativeWindow() { create(); }

    bool received(QEvent::Type type) const { return seen.contains(type); }

    QList<QEvent::Type> seen;
    bool takesDrags = false;  // accept every drag that reaches the widget itself

protected:
    bool event(QEvent* e) override {
        seen << e->type();
        return QWidget::event(e);
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (takesDrags) {
            e->acceptProposedAction();
        }
    }
};
