// Times the window's handling of one batch: the files named on the command line go to the
// main window as one drop, and the time from the drop to the end of the batch (its report)
// is printed in milliseconds. Run offscreen (QT_QPA_PLATFORM=offscreen) by bench/run.sh.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/BatchRunner.h"
#include "gui/MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::vector<std::string> files(argv + 1, argv + argc);
    kelmo::MainWindow window;
    QElapsedTimer clock;
    QObject::connect(window.batchRunner, &kelmo::BatchRunner::batchFinished, &app, [&] {
        std::printf("%.3f\n", static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QApplication::quit();
    });
    clock.start();
    window.patchFiles(files);
    return QApplication::exec();
}
