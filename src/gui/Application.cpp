#include "gui/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/i18n/Translation.h"
#include "core/system/Environment.h"
#include "core/system/Paths.h"
#include "core/system/SingleInstanceLock.h"
#include "gui/CommandLine.h"
#include "gui/MainWindow.h"
#include "gui/SettingsDialog.h"
#include "widgets/InstanceChannel.h"

namespace kelmo {
namespace {

// How long a second start tries to reach the running window: it may have just started and
// hold the lock before it listens, which it does once its window is made (a few seconds on a
// busy machine, when twenty starts come at once).
constexpr int kHandOverAttempts = 60;
constexpr int kHandOverWaitMs = 150;
constexpr int kHandOverTimeoutMs = 3000;

// The files named on the command line (the desktop's Open With gives them as %F), made
// absolute: the running window may have another current folder.
std::vector<std::string> absoluteFiles(const std::vector<std::string>& given) {
    const std::string folder = CurrentFolder();
    std::vector<std::string> files;
    files.reserve(given.size());
    for (const std::string& file : given) {
        files.push_back(AbsolutePath(file, folder));
    }
    return files;
}

// The arguments Qt is given, as argc and argv that live as long as the application: Qt
// keeps pointers into them.
class QtArguments {
public:
    explicit QtArguments(std::vector<std::string> arguments) : strings_(std::move(arguments)) {
        for (std::string& argument : strings_) {
            pointers_.push_back(argument.data());
        }
        pointers_.push_back(nullptr);
        argc = static_cast<int>(strings_.size());
    }
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    char** argv() { return pointers_.data(); }
    int argc = 0;

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// The second start: the files go to the window that runs; without files, the message without
// paths asks it to come to the front. Needs no display.
int handOver(QtArguments& arguments, const std::string& executable,
             const std::vector<std::string>& files) {
    QCoreApplication app(arguments.argc, arguments.argv());
    const QString socket = DefaultInstanceSocketPath(executable);
    // More files than one message holds go in several, each a batch of the window's own; an
    // attempt after a failed one sends only those not taken yet.
    std::size_t taken = 0;
    for (int attempt = 0; attempt < kHandOverAttempts && !socket.isEmpty(); ++attempt) {
        switch (SendPathsToRunningInstance(socket, files, kHandOverTimeoutMs, CurrentChannelUser(),
                                           &taken)) {
            case HandOver::Taken:
                return 0;
            case HandOver::ForeignServer:
                std::fprintf(stderr,
                             "kelmo: the KELMO listening at %s runs as another user: it was "
                             "told nothing, and nothing was changed\n",
                             socket.toLocal8Bit().constData());
                return 1;
            case HandOver::NotTaken:
                break;
        }
        QThread::msleep(kHandOverWaitMs);
    }
    if (taken > 0) {
        const std::string message = FormatText(
            Tr("the running KELMO took %d of the %d files, then no more; the others were not "
               "changed"),
            {std::to_string(taken), std::to_string(files.size())});
        std::fprintf(stderr, "kelmo: %s\n", message.c_str());
        return 1;
    }
    std::fputs(files.empty()
                   ? "kelmo: the running KELMO could not be reached to bring its window forward\n"
                   : "kelmo: the running KELMO did not take the files; nothing was changed\n",
               stderr);
    return 1;
}

}  // namespace

int Application::run(int argc, char** argv) {
    // Before anything else: --help, --version and a second start must not open a display or
    // touch the settings.
    // UTF-8 on every system: on Windows from the wide command line, since argv there is in
    // the ANSI code page and loses the names outside it.
    const CommandLine line = ParseCommandLine(CommandLineArguments(argc, argv));
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs(HelpText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::printf("%s\n", VersionText().c_str());
            return 0;
        case CommandLine::Action::Usage:
            std::fprintf(stderr, "kelmo: %s\n%s\n", line.error.c_str(), UsageHint().c_str());
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    std::string executable = ExecutablePath();
    if (executable.empty() && argc > 0) {
        executable = argv[0];
    }
    const std::vector<std::string> files = absoluteFiles(line.files);
    QtArguments qtArguments(line.qtArguments);
    const SingleInstanceLock guard{std::string(FileName(executable))};
    if (guard.isSecondInstance()) {
        return handOver(qtArguments, executable, files);
    }

    QApplication app(qtArguments.argc, qtArguments.argv());
    // No application display name: Qt would append it to every window title that does not
    // end with it ("KELMO - Setup — KELMO"). Each window sets its whole title itself.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brindlecraft.kelmo"));
    // Qt's own dialogs and buttons (the file dialog of "Check files") speak the program's
    // language when the system has Qt's catalogue for it (Debian: qt6-translations-l10n);
    // without it they stay English and the program's own texts are unaffected.
    QTranslator qtTexts;
    if (CurrentLanguage() == Language::Japanese &&
        qtTexts.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts);
    }

    // The dialog outlives the window that uses it; both go at the end, window first.
    auto settingsDialog = std::make_unique<SettingsDialog>();
    // Closing the main window ends the program even while the settings dialog is open.
    settingsDialog->setAttribute(Qt::WA_QuitOnClose, false);
    auto mainWindow = std::make_unique<MainWindow>(settingsDialog.get());
    QApplication::setWindowIcon(mainWindow->windowIcon());

    // Later starts hand their files over here, or without files ask for the window. Without a
    // channel (no private runtime folder) the program still runs; a later start then cannot
    // reach it and says so.
    InstanceServer server;
    if (guard.state() == SingleInstanceLock::State::Acquired) {
        server.listen(DefaultInstanceSocketPath(executable));
    }
    QObject::connect(&server, &InstanceServer::pathsReceived, mainWindow.get(),
                     [window = mainWindow.get()](const std::vector<std::string>& paths) {
                         if (paths.empty()) {
                             window->bringToFront();
                         } else {
                             window->patchFiles(paths);
                         }
                     });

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
