#include "gui/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QShortcut>
#include <QStandardPaths>
#ifndef KELMO_RASTER_ICONS
#include <QSvgRenderer>
#include <QTimer>
#endif
#include <QUrl>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/i18n/Translation.h"
#include "core/journal/Journal.h"
#include "core/patch/Patcher.h"
#include "core/patch/Undo.h"
#include "core/settings/SettingsSchema.h"
#include "core/system/Environment.h"
#include "core/system/VersionBlock.h"
#include "gui/BatchRunner.h"
#include "gui/HelpFile.h"
#include "gui/LiveDialogSettings.h"
#include "gui/ReportCollector.h"
#include "gui/SettingsDialog.h"
#include "gui/UndoCandidateWatch.h"
#include "gui/UndoItemText.h"
#include "gui/results/ChosenCodesDialog.h"
#include "gui/results/ResultLine.h"
#include "gui/results/ResultsWindow.h"
#include "widgets/FileAndFolderDialog.h"
#include "widgets/FileDropTarget.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PathText.h"
#include "widgets/ScreenPlacement.h"
#include "widgets/WindowStateIni.h"

#ifndef KELMO_SITE_ADDRESS
#define KELMO_SITE_ADDRESS ""
#endif

namespace kelmo {

const QString AboutNotice = QStringLiteral("KELMO  Copyright (C) Brindlecraft. At your own risk!");
const QString SiteAddress = QStringLiteral(KELMO_SITE_ADDRESS);

namespace {

const QString kHintText = QStringLiteral("Setup:Right Click.");
// A batch longer than this shows its progress on the second line.
constexpr qint64 kProgressDelayMs = 500;
// The second line's place: from its start to the window's right and bottom edges, less a
// margin. Its text wraps there and is never cut (see showLine).
constexpr QPoint kLineAt(8, 48);
constexpr int kLineMargin = 4;

constexpr TranslatableText kCheckTitle{N_("Check files")};
// TRANSLATORS: after the counts on the main window's small second line, where the results
// window is offered rather than opened; keep it short.
constexpr TranslatableText kResultsOffer{N_("(click: results)")};
constexpr TranslatableText kResultsOfferTip{N_("Click to see the results.")};
constexpr TranslatableText kVideoFiles{
    N_("AVI, MP4 and MOV files (*.avi *.AVI *.Avi *.mp4 *.MP4 *.m4v *.M4V *.mov *.MOV *.3gp "
       "*.3GP)")};
constexpr TranslatableText kAviFiles{N_("AVI files (*.avi *.AVI *.Avi)")};
constexpr TranslatableText kAllFiles{N_("All files (*)")};

// The help document's language as HelpFilePathForLanguage reads it: the one the texts are in.
QString helpLanguage() {
    return CurrentLanguage() == Language::Japanese ? QStringLiteral("ja") : QStringLiteral("en");
}

// One of the program's images (src/gui/icons) at every size asked for, so the menu stays
// sharp on scaled screens. Drawn from the SVG where Qt SVG exists; the Windows build has none
// and takes PNGs the build rendered from the same SVGs, "<name>-<size>.png".
QIcon programIcon(const char* name, std::initializer_list<int> sizes) {
    QIcon icon;
#ifdef KELMO_RASTER_ICONS
    for (int size : sizes) {
        icon.addFile(QStringLiteral(":/kelmo/icons/%1-%2.png").arg(QLatin1String(name)).arg(size),
                     QSize(size, size));
    }
#else
    QSvgRenderer renderer(QStringLiteral(":/kelmo/icons/%1.svg").arg(QLatin1String(name)));
    for (int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
#endif
    return icon;
}

// A menu item that shows an action: the action's caption and image, and choosing the item
// runs the action.
QAction* linkedItem(QObject* parent, const char* name, QAction* action) {
    auto* item = new QAction(action->icon(), action->text(), parent);
    item->setObjectName(QLatin1String(name));
    QObject::connect(action, &QAction::changed, item, [item, action] {
        item->setText(action->text());
        item->setIcon(action->icon());
        item->setEnabled(action->isEnabled());
    });
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    return item;
}

// Labels size themselves to their text (102 x 12 and 90 x 12 in the window's own face); a
// wider fallback face must not cut the text off.
void placeLabel(QLabel* label, int left, int top) {
    label->move(left, top);
    label->resize(label->sizeHint());
}

}  // namespace

MainWindow::MainWindow(SettingsDialog* settingsDialog, QWidget* parent)
    : QWidget(parent, Qt::Window), settingsDialog_(settingsDialog) {
    if (settingsDialog_ != nullptr) {
        patchSettings_ = std::make_unique<LiveDialogSettings>(*settingsDialog_);
    } else {
        patchSettings_ = std::make_unique<FixedPatchSettings>(settings_schema::DesignDefaults());
    }
    setObjectName(QStringLiteral("FusenForm"));
    setWindowTitle(QStringLiteral("KELMO"));
    // Close button only; no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(115, 96);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setWindowIcon(programIcon("kelmo", {16, 32, 48}));

    // The window's face is a Japanese Windows font; where it is missing, any Japanese-capable
    // sans-serif of the same pixel height keeps the labels in place.
    QFont face;
    // The first family is the font's Japanese name, "MS PGothic" in full-width letters.
    face.setFamilies({QStringLiteral("\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"),
                      QStringLiteral("MS PGothic"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"),
                      QStringLiteral("TakaoPGothic")});
    face.setStyleHint(QFont::SansSerif);
    face.setPixelSize(12);
    setFont(face);

    createParts();
    // Boxes about this window stand beside it, as the settings dialog does.
    setBoxOwner(this);
    if (settingsDialog_ != nullptr) {
        settingsDialog_->besideWindow = this;
    }
    try {
        restoreState();
    } catch (...) {
        // As for any creation handler: the failure is shown and the window is still made.
        handleCurrentException();
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::createParts() {
    windowStateIni = new WindowStateIni(this);
    ConfigureProgramWindowIni(*windowStateIni);

    dropTarget = new FileDropTarget(this);
    dropTarget->setTarget(HookTarget::Window);
    dropTarget->setAcceptDrop(true);
    connect(dropTarget, &FileDropTarget::filesDropped, this,
            [this](const QList<QByteArray>& files) {
                std::vector<std::string> paths;
                paths.reserve(static_cast<std::size_t>(files.size()));
                for (const QByteArray& file : files) {
                    paths.push_back(file.toStdString());
                }
                patchFiles(paths);
            });
    connect(dropTarget, &FileDropTarget::dragHovering, this, &MainWindow::showDragHover);

    batchRunner = new BatchRunner(*patchSettings_, this);
    connect(batchRunner, &BatchRunner::progress, this, &MainWindow::showProgress);
    connect(batchRunner, &BatchRunner::waitingForAnotherRun, this, &MainWindow::showWaiting);
    connect(batchRunner, &BatchRunner::batchFinished, this, &MainWindow::showBatchEnd);
    undoWatch = new UndoCandidateWatch(this);
    connect(batchRunner, &BatchRunner::batchFinished, undoWatch, &UndoCandidateWatch::refresh);
    connect(undoWatch, &UndoCandidateWatch::changed, this, &MainWindow::updateUndoItem);
    runningPoll_ = new QTimer(this);
    runningPoll_->setInterval(500);
    connect(runningPoll_, &QTimer::timeout, this, &MainWindow::updateUndoItem);
    connect(batchRunner, &BatchRunner::undoNotDone, this,
            [](MessageKind kind, const QString& message, const QString& detail) {
                showMessage(kind, message, detail);
            });

    const auto menuIcon = [](const char* image) { return programIcon(image, {16, 32}); };
    icons = {
        .exit = menuIcon("exit"),
        .about = menuIcon("about"),
        .site = menuIcon("web"),
        .help = menuIcon("help"),
        .options = menuIcon("options"),
        .undo = menuIcon("undo"),
        .check = menuIcon("check"),
        .results = menuIcon("results"),
    };

    auto makeAction = [this](const char* name, const QString& caption, const QIcon& icon,
                             std::function<void()> handler) {
        auto* action = new QAction(icon, caption, this);
        action->setObjectName(QLatin1String(name));
        action->setIconVisibleInMenu(true);
        connect(action, &QAction::triggered, this, std::move(handler));
        return action;
    };
    exitAction = makeAction("AppExit", QString::fromUtf8(Tr("E&xit KELMO")), icons.exit,
                            [this] { close(); });
    aboutAction =
        makeAction("AppVer", QString::fromUtf8(Tr("&About")), icons.about, [this] { showAbout(); });
    // TRANSLATORS: the menu item that opens the maker's web site.
    siteAction = makeAction("GoMySite", QString::fromUtf8(Tr("Brindlecraft &web site")), icons.site,
                            [this] { openSite(); });
    helpAction =
        makeAction("AppHelp", QString::fromUtf8(Tr("&Help")), icons.help, [this] { showHelp(); });

    popupMenu = new QMenu(this);
    popupMenu->setObjectName(QStringLiteral("PopupMenu"));
    optionsItem = makeAction("O1", QString::fromUtf8(Tr("&Options...")), icons.options,
                             [this] { showSettings(); });
    auto* separator1 = new QAction(this);
    separator1->setObjectName(QStringLiteral("N1"));
    separator1->setSeparator(true);
    helpItem = makeAction("H1", QString::fromUtf8(Tr("&Help")), icons.help, [this] { showHelp(); });
    siteItem = linkedItem(this, "BrindlecraftW1", siteAction);
    aboutItem = linkedItem(this, "A1", aboutAction);
    auto* separator2 = new QAction(this);
    separator2->setObjectName(QStringLiteral("N2"));
    separator2->setSeparator(true);
    undoItem = makeAction("U1", QString::fromUtf8(Tr("&Undo")), icons.undo, [this] {
        try {
            undoLastChange();
        } catch (...) {
            handleCurrentException();
        }
    });
    exitItem = linkedItem(this, "KELMOX1", exitAction);
    checkFilesItem =
        makeAction("CheckFiles1", QString::fromUtf8(Tr("&Check files...")), icons.check, [this] {
            const std::vector<std::string> files = chooseFilesToCheck();
            if (!files.empty()) {
                checkFiles(files);
            }
        });
    resultsItem = makeAction("Results1", QString::fromUtf8(Tr("&Results...")), icons.results,
                             [this] { showResults(); });
    popupMenu->addActions({optionsItem, separator1, helpItem, siteItem, aboutItem, separator2,
                           checkFilesItem, resultsItem, undoItem, exitItem});
    // Offered only while the journal holds a change to undo, naming it. The batch was read
    // before; a journal changed since is read again, and the item follows when that ends.
    connect(popupMenu, &QMenu::aboutToShow, this, [this] {
        undoWatch->refreshIfChanged();
        updateUndoItem();
    });
    connect(popupMenu, &QMenu::aboutToHide, runningPoll_, &QTimer::stop);
    setSiteAddress(siteAddress_);

    // The window has nothing that takes the keyboard, so its keys are the window's own: the
    // menu comes with Shift+F10 as with the Menu key, and the help with F1.
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this), &QShortcut::activated, this,
            &MainWindow::openMenuFromKeyboard);
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &MainWindow::showHelp);

    dropLabel = new QLabel(QStringLiteral("Drop AVI-File Here."), this);
    dropLabel->setObjectName(QStringLiteral("Label1"));
    placeLabel(dropLabel, 8, 16);
    hintLabel = new QLabel(this);
    hintLabel->setObjectName(QStringLiteral("Label2"));
    // Results name files and codes read from them: plain text, never rich text.
    hintLabel->setTextFormat(Qt::PlainText);
    hintLabel->setWordWrap(true);
    hintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hintLabel->move(kLineAt);
    showLine({kHintText});

    dropTarget->loaded();
}

void MainWindow::restoreState() {
    move(0, 0);
    windowStateIni->load();
    const QString executable = QCoreApplication::applicationFilePath();
    helpFile = HelpFilePathForLanguage(executable, InstalledDocDir(executable), helpLanguage());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Files already handed over are patched before the program ends; none is left behind.
    batchRunner->finishAll();
    if (resultsWindow != nullptr) {
        resultsWindow->close();
    }
    try {
        windowStateIni->save();
    } catch (...) {
        // The save has said "Can not save to IniFile"; show the failure itself too, then close
        // all the same: the position is simply not saved, and a read-only settings file must
        // not make the window impossible to close.
        handleCurrentException();
    }
    event->accept();
}

void MainWindow::dragWindow(Qt::MouseButtons buttons, QPoint at) {
    if (!buttons.testFlag(Qt::LeftButton)) {
        return;
    }
    if (startSystemMove()) {
        return;
    }
    // The window system will not move us: follow the mouse until the button is released,
    // keeping the grabbed point under it.
    followingMouse_ = true;
    grabOffset_ = mapToGlobal(at) - pos();
}

bool MainWindow::startSystemMove() {
    QWindow* window = windowHandle();
    return window != nullptr && window->startSystemMove();
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // A press on a label reaches the window too; only the bare background starts a drag.
    const QPoint at = event->position().toPoint();
    pressedOnBackground_ = event->button() == Qt::LeftButton && childAt(at) == nullptr;
    pressedOnOffer_ =
        resultsOffered_ && event->button() == Qt::LeftButton && childAt(at) == hintLabel;
    followingMouse_ = false;
    QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (followingMouse_) {
        if (event->buttons().testFlag(Qt::LeftButton)) {
            move(event->globalPosition().toPoint() - grabOffset_);
        } else {
            followingMouse_ = false;
        }
        return;
    }
    if (pressedOnBackground_) {
        // The drag starts with the first movement, not with the press.
        pressedOnBackground_ = false;
        dragWindow(event->buttons(), event->position().toPoint());
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    const bool clickedOffer = pressedOnOffer_ && event->button() == Qt::LeftButton &&
                              childAt(event->position().toPoint()) == hintLabel;
    pressedOnBackground_ = false;
    pressedOnOffer_ = false;
    followingMouse_ = false;
    if (clickedOffer) {
        showResults();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    popupMenu->popup(event->globalPos());
    event->accept();
}

void MainWindow::openMenuFromKeyboard() {
    popupMenu->popup(mapToGlobal(rect().center()));
}

void MainWindow::showDragHover(bool hovering) {
    setBackgroundRole(hovering ? QPalette::Highlight : QPalette::Button);
    const QPalette::ColorRole text = hovering ? QPalette::HighlightedText : QPalette::ButtonText;
    dropLabel->setForegroundRole(text);
    hintLabel->setForegroundRole(text);
}

void MainWindow::setSiteAddress(const QString& address) {
    siteAddress_ = address;
    const bool offered = !address.isEmpty();
    siteAction->setVisible(offered);
    siteAction->setEnabled(offered);
    siteItem->setVisible(offered);
}

QString MainWindow::aboutText() const {
    const std::string executable = PathBytes(QCoreApplication::applicationFilePath());
    QString text = AboutNotice + QStringLiteral("\n\n") +
                   QString::fromStdString(GetVersionInfoText(executable, 2));
#ifdef _WIN32
    // The Windows build ships Qt and the mingw-w64 runtime beside the program, with their
    // licences (packaging/windows/THIRD-PARTY.txt).
    text += QStringLiteral("\n\n") +
            QString::fromUtf8(Tr("Licences: see THIRD-PARTY.txt beside the program."));
#endif
    return text;
}

void MainWindow::showAbout() {
    showMessage(MessageKind::Information, aboutText());
}

bool MainWindow::openWithDesktop(const QString& target) {
    if (target.isEmpty()) {
        return false;
    }
    const bool address = target.contains(QStringLiteral("://"));
    // The desktop's opener is started and left to it; a file type it has no program for
    // would fail there without a word, so that much is asked first.
    if (!address && DesktopProgramFor(target) == DesktopProgram::None) {
        return false;
    }
#ifndef _WIN32
    // QDesktopServices starts xdg-open and forgets it: an xdg-open that finds no browser (or
    // no viewer) then fails without a word. Started here, its exit status is seen, and only
    // a failure is reported; xdg-open that is not there is left to Qt's own fallbacks.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        auto* process = new QProcess(this);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        connect(process, &QProcess::finished, this,
                [this, process, target](int exitCode, QProcess::ExitStatus status) {
                    process->deleteLater();
                    if (status != QProcess::NormalExit || exitCode != 0) {
                        desktopOpenFailed(target);
                    }
                });
        process->start(opener, {address ? target : QUrl::fromLocalFile(target).toString()});
        if (process->waitForStarted()) {
            return true;
        }
        delete process;
        return false;
    }
#endif
    // As with the shell's open command, what the handler makes of it is the desktop's
    // business; only a handler that could not be started at all comes back here.
    return QDesktopServices::openUrl(address ? QUrl(target) : QUrl::fromLocalFile(target));
}

void MainWindow::desktopOpenFailed(const QString& target) {
    if (target == siteAddress_) {
        showMessage(MessageKind::Error,
                    QString::fromUtf8(Tr("No web browser was found to open the web site. Open "
                                         "the address in a browser yourself.")),
                    target);
        return;
    }
    // Windows has no manual pages; the help PDF opens in any web browser there.
    const bool windows = UserSystemConventions() == SystemConventions::Windows;
    showMessage(MessageKind::Error,
                QString::fromUtf8(windows ? Tr("No program that opens PDF files was found, so "
                                               "the help file cannot be shown. Install a PDF "
                                               "viewer, or open the file in a web browser.")
                                          : Tr("No program that opens PDF files was found, so "
                                               "the help file cannot be shown. Install a PDF "
                                               "viewer, or read the manual page: man kelmo")),
                QDir::toNativeSeparators(target));
}

void MainWindow::showHelp() {
    // The desktop's handler says nothing about a missing file, and nothing at all shows when
    // there is no viewer: the user would wait for a help window that never comes.
    if (!QFileInfo(helpFile).isFile()) {
        showMessage(MessageKind::Error, QString::fromUtf8(Tr("Could not open the help file.")),
                    QDir::toNativeSeparators(helpFile));
        return;
    }
    if (!openWithDesktop(helpFile)) {
        desktopOpenFailed(helpFile);
    }
}

void MainWindow::openSite() {
    if (!siteAddress_.isEmpty() && !openWithDesktop(siteAddress_)) {
        desktopOpenFailed(siteAddress_);
    }
}

void MainWindow::bringToFront(const QString& activationToken) {
    // Un-minimised first: a window manager may refuse to activate an iconic window, and
    // raising one changes nothing the user sees.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    // Qt's Wayland client hands the compositor the token it finds here at the next
    // activation request, and then forgets it. A compositor without xdg-activation
    // ignores the request, and isInFront tells.
    if (!activationToken.isEmpty() && !platformPlacesWindows()) {
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    }
    // Where the window manager allows it; some keep the focus where the user is and mark
    // the window as asking for attention instead.
    activateWindow();
}

bool MainWindow::platformPlacesWindows() const {
    return PlatformPlacesWindows();
}

bool MainWindow::isInFront() const {
    if (!platformPlacesWindows()) {
        return isActiveWindow();
    }
    const QWindow* window = windowHandle();
    return isVisible() && !isMinimized() && window != nullptr && window->isExposed();
}

void MainWindow::showSettings() {
    if (settingsDialog_ == nullptr) {
        return;
    }
    // Non-blocking; a dialog already visible only comes to the front, keeping its fields.
    if (settingsDialog_->isHidden()) {
        settingsDialog_->show();
    }
    settingsDialog_->raise();
    settingsDialog_->activateWindow();
}

void MainWindow::patchFiles(const std::vector<std::string>& files) {
    batchRunner->enqueue(files);
}

void MainWindow::checkFiles(const std::vector<std::string>& files) {
    batchRunner->enqueue(files, PatchMode::DryRun);
}

std::vector<std::string> MainWindow::chooseFilesToCheck() {
    const QString filters = QString::fromUtf8(kVideoFiles.c_str()) + QStringLiteral(";;") +
                            QString::fromUtf8(kAviFiles.c_str()) + QStringLiteral(";;") +
                            QString::fromUtf8(kAllFiles.c_str());
    const QStringList chosen = FileAndFolderDialog::pick(
        this, QString::fromUtf8(kCheckTitle.c_str()), checkFolder_, filters);
    std::vector<std::string> files;
    for (const QString& file : chosen) {
        files.push_back(PathBytes(file));
    }
    if (!chosen.isEmpty()) {
        checkFolder_ = QFileInfo(chosen.front()).absolutePath();
    }
    return files;
}

void MainWindow::showProgress(int done, int total, qint64 elapsedMs) {
    // A batch that is over in a moment shows only its result.
    if (elapsedMs >= kProgressDelayMs) {
        showLine({QStringLiteral("%1 / %2").arg(done).arg(total)});
    }
}

void MainWindow::showWaiting() {
    const QString whole = QString::fromUtf8(Tr("Waiting for another KELMO run to finish"));
    showLine({whole, QString::fromUtf8(Tr("Waiting..."))}, whole);
}

void MainWindow::showLine(const QStringList& texts, const QString& toolTip) {
    const QSize box(width() - kLineAt.x() - kLineMargin, height() - kLineAt.y() - kLineMargin);
    const QFontMetrics metrics = hintLabel->fontMetrics();
    const QString shown = FirstFitting(texts, metrics, box);
    hintLabel->setText(shown);
    hintLabel->setToolTip(toolTip);
    // As large as its text, so that the bare background around it still moves the window.
    hintLabel->resize(
        metrics.boundingRect(QRect(QPoint(0, 0), box), kResultLineFlags, shown).size());
}

void MainWindow::showBatchEnd(const BatchReport& report, int fileCount) {
    // The result stays on the second line until the next batch shows its own.
    const QStringList texts = ResultLineTexts(report);
    showLine(texts, texts.value(0));
    const bool check = report.kind == ReportKind::Check;
    const bool oneFile = fileCount == 1 && report.rows.size() == 1 && !check;
    results()->setReport(report);
    offerResults(false);
    if (check) {
        // Asked for: it comes to the front with the keyboard.
        showResults();
    } else if (oneFile) {
        // One file is reported by its own box, as a drop of one file always has been.
        ShowAsMessageBoxes(report.rows.front());
    } else if (report.hasProblems()) {
        if (platformPlacesWindows() || resultsWindow->isVisible()) {
            // Beside the window, without taking the keyboard: the next drop goes where it did.
            resultsWindow->showBeside(*this, false);
        } else {
            // The compositor would put the window where it likes, over this one as often as
            // not, and the next drop would have nowhere to go: the line offers it instead.
            QStringList offered;
            for (const QString& text : texts) {
                offered << text + u' ' + QString::fromUtf8(kResultsOffer.c_str());
            }
            showLine(offered + texts,
                     texts.value(0) + u'\n' + QString::fromUtf8(kResultsOfferTip.c_str()));
            offerResults(true);
        }
    }
}

void MainWindow::offerResults(bool offered) {
    resultsOffered_ = offered;
    QFont font = hintLabel->font();
    font.setUnderline(offered);
    hintLabel->setFont(font);
    if (offered) {
        hintLabel->setCursor(Qt::PointingHandCursor);
        hintLabel->setForegroundRole(QPalette::Link);
    } else {
        hintLabel->unsetCursor();
        hintLabel->setForegroundRole(QPalette::NoRole);
    }
}

void MainWindow::showResults() {
    offerResults(false);
    results()->showBeside(*this, true);
}

ResultsWindow* MainWindow::results() {
    if (resultsWindow == nullptr) {
        resultsWindow = new ResultsWindow(this);
        connect(resultsWindow, &ResultsWindow::patchRequested, this, &MainWindow::patchFiles);
        connect(resultsWindow, &ResultsWindow::setCodesRequested, this,
                [this](const std::vector<std::string>& files) {
                    if (const std::optional<ChosenCodes> codes =
                            askForChosenCodes(static_cast<int>(files.size()))) {
                        setCodes(files, *codes);
                    }
                });
    }
    return resultsWindow;
}

std::optional<ChosenCodes> MainWindow::askForChosenCodes(int fileCount) {
    ChosenCodesDialog dialog(fileCount, resultsWindow);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.codes();
}

void MainWindow::setCodes(const std::vector<std::string>& files, const ChosenCodes& codes) {
    batchRunner->enqueue(files, PatchMode::Write, codes);
}

bool MainWindow::canUndo() const {
    return !batchRunner->busy() && undoWatch->candidate().batch.has_value();
}

void MainWindow::updateUndoItem() {
    const auto unavailable = [this](UndoUnavailable reason) {
        undoItem->setText(UndoItemText(reason));
        undoItem->setEnabled(false);
    };
    if (batchRunner->busy()) {
        unavailable(UndoUnavailable::BatchRunning);
        return;
    }
    // Another run's batch (kelmo-cli, another window) is not all in the journal yet: its
    // count would be a part of its files, and an undo would be refused.
    if (Journal(Journal::DefaultPath()).batchRunning()) {
        unavailable(UndoUnavailable::BatchRunning);
        runningPoll_->start();
        return;
    }
    if (runningPoll_->isActive()) {
        runningPoll_->stop();
        undoWatch->refreshIfChanged();  // the batch's last records
    }
    const UndoCandidateWatch::Candidate& candidate = undoWatch->candidate();
    if (!candidate.batch) {
        unavailable(candidate.readable ? UndoUnavailable::NothingToUndo
                                       : UndoUnavailable::JournalUnreadable);
        return;
    }
    undoItem->setText(UndoItemText(*candidate.batch, QDateTime::currentDateTime()));
    undoItem->setEnabled(true);
}

void MainWindow::undoLastChange() {
    // The item is enabled as the menu opens; a drop forwarded by a second start may have
    // begun since, and its batch is not the user's to undo yet.
    if (batchRunner->busy()) {
        return;
    }
    // Run as a drop is, a group of files per slice, with its progress on the second line and
    // its end reported as a drop's: one file's boxes, or the results window for several.
    batchRunner->enqueueUndo();
}

}  // namespace kelmo
