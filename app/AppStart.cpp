#include "AppStart.h"

#include <QApplication>
#include <memory>
#include <string>

#include "app/DblChkNF.h"
#include "app/uDropForm.h"
#include "settings/uSetupForm.h"

namespace kelmo {

int RunProgram(int& argc, char** argv) {
    // Before anything else: a second start must not open a display or touch the settings.
    std::string executable = DblChkNF::ExecutablePath();
    if (executable.empty() && argc > 0) {
        executable = argv[0];
    }
    const DblChkNF guard(DblChkNF::LockName(executable));
    if (guard.isSecondInstance()) {
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("KELMO"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brindlecraft.kelmo"));

    auto fusenForm = std::make_unique<TFusenForm>();
    FusenForm = fusenForm.get();
    QApplication::setWindowIcon(fusenForm->windowIcon());
    auto setupForm = std::make_unique<TSetupForm>();
    SetupForm = setupForm.get();
    // Closing the main window ends the program even while the settings dialog is open.
    setupForm->setAttribute(Qt::WA_QuitOnClose, false);

    fusenForm->show();
    QApplication::exec();

    // The dialog goes first, then the main window; nothing is stored here.
    SetupForm = nullptr;
    setupForm.reset();
    FusenForm = nullptr;
    fusenForm.reset();
    return 0;
}

}  // namespace kelmo
