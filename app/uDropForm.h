#pragma once

#include <QIcon>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>

class QAction;
class QLabel;
class QMenu;
class TSetupForm;
namespace kelmo {
class TAutoIni;
class TDropDst;
}  // namespace kelmo

// The notice at the head of the About text, naming the maker.
extern const QString AboutNotice;
// The maker's web site, fixed at build time (CMake cache setting KELMO_SITE_ADDRESS).
extern const QString SiteAddress;

// The main window: a small fixed-size window that takes dropped AVI files and hands them to
// the patcher, with a pop-up menu for the settings dialog, help, web site, About and exit.
// Its position is kept per user in the INI file.
class TFusenForm : public QWidget {
    Q_OBJECT

public:
    explicit TFusenForm(QWidget* parent = nullptr);
    ~TFusenForm() override;

    // Parts, in the order the window declares them.
    kelmo::TAutoIni* AutoIni = nullptr;
    kelmo::TDropDst* DropDst = nullptr;
    std::array<QIcon, 5> ImageList;  // 0 exit, 1 version information, 2 web site, 3 help, 4 options
    QMenu* PopupMenu = nullptr;
    QAction* AppExit = nullptr;
    QAction* AppVer = nullptr;
    QAction* GoMySite = nullptr;
    QAction* O1 = nullptr;
    QAction* N1 = nullptr;
    QAction* H1 = nullptr;
    QAction* BrindlecraftW1 = nullptr;
    QAction* A1 = nullptr;
    QAction* N2 = nullptr;
    QAction* KELMOX1 = nullptr;
    QAction* AppHelp = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    // The help document that AppHelpExecute opens; set by FormCreate.
    QString HelpFile;

    void FormCreate(QObject* Sender);
    // Returns whether the window may close. A failed save of the position is shown and does
    // not keep the window open: otherwise a read-only INI file would make it unclosable.
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void FormMouseMove(QObject* Sender, Qt::MouseButtons Shift, int X, int Y);
    void AppExitExecute(QObject* Sender);
    void AppVerExecute(QObject* Sender);
    void GoMySiteExecute(QObject* Sender);
    void AppHelpExecute(QObject* Sender);
    void AppSetupExecute(QObject* Sender);
    void DropDstFileDrop(QObject* Sender, const QStringList& Files, int X, int Y);

    // The About box's text.
    QString aboutText() const;

protected:
    // The window system's own move; false where it refuses (then the window follows the
    // mouse itself). Tests override it to see whether a drag started.
    virtual bool startSystemMove();
    // Hands a path or address to the desktop's handler. Tests override it.
    virtual void openWithDesktop(const QString& target);

    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void createParts();

    bool pressedOnBackground_ = false;
    bool followingMouse_ = false;
    QPoint grabOffset_;
};

// The two windows of the program, created at start and destroyed at its end.
extern TFusenForm* FusenForm;
extern TSetupForm* SetupForm;
