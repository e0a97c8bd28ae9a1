#pragma once

#include <QIcon>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/patch/Patcher.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;

namespace kelmo {

class BatchRunner;
class FileDropTarget;
class PatchSettings;
class ResultsWindow;
struct BatchReport;
class WindowStateIni;
class SettingsDialog;
class UndoCandidateWatch;

// The notice at the head of the About text, naming the maker.
extern const QString AboutNotice;
// The maker's web site, fixed at build time (CMake cache setting KELMO_SITE_ADDRESS); empty
// when the build names none, and then the window offers no web-site item.
extern const QString SiteAddress;

// The main window: a small fixed-size window that takes dropped AVI files and hands them to
// the patcher, with a pop-up menu for the settings dialog, help, web site, About, checking
// files, the results window, undo and exit. Its second line tells the result of each batch.
// Its position is kept per user in the settings file.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    // `settingsDialog` (not owned) holds the patch settings and is shown by the options
    // item; without one, drops patch with the design values.
    explicit MainWindow(SettingsDialog* settingsDialog = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Parts. The object names ("FusenForm", "Label1", "O1", ...) are settings-file keys and
    // test names: the window's name followed by "Top" and "Left" keys its position, a named
    // widget of a stored kind would be a key of its own (labels and menu items are not), and
    // the tests find the parts by name. Renaming one strands stored state or breaks tests.
    WindowStateIni* windowStateIni = nullptr;
    FileDropTarget* dropTarget = nullptr;
    // The images of the actions and menu items.
    struct MenuIcons {
        QIcon exit;
        QIcon about;  // version information
        QIcon site;
        QIcon help;
        QIcon options;
        QIcon undo;
        QIcon check;
        QIcon results;
    };
    MenuIcons icons;
    QMenu* popupMenu = nullptr;
    QAction* exitAction = nullptr;   // "AppExit"
    QAction* aboutAction = nullptr;  // "AppVer"
    QAction* siteAction = nullptr;   // "GoMySite"
    QAction* helpAction = nullptr;   // "AppHelp"
    QAction* optionsItem = nullptr;  // "O1"
    QAction* helpItem = nullptr;     // "H1"
    QAction* siteItem = nullptr;     // "BrindlecraftW1"
    QAction* aboutItem = nullptr;    // "A1"
    QAction* undoItem = nullptr;     // "U1"
    QAction* exitItem = nullptr;     // "KELMOX1"
    QLabel* dropLabel = nullptr;     // "Label1", the first line
    QLabel* hintLabel = nullptr;     // "Label2", the second line

    // The items before the undo item that check files and bring the results window back.
    QAction* checkFilesItem = nullptr;  // "CheckFiles1"
    QAction* resultsItem = nullptr;     // "Results1"
    // The results of the last batch; made with the first batch or the first "Results…".
    ResultsWindow* resultsWindow = nullptr;

    // The help document that the help item opens.
    QString helpFile;

    // The address the web-site item opens (SiteAddress unless changed); the item and its
    // action are offered only while there is one.
    const QString& siteAddress() const { return siteAddress_; }
    void setSiteAddress(const QString& address);

    // Patches, in order, the files of one drop (or Open With, or a second start) that have
    // the .avi extension and those in the folders among them (walked as kelmo-cli -r walks),
    // with the settings dialog's live values; other files are skipped, each with the reason
    // in the batch's report. The paths are bytes as the file system names them. They are one
    // batch, queued behind any batch still running.
    void patchFiles(const std::vector<std::string>& files);
    // The same without writing anything: the results window lists what each file holds and
    // what the settings would write, with a button that then patches them.
    void checkFiles(const std::vector<std::string>& files);
    // Writes `codes` into the first video stream of each of the files, whatever its family,
    // as one batch, journaled and undoable as a drop is.
    void setCodes(const std::vector<std::string>& files, const ChosenCodes& codes);

    BatchRunner* batchRunner = nullptr;
    // The batch the undo item offers, read off the window's thread.
    UndoCandidateWatch* undoWatch = nullptr;

    // Whether the journal held a change that undoLastChange would reverse when last read.
    bool canUndo() const;
    // Sets the undo item, as the menu opens and when the journal has been read again: enabled
    // and naming the batch that undo would reverse (its files, its time, kelmo-cli when that
    // made it), or disabled saying why. Reads no journal: while another run's batch holds the
    // batch lock it says so, and looks again now and then until the batch has ended.
    void updateUndoItem();
    // Reverses the newest batch of changes not yet undone, reporting as a drop does.
    void undoLastChange();

    // The end of a batch: its result on the second line, its rows in the results window,
    // and then one file's boxes, or the results window for several files with problems (and
    // for a check).
    void showBatchEnd(const BatchReport& report, int fileCount);
    // Brings the results window up beside this one, made when needed.
    void showResults();

    // The About box's text.
    QString aboutText() const;

    // Shows the window to the user: un-minimised, raised and, where the window manager
    // allows, active. A second start without files asks for this, with the activation token
    // its desktop gave it (XDG_ACTIVATION_TOKEN), if any: on Wayland only a token lets a
    // window that is not in use come forward.
    void bringToFront(const QString& activationToken = {});
    // Whether the user sees the window now: on Wayland, where a client never learns whether
    // its window is minimised or covered, only when it is the active one; elsewhere when it
    // is shown and not minimised.
    bool isInFront() const;

    // Whether the second line offers the last batch's results (on Wayland, where the results
    // window cannot be kept off the main one, it is not opened unasked): a click on the line
    // opens them.
    bool resultsOffered() const { return resultsOffered_; }

protected:
    // The window system's own move; false where it refuses (then the window follows the
    // mouse itself). Tests override it to see whether a drag started.
    virtual bool startSystemMove();
    // Hands a path or address to the desktop's handler; false when the desktop has none to
    // start, or has no program for the file's type. Where the handler starts and only then
    // finds nothing to open with (xdg-open without a browser), desktopOpenFailed follows
    // later. Tests override it.
    virtual bool openWithDesktop(const QString& target);
    // Tells the user that `target` (the help file or the web site) could not be opened, and
    // what to do instead.
    void desktopOpenFailed(const QString& target);
    // The files the user picks to check, as path bytes; none when cancelled. Tests override it.
    virtual std::vector<std::string> chooseFilesToCheck();
    // The codes the user wants written into `fileCount` files (the results window's "Set
    // codes..."); nothing when cancelled. Tests override it.
    virtual std::optional<ChosenCodes> askForChosenCodes(int fileCount);

    // Whether the window system puts windows where they are asked to go and says where they
    // stand (PlatformPlacesWindows). Tests override it to be Wayland.
    virtual bool platformPlacesWindows() const;

    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void createParts();
    void restoreState();
    void showSettings();
    void showHelp();
    void openSite();
    void showAbout();
    void dragWindow(Qt::MouseButtons buttons, QPoint at);
    // Opens the menu from the keyboard (Shift+F10), where the Menu key would.
    void openMenuFromKeyboard();
    // Marks the window while files are dragged over it, so the user sees it will take them.
    void showDragHover(bool hovering);
    void showProgress(int done, int total, qint64 elapsedMs);
    void showWaiting();
    // Shows on the second line the first of `texts` that fits it, the first in its tooltip.
    void showLine(const QStringList& texts, const QString& toolTip = {});
    ResultsWindow* results();
    void offerResults(bool offered);

    SettingsDialog* settingsDialog_;
    std::unique_ptr<PatchSettings> patchSettings_;
    QString checkFolder_;  // where the last check's files were
    // While the undo item says another run's batch is running: looks again until it ends.
    QTimer* runningPoll_ = nullptr;
    QString siteAddress_ = SiteAddress;
    bool pressedOnBackground_ = false;
    bool followingMouse_ = false;
    bool resultsOffered_ = false;
    bool pressedOnOffer_ = false;
    QPoint grabOffset_;
};

}  // namespace kelmo
