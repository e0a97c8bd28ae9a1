#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "PrivateUserFolders.h"
#include "core/settings/UserAccount.h"
#include "gui/BatchRunner.h"
#include "gui/MainWindow.h"
#include "gui/SettingsDialog.h"
#include "support/AviFixtures.h"
#include "support/RecordingMessageBoxes.h"
#include "widgets/FileDropTarget.h"
#include "widgets/WindowStateIni.h"

namespace {

// Records what the window hands to the window system and the desktop instead of doing it.
class TestForm : public kelmo::MainWindow {
public:
    using MainWindow::MainWindow;
    int systemMoves = 0;
    bool refuseSystemMove = false;
    bool desktopOpens = true;  // false: the desktop has no handler to start
    QStringList opened;

protected:
    bool startSystemMove() override {
        ++systemMoves;
        return !refuseSystemMove;
    }
    bool openWithDesktop(const QString& target) override {
        opened << target;
        return desktopOpens;
    }
};

void sendMouse(QWidget* to, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, to->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

std::filesystem::path toPath(const QString& s) {
    return std::filesystem::path(s.toStdString());
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        config_.reset();  // the last test's folders go first, putting the variables back
        config_ = std::make_unique<PrivateUserFolders>();
    }
    void firstStartIsAtTheTopLeftCorner() {
        TestForm form;
        QCOMPARE(form.pos(), QPoint(0, 0));
        QCOMPARE(form.objectName(), QStringLiteral("FusenForm"));
        QCOMPARE(form.windowTitle(), QStringLiteral("KELMO"));
        QCOMPARE(form.size(), QSize(115, 96));
        QCOMPARE(form.helpFile, QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() +
                                    QStringLiteral("/main_window_tests.pdf"));
    }

    void closeStoresThePositionAndTheNextStartRestoresIt() {
        {
            TestForm form;
            form.show();
            form.move(40, 30);
            QVERIFY(form.close());
        }
        QSettings ini(TestForm().windowStateIni->iniPath(), QSettings::IniFormat);
        const QString section = QString::fromStdString(kelmo::LogonUserName());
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
        QVERIFY(QDir().mkpath(form.windowStateIni->iniPath()));
        form.show();
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        QCOMPARE(boxes.shown.size(), size_t(2));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Can not save to IniFile"));
        QCOMPARE(boxes.shown[1].kind, kelmo::MessageKind::Application);
        // Both boxes carry the program's title, with no application display name set.
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("KELMO"));
        QCOMPARE(boxes.shown[1].caption, QStringLiteral("KELMO"));
    }

    void dropPatchesTheAviFilesInOrderWithTheDialogsLiveSettings() {
        kelmo::SettingsDialog dialog;
        TestForm form(&dialog);
        QTemporaryDir dir;
        const auto a = toPath(dir.filePath("a.avi"));
        const auto b = toPath(dir.filePath("b.txt"));
        // A name in Latin-1, not UTF-8, as old files have: patched all the same.
        const auto c = toPath(dir.path()) / "C\xe9.AVI";
        const auto d = toPath(dir.filePath("d.avi"));
        fixtures::makeFfmpegAvi(a, "XVID");
        std::filesystem::copy_file(a, b);
        std::filesystem::copy_file(a, c);
        fixtures::writeFile(d, fixtures::aviHeader("H264"));

        // Changed in the dialog, not confirmed: the drop uses it all the same.
        auto* xvidCompression = dialog.findChild<QComboBox*>(QStringLiteral("UsedCode1"));
        QVERIFY(xvidCompression != nullptr);
        xvidCompression->setCurrentIndex(xvidCompression->findText(QStringLiteral("DX50")));

        RecordingMessageBoxes boxes;
        const QString dPath = QString::fromStdString(d.string());
        form.patchFiles({a.string(), b.string(), d.string(), c.string()});
        QTRY_VERIFY(!form.batchRunner->busy());
        for (const auto& patched : {a, c}) {
            const auto bytes = fixtures::readFile(patched);
            QCOMPARE(fixtures::fourAt(bytes, 112), std::string("XVID"));
            QCOMPARE(fixtures::fourAt(bytes, 188), std::string("DX50"));
        }
        QCOMPARE(fixtures::fourAt(fixtures::readFile(b), 188), std::string("XVID"));
        // Several files: no box stops the drop; the unrecognised file in the middle is in the
        // one report at the end, with its path, and the others are counted.
        QVERIFY(boxes.shown.empty());
        QCOMPARE(boxes.reports.size(), size_t(1));
        const kelmo::BatchReport& report = boxes.reports[0];
        QCOMPARE(report.lines.size(), qsizetype(1));
        QCOMPARE(report.lines[0].kind, kelmo::BatchLineKind::Warning);
        QCOMPARE(report.lines[0].path, dPath);
        QCOMPARE(report.lines[0].detail, dPath);
        QCOMPARE(report.counts.patched, 2);
        QCOMPARE(report.counts.skipped, 1);
        QCOMPARE(report.counts.refused, 1);
    }

    // One file is reported as it always was, by its own box; several files without problems
    // show only a short result on the window's second line.
    void oneFileGetsItsBoxAndAQuietBatchOnlyAResult() {
        TestForm form;
        QTemporaryDir dir;
        const auto bad = toPath(dir.filePath("bad.avi"));
        fixtures::writeFile(bad, fixtures::aviHeader("H264"));
        RecordingMessageBoxes boxes;
        form.patchFiles({bad.string()});
        QTRY_VERIFY(!form.batchRunner->busy());
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].kind, kelmo::MessageKind::Warning);
        QVERIFY(boxes.reports.empty());

        std::vector<std::string> good;
        for (const char* name : {"1.avi", "2.avi", "3.avi"}) {
            const auto path = toPath(dir.filePath(name));
            fixtures::writeFile(path, fixtures::aviHeader("DIVX"));
            good.push_back(path.string());
        }
        form.patchFiles(good);
        form.patchFiles(good);  // queued behind the first, and finds them labelled
        QTRY_VERIFY(!form.batchRunner->busy());
        QCOMPARE(boxes.shown.size(), size_t(1));
        QVERIFY(boxes.reports.empty());
        QCOMPARE(form.hintLabel->text(), QStringLiteral("3 件: 変更なし 3"));
    }

    // The undo item is offered once a drop has changed something, and puts the bytes back.
    void undoItemReversesTheLastDrop() {
        RecordingMessageBoxes boxes;
        TestForm form;
        QTemporaryDir dir;
        const auto a = toPath(dir.filePath("a.avi"));
        fixtures::makeFfmpegAvi(a, "DIVX");
        const auto before = fixtures::readFile(a);

        emit form.popupMenu->aboutToShow();
        QVERIFY(!form.undoItem->isEnabled());
        form.undoLastChange();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("元に戻せる変更はありません。")});

        form.patchFiles({a.string()});
        QTRY_VERIFY(!form.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(a), 188), std::string("DX50"));
        emit form.popupMenu->aboutToShow();
        QVERIFY(form.undoItem->isEnabled());
        form.undoItem->trigger();
        QVERIFY(fixtures::readFile(a) == before);
        emit form.popupMenu->aboutToShow();
        QVERIFY(!form.undoItem->isEnabled());
        QCOMPARE(boxes.shown.size(), size_t(1));

        // An undo chosen while a drop is still being patched (the menu was opened before it
        // began) does nothing: it would undo a batch half written or the one before it.
        const auto b = toPath(dir.filePath("b.avi"));
        fixtures::makeFfmpegAvi(b, "DIVX");
        form.patchFiles({a.string()});
        QTRY_VERIFY(!form.batchRunner->busy());
        form.patchFiles({b.string()});
        QVERIFY(form.batchRunner->busy());
        form.undoLastChange();
        QTRY_VERIFY(!form.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(a), 188), std::string("DX50"));
        QCOMPARE(fixtures::fourAt(fixtures::readFile(b), 188), std::string("DX50"));
        QCOMPARE(boxes.shown.size(), size_t(1));
    }

    void optionsTwiceGivesOneDialogWithoutReloading() {
        kelmo::SettingsDialog dialog;
        TestForm form(&dialog);
        form.optionsItem->trigger();
        QVERIFY(dialog.isVisible());
        auto* mpeg4Handler = dialog.findChild<QComboBox*>(QStringLiteral("DescCode2"));
        QVERIFY(mpeg4Handler != nullptr);
        mpeg4Handler->setCurrentIndex(1);
        form.optionsItem->trigger();
        QVERIFY(dialog.isVisible());
        QCOMPARE(mpeg4Handler->currentIndex(), 1);  // the edit in progress is kept
        int dialogs = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            dialogs += dynamic_cast<kelmo::SettingsDialog*>(w) != nullptr;
        }
        QCOMPARE(dialogs, 1);
    }

    void aboutShowsTheNoticeAndTheFileVersion() {
        RecordingMessageBoxes boxes;
        TestForm form;
        form.aboutItem->trigger();
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].kind, kelmo::MessageKind::Information);
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("情報"));
        QCOMPARE(boxes.shown[0].text,
                 kelmo::AboutNotice + QStringLiteral("\n\nFileVersion : 1.0.3.6"));
    }

    void menuItemsCaptionsAndImages() {
        TestForm form;
        const QList<QAction*> items = form.popupMenu->actions();
        const struct {
            const char* name;
            const char* caption;  // empty for a separator
        } expected[] = {
            {"O1", "環境オプション(&O)..."}, {"N1", ""},
            {"H1", "ヘルプ表示(&H)"},        {"BrindlecraftW1", "Brindlecraft(&W)"},
            {"A1", "バージョン情報(&A)"},    {"N2", ""},
            {"U1", "元に戻す(&U)"},          {"KELMOX1", "KELMO終了(&X)"},
        };
        QCOMPARE(items.size(), qsizetype(std::size(expected)));
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i]->objectName(), QString::fromUtf8(expected[i].name));
            QCOMPARE(items[i]->text(), QString::fromUtf8(expected[i].caption));
            QCOMPARE(items[i]->isSeparator(), expected[i].caption[0] == '\0');
            QCOMPARE(items[i]->icon().isNull(), items[i]->isSeparator());
            QVERIFY(items[i]->shortcut().isEmpty());
        }
        form.siteItem->trigger();
        QCOMPARE(form.opened, QStringList{kelmo::SiteAddress});
    }

    // The help item and the help action hand the help file to the desktop. A missing file is
    // not handed on; it, and a desktop that starts no viewer, is reported with the path.
    void helpThatCannotBeOpenedIsReported_data() {
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("desktopOpens");
        QTest::newRow("opened") << true << true;
        QTest::newRow("no viewer") << true << false;
        QTest::newRow("no file") << false << true;
    }
    void helpThatCannotBeOpenedIsReported() {
        QFETCH(bool, fileThere);
        QFETCH(bool, desktopOpens);
        RecordingMessageBoxes boxes;
        TestForm form;
        form.helpFile = config_->filePath(QStringLiteral("ヘルプ kelmo.pdf"));
        if (fileThere) {
            QFile file(form.helpFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        form.desktopOpens = desktopOpens;
        form.helpItem->trigger();
        form.helpAction->trigger();

        const QStringList handedOn = fileThere ? QStringList{form.helpFile} : QStringList{};
        QCOMPARE(form.opened, handedOn + handedOn);
        const bool reported = !fileThere || !desktopOpens;
        QCOMPARE(boxes.shown.size(), size_t(reported ? 2 : 0));
        for (const auto& shown : boxes.shown) {
            QCOMPARE(shown.kind, kelmo::MessageKind::Error);
            QCOMPARE(shown.caption, QStringLiteral("エラー"));
            QCOMPARE(shown.text, QStringLiteral("ヘルプファイルを開けませんでした。"));
            QCOMPARE(shown.detail, form.helpFile);
        }
    }

    void rightClickOnALabelOpensTheMenu() {
        TestForm form;
        form.show();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                form.hintLabel->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(form.hintLabel, &event);
        QVERIFY(form.popupMenu->isVisible());
        form.popupMenu->hide();
    }

    void dragStartsOnlyFromTheBareBackgroundWithTheLeftButton() {
        TestForm form;
        form.show();
        // On a label: the label takes the movement, the window does not move.
        const QPoint onLabel = form.dropLabel->geometry().center();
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
        sendMouse(&form, QEvent::MouseMove, QPoint(5, 80), Qt::NoButton, Qt::LeftButton);
        QMouseEvent move(QEvent::MouseMove, QPointF(0, 0),
                         form.mapToGlobal(QPoint(5, 80)) + QPoint(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &move);
        QCOMPARE(form.pos(), start + QPoint(30, 20));
        sendMouse(&form, QEvent::MouseButtonRelease, QPoint(5, 80), Qt::LeftButton, Qt::NoButton);
    }

private:
    std::unique_ptr<PrivateUserFolders> config_;
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
