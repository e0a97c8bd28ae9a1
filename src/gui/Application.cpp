#include "gui/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLibraryInfo>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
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
// How long the window waits to be seen after a second start asked for it, before it answers
// that the desktop kept it back: well within the hand-over's time.
constexpr int kShowWaitMs = 2000;
constexpr int kShowPollMs = 50;

// The time one attempt to reach the running window may take: its own limit, cut to what is
// left of the second start's patience.
int attemptTimeoutMs(const QDeadlineTimer& patience) {
    if (patience.isForever()) {
        return kHandOverTimeoutMs;
    }
    return static_cast<int>(std::clamp<qint64>(patience.remainingTime(), 1, kHandOverTimeoutMs));
}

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

// A second start without files: the running window is asked to come forward, with the
// activation token the desktop gave this start (a Wayland compositor lets no window come
// forward without one), and the exit status says whether it did.
int askForWindow(const QString& socket) {
    const std::string token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN").toStdString();
    const QDeadlineTimer patience(SecondStartPatienceMs());
    for (int attempt = 0;
         attempt < kHandOverAttempts && !socket.isEmpty() && !patience.hasExpired(); ++attempt) {
        switch (AskRunningInstanceToShow(socket, token, attemptTimeoutMs(patience))) {
            case HandOver::Taken:
                return 0;
            case HandOver::NotShown:
                TellSecondStartFailure(
                    Tr("KELMO is running, but the desktop did not let it bring its window to the "
                       "front; it is in the task bar or the window list"));
                return 1;
            case HandOver::ForeignServer:
                TellSecondStartFailure(
                    FormatText(Tr("the KELMO listening at %s runs as another user: it was told "
                                  "nothing"),
                               {socket.toStdString()}));
                return 1;
            case HandOver::NotTaken:
                break;
        }
        QThread::msleep(kHandOverWaitMs);
    }
    TellSecondStartFailure(
        Tr("the running KELMO could not be reached to bring its window forward"));
    return 1;
}

// Brings `window` forward for a second start and answers, once the user sees it or after
// kShowWaitMs, whether the user does.
void showForSecondStart(MainWindow& window, const std::string& activationToken,
                        const std::function<void(bool)>& answer) {
    window.bringToFront(QString::fromStdString(activationToken));
    auto* poll = new QTimer(&window);
    const QDeadlineTimer deadline(kShowWaitMs);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, deadline, answer] {
        const bool shown = window.isInFront();
        if (shown || deadline.hasExpired()) {
            poll->deleteLater();
            answer(shown);
        }
    });
    poll->start(kShowPollMs);
}

// The second start: the files go to the window that runs; without files, the message without
// paths asks it to come to the front (askForWindow). Needs no display.
int handOver(QtArguments& arguments, const std::string& executable,
             const std::vector<std::string>& files) {
    QCoreApplication app(arguments.argc, arguments.argv());
    const QString socket = DefaultInstanceSocketPath(executable);
    if (files.empty()) {
        return askForWindow(socket);
    }
    // More files than one message holds go in several, each a batch of the window's own; an
    // attempt after a failed one sends only those not taken yet.
    std::size_t taken = 0;
    const QDeadlineTimer patience(SecondStartPatienceMs());
    for (int attempt = 0;
         attempt < kHandOverAttempts && !socket.isEmpty() && !patience.hasExpired(); ++attempt) {
        switch (SendPathsToRunningInstance(socket, files, attemptTimeoutMs(patience),
                                           CurrentChannelUser(), &taken)) {
            case HandOver::Taken:
                return 0;
            case HandOver::ForeignServer:
                TellSecondStartFailure(
                    FormatText(Tr("the KELMO listening at %s runs as another user: it was told "
                                  "nothing, and nothing was changed"),
                               {socket.toStdString()}));
                return 1;
            case HandOver::NotTaken:
            case HandOver::NotShown:  // an answer to a request for the window only
                break;
        }
        QThread::msleep(kHandOverWaitMs);
    }
    if (taken > 0) {
        TellSecondStartFailure(FormatText(
            Tr("the running KELMO took %d of the %d files, then no more; the others were not "
               "changed"),
            {std::to_string(taken), std::to_string(files.size())}));
        return 1;
    }
    TellSecondStartFailure(Tr("the running KELMO did not take the files; nothing was changed"));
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
                         window->patchFiles(paths);
                     });
    server.setShowHandler(
        [window = mainWindow.get()](const std::string& token, std::function<void(bool)> answer) {
            showForSecondStart(*window, token, answer);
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
