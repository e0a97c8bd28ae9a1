#include "gui/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/system/Paths.h"
#include "core/system/SingleInstanceLock.h"
#include "gui/MainWindow.h"
#include "gui/SettingsDialog.h"
#include "widgets/InstanceChannel.h"

namespace kelmo {
namespace {

// How long a second start tries to reach the running window: it may have just started and
// hold the lock before it listens.
constexpr int kHandOverAttempts = 20;
constexpr int kHandOverWaitMs = 150;
constexpr int kHandOverTimeoutMs = 3000;

// The files named on the command line (the desktop's Open With gives them as %F), made
// absolute: the running window may have another current folder. Arguments starting with
// "-" are options (Qt's own among them) up to a "--".
std::vector<std::string> filesFromArguments(int argc, char** argv) {
    const std::string folder = CurrentFolder();
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.starts_with('-')) {
            continue;
        }
        files.push_back(AbsolutePath(argument, folder));
    }
    return files;
}

// The second start: the files go to the window that runs. Without files there is nothing to
// do. Needs no display.
int handOver(int& argc, char** argv, const std::string& executable,
             const std::vector<std::string>& files) {
    if (files.empty()) {
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QString socket = DefaultInstanceSocketPath(executable);
    for (int attempt = 0; attempt < kHandOverAttempts && !socket.isEmpty(); ++attempt) {
        if (SendPathsToRunningInstance(socket, files, kHandOverTimeoutMs)) {
            return 0;
        }
        QThread::msleep(kHandOverWaitMs);
    }
    std::fprintf(stderr, "kelmo: the running KELMO did not take the files; nothing was changed\n");
    return 1;
}

}  // namespace

int Application::run(int& argc, char** argv) {
    // Before anything else: a second start must not open a display or touch the settings.
    std::string executable = ExecutablePath();
    if (executable.empty() && argc > 0) {
        executable = argv[0];
    }
    const std::vector<std::string> files = filesFromArguments(argc, argv);
    const SingleInstanceLock guard{std::string(FileName(executable))};
    if (guard.isSecondInstance()) {
        return handOver(argc, argv, executable, files);
    }

    QApplication app(argc, argv);
    // No application display name: Qt would append it to every window title that does not
    // end with it ("KELMO - Setup — KELMO"). Each window sets its whole title itself.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brindlecraft.kelmo"));

    // The dialog outlives the window that uses it; both go at the end, window first.
    auto settingsDialog = std::make_unique<SettingsDialog>();
    // Closing the main window ends the program even while the settings dialog is open.
    settingsDialog->setAttribute(Qt::WA_QuitOnClose, false);
    auto mainWindow = std::make_unique<MainWindow>(settingsDialog.get());
    QApplication::setWindowIcon(mainWindow->windowIcon());

    // Later starts hand their files over here. Without a channel (no private runtime folder)
    // the program still runs; a later start then cannot reach it and says so.
    InstanceServer server;
    if (guard.state() == SingleInstanceLock::State::Acquired) {
        server.listen(DefaultInstanceSocketPath(executable));
    }
    QObject::connect(&server, &InstanceServer::pathsReceived, mainWindow.get(),
                     &MainWindow::patchFiles);

    mainWindow->show();
    if (!files.empty()) {
        // After the window shows, as a drop would come.
        QTimer::singleShot(0, mainWindow.get(), [&] { mainWindow->patchFiles(files); });
    }
    QApplication::exec();

    mainWindow.reset();
    settingsDialog.reset();
    return 0;
}

}  // namespace kelmo
