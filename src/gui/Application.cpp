#include "gui/Application.h"

#include <QApplication>
#include <memory>
#include <string>

#include "core/Paths.h"
#include "core/SingleInstanceLock.h"
#include "gui/MainWindow.h"
#include "gui/SettingsDialog.h"

namespace kelmo {

int Application::run(int& argc, char** argv) {
    // Before anything else: a second start must not open a display or touch the settings.
    std::string executable = ExecutablePath();
    if (executable.empty() && argc > 0) {
        executable = argv[0];
    }
    const SingleInstanceLock guard{std::string(FileName(executable))};
    if (guard.isSecondInstance()) {
        return 0;
    }

    QApplication app(argc, argv);
    // No application display name: Qt would append it to every window title that does not
    // end with it ("KELMO - Setup — KELMO"). Each window sets its whole title itself.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brindlecraft.kelmo"));

    // The dialog outlives the window that uses it; both go at the end, dialog first.
    auto settingsDialog = std::make_unique<SettingsDialog>();
    // Closing the main window ends the program even while the settings dialog is open.
    settingsDialog->setAttribute(Qt::WA_QuitOnClose, false);
    auto mainWindow = std::make_unique<MainWindow>(settingsDialog.get());
    QApplication::setWindowIcon(mainWindow->windowIcon());

    mainWindow->show();
    QApplication::exec();

    mainWindow.reset();
    settingsDialog.reset();
    return 0;
}

}  // namespace kelmo
