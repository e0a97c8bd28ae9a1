/*
 * Tests drive a real main window through its public members and synthetic events, then check what
 * it stored, opened, patched or reported. `TestForm` replaces the window's two virtual calls to
 * the outside, so a test sees the requests without a window manager or desktop answering them.
 * Settings go to a temporary config folder that must be in place before a form is built, because a
 * form restores its position while it is constructed. Tests that need the global options dialog
 * create it first, and it is deleted after each test.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/BIOS.h"
#include "app/uDropForm.h"
#include "hooks/DROPDST.h"
#include "settings/AutoIni.h"
#include "settings/uSetupForm.h"
#include "support/AviFixtures.h"
#include "support/RecordingMessageBoxes.h"

namespace {

// Records what the window hands to the window system and the desktop instead of doing it.
class TestForm : public TFusenForm {
public:
    int systemMoves = 0;
    // When true, `startSystemMove` reports failure, which sends the window down its own
    // mouse-following path.
    bool refuseSystemMove = false;
    QStringList opened;

protected:
    bool startSystemMove() override {
        // Counted before the answer is given, so a refused attempt counts as well.
        ++systemMoves;
        return !refuseSystemMove;
    }
    void openWithDesktop(const QString& target) override { opened << target; }
};

// Delivers one event synchronously, straight to `to`. There is no hit test: a point lying on a
// child still reaches `to`, so the receiver has to find out for itself what is under the point.
// `button` is the one that changed (`Qt::NoButton` for a movement), `buttons` those held
// afterwards.
void sendMouse(QWidget* to, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, to->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

std::filesystem::path toPath(const QString& s) {
    return std::filesystem::path(s.toStdString());
}

}  // namespace

class FusenFormTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function. A new folder each time keeps a position saved
    // by one test from becoming the start position of the next.
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
    }
    // Runs even when a failed check has returned early from the test, which a delete at the end of
    // the test body would not. Resetting the pointer lets the next test start without a dialog;
    // deleting nullptr does nothing.
    void cleanup() {
        delete SetupForm;
        SetupForm = nullptr;
    }

    void firstStartIsAtTheTopLeftCorner() {
        TestForm form;
        QCOMPARE(form.pos(), QPoint(0, 0));
        QCOMPARE(form.objectName(), QStringLiteral("FusenForm"));
        QCOMPARE(form.windowTitle(), QStringLiteral("KELMO"));
        QCOMPARE(form.size(), QSize(115, 96));
        // The folder comes from the running executable, so the build may stand anywhere, but the
        // file name is fixed here.
        QCOMPARE(form.HelpFile, QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() +
                                    QStringLiteral("/app_window_test.pdf"));
    }

    void closeStoresThePositionAndTheNextStartRestoresIt() {
        {
            TestForm form;
            form.show();
            form.move(40, 30);
            QVERIFY(form.close());
        }
        // The temporary form only supplies the path and is gone when this declaration ends.
        // QSettings reads the file independently of the program's own INI code.
        QSettings ini(TestForm().AutoIni->iniPath(), QSettings::IniFormat);
        const QString section = QString::fromStdString(kelmo::GetLogonUserName());
        // The key is the window's object name followed by "Left" or "Top". Different values for x
        // and y would reveal a swap.
        QCOMPARE(ini.value(section + "/FusenFormLeft").toInt(), 40);
        QCOMPARE(ini.value(section + "/FusenFormTop").toInt(), 30);
        TestForm again;
        QCOMPARE(again.pos(), QPoint(40, 30));
    }

    // A read-only INI file must not make the program impossible to close.
    void closeGoesThroughWhenSavingFails() {
        RecordingMessageBoxes boxes;
        TestForm form;
        // A folder where the file should be cannot be written, not even by root.
        QVERIFY(QDir().mkpath(form.AutoIni->iniPath()));
        form.show();
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        // The failed save shows the first box and rethrows; the second belongs to the error as it
        // reaches the closing window.
        QCOMPARE(boxes.shown.size(), size_t(2));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Can not save to IniFile"));
        QCOMPARE(boxes.shown[1].kind, kelmo::MessageKind::Application);
    }

    void dropPatchesTheAviFilesInOrderWithTheDialogsLiveSettings() {
        SetupForm = new TSetupForm();
        TestForm form;
        QTemporaryDir dir;
        const auto a = toPath(dir.filePath("a.avi"));
        const auto b = toPath(dir.filePath("b.txt"));
        const auto c = toPath(dir.filePath("C.AVI"));
        const auto d = toPath(dir.filePath("d.avi"));
        // `b.txt` gets the same bytes as `a.avi`, so only its extension can keep it from being
        // patched; `C.AVI` checks that upper case is accepted.
        fixtures::makeFfmpegAvi(a, "XVID");
        std::filesystem::copy_file(a, b);
        std::filesystem::copy_file(a, c);
        fixtures::writeFile(d, fixtures::aviHeader("H264"));

        // Changed in the dialog, not confirmed: the drop uses it all the same.
        auto* usedCode1 = SetupForm->findChild<QComboBox*>(QStringLiteral("UsedCode1"));
        QVERIFY(usedCode1 != nullptr);
        usedCode1->setCurrentIndex(usedCode1->findText(QStringLiteral("DX50")));

        RecordingMessageBoxes boxes;
        const QString dPath = QString::fromStdString(d.string());
        // The handler is called directly, without a real drag. `d.avi` comes before `C.AVI`, so a
        // patched `C.AVI` proves that the failure did not end the loop.
        form.DropDstFileDrop(
            form.DropDst,
            {QString::fromStdString(a.string()), QString::fromStdString(b.string()), dPath,
             QString::fromStdString(c.string())},
            10, 10);
        for (const auto& patched : {a, c}) {
            const auto bytes = fixtures::readFile(patched);
            QCOMPARE(fixtures::fourAt(bytes, 112), std::string("XVID"));
            QCOMPARE(fixtures::fourAt(bytes, 188), std::string("DX50"));
        }
        // As a copy of `a`, this file also shows what offset 188 held before the drop: XVID, which
        // became DX50 in the patched files.
        QCOMPARE(fixtures::fourAt(fixtures::readFile(b), 188), std::string("XVID"));
        // The unrecognised file in the middle was reported with its path, and did not stop
        // the drop.
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].kind, kelmo::MessageKind::Warning);
        QCOMPARE(boxes.shown[0].detail, dPath);
    }

    void optionsTwiceGivesOneDialogWithoutReloading() {
        SetupForm = new TSetupForm();
        TestForm form;
        // `trigger()` must return while the dialog is still open; a dialog run in its own event
        // loop would block the test here.
        form.O1->trigger();
        QVERIFY(SetupForm->isVisible());
        auto* descCode2 = SetupForm->findChild<QComboBox*>(QStringLiteral("DescCode2"));
        QVERIFY(descCode2 != nullptr);
        descCode2->setCurrentIndex(1);
        form.O1->trigger();
        QVERIFY(SetupForm->isVisible());
        QCOMPARE(descCode2->currentIndex(), 1);  // the edit in progress is kept
        int dialogs = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Hidden windows are in the list too, so a second dialog that was created but not
            // shown would be counted.
            dialogs += dynamic_cast<TSetupForm*>(w) != nullptr;
        }
        QCOMPARE(dialogs, 1);
    }

    void aboutShowsTheNoticeAndTheFileVersion() {
        RecordingMessageBoxes boxes;
        TestForm form;
        form.A1->trigger();
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].kind, kelmo::MessageKind::Information);
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("情報"));
        // The version is written out, so a change of the program's version has to be made here as
        // well.
        QCOMPARE(boxes.shown[0].text, AboutNotice + QStringLiteral("\n\nFileVersion : 1.0.3.6"));
    }

    void menuItemsCaptionsAndImages() {
        TestForm form;
        const QList<QAction*> items = form.PopupMenu->actions();
        const struct {
            const char* name;
            const char* caption;  // empty for a separator
        } expected[] = {
            {"O1", "環境オプション(&O)..."}, {"N1", ""},
            {"H1", "ヘルプ表示(&H)"},        {"BrindlecraftW1", "Brindlecraft(&W)"},
            {"A1", "バージョン情報(&A)"},    {"N2", ""},
            {"KELMOX1", "KELMO終了(&X)"},
        };
        // A mismatch returns from the test here, which keeps the loop from indexing past
        // `expected`.
        QCOMPARE(items.size(), qsizetype(std::size(expected)));
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i]->objectName(), QString::fromUtf8(expected[i].name));
            // `text()` keeps the `&` mnemonic markers, so they are part of the comparison. They do
            // not count as shortcuts, which must be empty below.
            QCOMPARE(items[i]->text(), QString::fromUtf8(expected[i].caption));
            QCOMPARE(items[i]->isSeparator(), expected[i].caption[0] == '\0');
            QCOMPARE(items[i]->icon().isNull(), items[i]->isSeparator());
            QVERIFY(items[i]->shortcut().isEmpty());
        }
        form.H1->trigger();
        form.BrindlecraftW1->trigger();
        QCOMPARE(form.opened, QStringList({form.HelpFile, SiteAddress}));
    }

    void rightClickOnALabelOpensTheMenu() {
        TestForm form;
        form.show();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                form.Label2->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(form.Label2, &event);
        // Visible straight after `sendEvent` means the menu is opened without waiting for a
        // choice.
        QVERIFY(form.PopupMenu->isVisible());
        form.PopupMenu->hide();
    }

    void dragStartsOnlyFromTheBareBackgroundWithTheLeftButton() {
        TestForm form;
        form.show();
        // On a label: the label takes the movement, the window does not move.
        const QPoint onLabel = form.Label1->geometry().center();
        sendMouse(&form, QEvent::MouseButtonPress, onLabel, Qt::LeftButton, Qt::LeftButton);
        sendMouse(&form, QEvent::MouseMove, onLabel + QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
        sendMouse(&form, QEvent::MouseButtonRelease, onLabel, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(form.systemMoves, 0);
        // Right button on the background: nothing.
        sendMouse(&form, QEvent::MouseButtonPress, QPoint(4, 80), Qt::RightButton, Qt::RightButton);
        sendMouse(&form, QEvent::MouseMove, QPoint(9, 85), Qt::NoButton, Qt::RightButton);
        sendMouse(&form, QEvent::MouseButtonRelease, QPoint(9, 85), Qt::RightButton, Qt::NoButton);
        QCOMPARE(form.systemMoves, 0);
        // Left button on the background: the move starts at the first movement, once.
        sendMouse(&form, QEvent::MouseButtonPress, QPoint(4, 80), Qt::LeftButton, Qt::LeftButton);
        // A press alone must not start a move, or a plain click would hand the mouse to the window
        // system.
        QCOMPARE(form.systemMoves, 0);
        sendMouse(&form, QEvent::MouseMove, QPoint(6, 81), Qt::NoButton, Qt::LeftButton);
        sendMouse(&form, QEvent::MouseMove, QPoint(8, 82), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(form.systemMoves, 1);
    }

    void whereTheWindowSystemRefusesTheWindowFollowsTheMouse() {
        TestForm form;
        form.refuseSystemMove = true;
        form.show();
        const QPoint start = form.pos();
        sendMouse(&form, QEvent::MouseButtonPress, QPoint(4, 80), Qt::LeftButton, Qt::LeftButton);
        // This first movement triggers the refused attempt, and its position becomes the anchor
        // for following the mouse.
        sendMouse(&form, QEvent::MouseMove, QPoint(5, 80), Qt::NoButton, Qt::LeftButton);
        // The local position is deliberately out of step with the global one, so only global
        // coordinates give the right result. With the window at (0, 0) the anchor is (5, 80) and
        // this point (35, 100), a shift of (30, 20). Measuring from the press at (4, 80) would not
        // give that.
        QMouseEvent move(QEvent::MouseMove, QPointF(0, 0),
                         form.mapToGlobal(QPoint(5, 80)) + QPoint(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &move);
        QCOMPARE(form.pos(), start + QPoint(30, 20));
        sendMouse(&form, QEvent::MouseButtonRelease, QPoint(5, 80), Qt::LeftButton, Qt::NoButton);
    }

private:
    // A member, so that the folder outlives `init`; the next `init` replaces it and thereby
    // deletes the old folder.
    std::unique_ptr<QTemporaryDir> config_;
};

// Supplies `main` with a QApplication, which widgets need before they are built. The moc include
// has to follow the class because its `Q_OBJECT` stands in a source file.
QTEST_MAIN(FusenFormTest)
#include "FusenFormTest.moc"
