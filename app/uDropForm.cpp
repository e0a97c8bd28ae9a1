#include "uDropForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>
#include <QWindow>
#include <string>
#include <vector>

#include "app/AppPaths.h"
#include "app/BIOS.h"
#include "app/GuiPatchReporter.h"
#include "app/MessageBoxes.h"
#include "hooks/DROPDST.h"
#include "patcher/AviPatcher.h"
#include "settings/AutoIni.h"
#include "settings/SettingItems.h"
#include "settings/uSetupForm.h"

#ifndef KELMO_SITE_ADDRESS
#define KELMO_SITE_ADDRESS "https://brindlecraft.example/kelmo/"
#endif

const QString AboutNotice = QStringLiteral("KELMO  Copyright (C) Brindlecraft. At your own risk!");
const QString SiteAddress = QStringLiteral(KELMO_SITE_ADDRESS);

TFusenForm* FusenForm = nullptr;
TSetupForm* SetupForm = nullptr;

namespace {

// Drawn from the SVG at every size asked for, so the menu stays sharp on scaled screens.
QIcon svgIcon(const QString& resource, std::initializer_list<int> sizes) {
    QSvgRenderer renderer(resource);
    QIcon icon;
    for (int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A menu item that shows an action: the action's caption and image, and choosing the item
// runs the action.
QAction* linkedItem(QObject* owner, const char* name, QAction* action) {
    auto* item = new QAction(action->icon(), action->text(), owner);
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

TFusenForm::TFusenForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FusenForm"));
    setWindowTitle(QStringLiteral("KELMO"));
    // Close button only; no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(115, 96);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setWindowIcon(svgIcon(QStringLiteral(":/kelmo/icons/kelmo.svg"), {16, 32, 48}));

    // The window's face is a Japanese Windows font; where it is missing, any Japanese-capable
    // sans-serif of the same pixel height keeps the labels in place.
    QFont face;
    face.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")});
    face.setStyleHint(QFont::SansSerif);
    face.setPixelSize(12);
    setFont(face);

    createParts();
    try {
        FormCreate(this);
    } catch (...) {
        // As for any creation handler: the failure is shown and the window is still made.
        kelmo::handleCurrentException();
    }
}

TFusenForm::~TFusenForm() = default;

void TFusenForm::createParts() {
    AutoIni = new kelmo::TAutoIni(this);
    kelmo::ConfigureProgramWindowIni(*AutoIni);

    DropDst = new kelmo::TDropDst(this);
    DropDst->setTarget(kelmo::htForm);
    DropDst->setAcceptDrop(true);
    DropDst->setOnFileDrop([this](QObject* Sender, const QStringList& Files, int X, int Y) {
        DropDstFileDrop(Sender, Files, X, Y);
    });

    const char* const images[] = {"exit", "about", "web", "help", "options"};
    for (std::size_t i = 0; i < ImageList.size(); ++i) {
        ImageList[i] =
            svgIcon(QStringLiteral(":/kelmo/icons/%1.svg").arg(QLatin1String(images[i])), {16, 32});
    }

    auto makeAction = [this](const char* name, const QString& caption, int image,
                             void (TFusenForm::*handler)(QObject*)) {
        auto* action = new QAction(ImageList[static_cast<std::size_t>(image)], caption, this);
        action->setObjectName(QLatin1String(name));
        action->setIconVisibleInMenu(true);
        connect(action, &QAction::triggered, this,
                [this, action, handler] { (this->*handler)(action); });
        return action;
    };
    AppExit =
        makeAction("AppExit", QStringLiteral("KELMO終了(&X)"), 0, &TFusenForm::AppExitExecute);
    AppVer =
        makeAction("AppVer", QStringLiteral("バージョン情報(&A)"), 1, &TFusenForm::AppVerExecute);
    GoMySite =
        makeAction("GoMySite", QStringLiteral("Brindlecraft(&W)"), 2, &TFusenForm::GoMySiteExecute);
    AppHelp =
        makeAction("AppHelp", QStringLiteral("ヘルプ表示(&H)"), 3, &TFusenForm::AppHelpExecute);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    O1 = makeAction("O1", QStringLiteral("環境オプション(&O)..."), 4, &TFusenForm::AppSetupExecute);
    N1 = new QAction(this);
    N1->setObjectName(QStringLiteral("N1"));
    N1->setSeparator(true);
    H1 = makeAction("H1", QStringLiteral("ヘルプ表示(&H)"), 3, &TFusenForm::AppHelpExecute);
    BrindlecraftW1 = linkedItem(this, "BrindlecraftW1", GoMySite);
    A1 = linkedItem(this, "A1", AppVer);
    N2 = new QAction(this);
    N2->setObjectName(QStringLiteral("N2"));
    N2->setSeparator(true);
    KELMOX1 = linkedItem(this, "KELMOX1", AppExit);
    PopupMenu->addActions({O1, N1, H1, BrindlecraftW1, A1, N2, KELMOX1});

    Label1 = new QLabel(QStringLiteral("Drop AVI-File Here."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    placeLabel(Label1, 8, 16);
    Label2 = new QLabel(QStringLiteral("Setup:Right Click."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    placeLabel(Label2, 8, 48);

    DropDst->Loaded();
}

void TFusenForm::FormCreate(QObject* /*Sender*/) {
    move(0, 0);
    AutoIni->Section = QString::fromStdString(kelmo::GetLogonUserName());
    AutoIni->LoadIni();
    const QString executable = QCoreApplication::applicationFilePath();
    HelpFile = kelmo::HelpFilePath(executable, kelmo::InstalledDocDir(executable));
}

void TFusenForm::FormCloseQuery(QObject* /*Sender*/, bool& CanClose) {
    try {
        AutoIni->SaveIni();
    } catch (...) {
        // SaveIni has said "Can not save to IniFile"; show the failure itself too, then close
        // all the same: the position is simply not saved.
        kelmo::handleCurrentException();
    }
    CanClose = true;
}

void TFusenForm::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(this, canClose);
    if (canClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TFusenForm::FormMouseMove(QObject* /*Sender*/, Qt::MouseButtons Shift, int X, int Y) {
    if (!Shift.testFlag(Qt::LeftButton)) {
        return;
    }
    if (startSystemMove()) {
        return;
    }
    // The window system will not move us: follow the mouse until the button is released,
    // keeping the grabbed point under it.
    followingMouse_ = true;
    grabOffset_ = mapToGlobal(QPoint(X, Y)) - pos();
}

bool TFusenForm::startSystemMove() {
    QWindow* window = windowHandle();
    return window != nullptr && window->startSystemMove();
}

void TFusenForm::mousePressEvent(QMouseEvent* event) {
    // A press on a label reaches the window too; only the bare background starts a drag.
    const QPoint at = event->position().toPoint();
    pressedOnBackground_ = event->button() == Qt::LeftButton && childAt(at) == nullptr;
    followingMouse_ = false;
    QWidget::mousePressEvent(event);
}

void TFusenForm::mouseMoveEvent(QMouseEvent* event) {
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
        const QPoint at = event->position().toPoint();
        FormMouseMove(this, event->buttons(), at.x(), at.y());
    }
}

void TFusenForm::mouseReleaseEvent(QMouseEvent* event) {
    pressedOnBackground_ = false;
    followingMouse_ = false;
    QWidget::mouseReleaseEvent(event);
}

void TFusenForm::contextMenuEvent(QContextMenuEvent* event) {
    PopupMenu->popup(event->globalPos());
    event->accept();
}

void TFusenForm::AppExitExecute(QObject* /*Sender*/) {
    close();
}

QString TFusenForm::aboutText() const {
    const std::string executable =
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    return AboutNotice + QStringLiteral("\n\n") +
           QString::fromStdString(kelmo::GetVersionInfoText(executable, 2));
}

void TFusenForm::AppVerExecute(QObject* /*Sender*/) {
    kelmo::showMessage(kelmo::MessageKind::Information, aboutText());
}

void TFusenForm::GoMySiteExecute(QObject* /*Sender*/) {
    openWithDesktop(SiteAddress);
}

void TFusenForm::AppHelpExecute(QObject* /*Sender*/) {
    openWithDesktop(HelpFile);
}

void TFusenForm::openWithDesktop(const QString& target) {
    if (target.isEmpty()) {
        return;
    }
    const QUrl url =
        target.contains(QStringLiteral("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
    // As with the shell's open command, what the handler makes of it is the desktop's
    // business; its result is not shown.
    QDesktopServices::openUrl(url);
}

void TFusenForm::AppSetupExecute(QObject* /*Sender*/) {
    if (SetupForm == nullptr) {
        return;
    }
    // Non-blocking; a dialog already visible only comes to the front, keeping its fields.
    if (SetupForm->isHidden()) {
        SetupForm->show();
    }
    SetupForm->raise();
    SetupForm->activateWindow();
}

void TFusenForm::DropDstFileDrop(QObject* /*Sender*/, const QStringList& Files, int /*X*/,
                                 int /*Y*/) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(Files.size()));
    for (const QString& file : Files) {
        paths.push_back(QFile::encodeName(file).toStdString());
    }
    kelmo::GuiPatchReporter reporter;
    if (SetupForm != nullptr) {
        kelmo::DropDstFileDrop(paths, *SetupForm, reporter);
    } else {
        kelmo::DropDstFileDrop(paths, kelmo::setting_items::DesignDefaults(), reporter);
    }
}
