// Makes the README's pictures of the main window and of its open pop-up menu. Build it (a
// plain build leaves it out) and run it on a display (xvfb-run) with the folder to write to:
//   cmake --build --preset dev --target kelmo-screenshots
//   xvfb-run -a build/dev/tools/kelmo-screenshots docs
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include "gui/MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("KELMO"));
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    kelmo::MainWindow window;
    window.move(0, 0);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    QTest::qWait(300);
    QScreen* screen = window.screen();
    const QRect frame = window.frameGeometry();
    if (!screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
             .save(out.filePath(QStringLiteral("main-window.png")))) {
        return 1;
    }
    window.popupMenu->popup(window.mapToGlobal(QPoint(60, 40)));
    QTest::qWait(500);
    const QRect both = frame.united(window.popupMenu->geometry()).adjusted(0, 0, 2, 2);
    if (!screen->grabWindow(0, both.x(), both.y(), both.width(), both.height())
             .save(out.filePath(QStringLiteral("main-menu.png")))) {
        return 1;
    }
    return 0;
}
