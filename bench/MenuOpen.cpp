// Times the opening of the main window's pop-up menu with the journal that XDG_STATE_HOME
// holds: the right-click's event sent to the window, to the menu shown and drawn. Prints, in
// milliseconds, the first opening (as soon as the window is made, its read of the journal
// still under way) and the median of 21 more, then the process's peak memory in MB once the
// window has read the journal. Run offscreen (QT_QPA_PLATFORM=offscreen) by bench/run.sh.
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gui/MainWindow.h"
#include "gui/UndoCandidateWatch.h"

namespace {

double openMenu(kelmo::MainWindow& window) {
    QElapsedTimer clock;
    clock.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            window.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&window, &event);
    QApplication::processEvents();  // drawn
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    window.popupMenu->hide();
    QApplication::processEvents();
    return ms;
}

// The peak resident size in MB (Linux: VmHWM in /proc/self/status, in kB).
double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kelmo::MainWindow window;
    window.show();
    const double first = openMenu(window);
    if (!QTest::qWaitFor([&] { return !window.undoWatch->reading(); }, 60000)) {
        std::fprintf(stderr, "the journal was not read within a minute\n");
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        times.push_back(openMenu(window));
    }
    std::nth_element(times.begin(), times.begin() + 10, times.end());
    std::printf("%.3f %.3f %.1f\n", first, times[10], peakMegabytes());
    return 0;
}
