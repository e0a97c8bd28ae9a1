#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "PrivateUserFolders.h"
#include "core/settings/UserAccount.h"
#include "gui/BatchRunner.h"
#include "gui/HelpFile.h"
#include "gui/MainWindow.h"
#include "gui/SettingsDialog.h"
#include "gui/UndoItemText.h"
#include "support/AviFixtures.h"
#include "support/RecordingMessageBoxes.h"
#include "widgets/FileDropTarget.h"
#include "widgets/WindowStateIni.h"

Q_DECLARE_METATYPE(kelmo::BatchSummary)
Q_DECLARE_METATYPE(kelmo::DesktopProgram)

namespace {

// Records what the window hands to the window system and the desktop instead of doing it.
class TestMainWindow : public kelmo::MainWindow {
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

// Drags a file manager's text/uri-list onto the window and drops it there; true when the
// window took the drop.
bool dropOn(QWidget& window, const QByteArray& uriList) {
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), uriList);
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

// The undo item's caption as the menu shows it, after the menu has opened.
QString undoItemOnOpening(const TestMainWindow& window) {
    emit window.popupMenu->aboutToShow();
    return window.undoItem->text();
}

// A journal batch of `files` distinct files at `time`.
kelmo::BatchSummary batchOf(std::size_t files, const QDateTime& time,
                            kelmo::BatchSource source = kelmo::BatchSource::Window) {
    kelmo::BatchSummary batch;
    batch.fileCount = files;
    batch.time = time.toSecsSinceEpoch();
    batch.source = source;
    return batch;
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
        TestMainWindow window;
        QCOMPARE(window.pos(), QPoint(0, 0));
        QCOMPARE(window.objectName(), QStringLiteral("FusenForm"));
        QCOMPARE(window.windowTitle(), QStringLiteral("KELMO"));
        QCOMPARE(window.size(), QSize(115, 96));
        QCOMPARE(window.helpFile,
                 QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() +
                     QStringLiteral("/main_window_tests.pdf"));
    }

    void closeStoresThePositionAndTheNextStartRestoresIt() {
        {
            TestMainWindow window;
            window.show();
            window.move(40, 30);
            QVERIFY(window.close());
        }
        QSettings ini(TestMainWindow().windowStateIni->iniPath(), QSettings::IniFormat);
        const QString section = QString::fromStdString(kelmo::LogonUserName());
        QCOMPARE(ini.value(section + "/FusenFormLeft").toInt(), 40);
        QCOMPARE(ini.value(section + "/FusenFormTop").toInt(), 30);
        TestMainWindow again;
        QCOMPARE(again.pos(), QPoint(40, 30));
    }

    // A read-only INI file must not make the program impossible to close.
    void closeGoesThroughWhenSavingFails() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        // A folder where the file should be cannot be written, not even by root.
        QVERIFY(QDir().mkpath(window.windowStateIni->iniPath()));
        window.show();
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        QCOMPARE(boxes.shown.size(), size_t(2));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Can not save to IniFile"));
        QCOMPARE(boxes.shown[1].kind, kelmo::MessageKind::Application);
        // Both boxes carry the program's title, with no application display name set.
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("KELMO"));
        QCOMPARE(boxes.shown[1].caption, QStringLiteral("KELMO"));
    }

    void dropPatchesTheAviFilesInOrderWithTheDialogsLiveSettings() {
        kelmo::SettingsDialog dialog;
        TestMainWindow window(&dialog);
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
        window.patchFiles({a.string(), b.string(), d.string(), c.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        for (const auto& patched : {a, c}) {
            const auto bytes = fixtures::readFile(patched);
            QCOMPARE(fixtures::fourAt(bytes, 112), std::string("XVID"));
            QCOMPARE(fixtures::fourAt(bytes, 188), std::string("DX50"));
        }
        QCOMPARE(fixtures::fourAt(fixtures::readFile(b), 188), std::string("XVID"));
        // Several files: no box stops the drop; the unrecognised file in the middle is in the
        // one report at the end, with its path, after the skipped one with its reason, and
        // the others are counted.
        QVERIFY(boxes.shown.empty());
        QCOMPARE(boxes.reports.size(), size_t(1));
        const kelmo::BatchReport& report = boxes.reports[0];
        QCOMPARE(report.lines.size(), qsizetype(2));
        QCOMPARE(report.lines[0].kind, kelmo::BatchLineKind::Skipped);
        QCOMPARE(report.lines[0].path, QString::fromStdString(b.string()));
        QCOMPARE(report.lines[0].message, QStringLiteral("拡張子が .avi ではありません。"));
        QCOMPARE(report.lines[1].kind, kelmo::BatchLineKind::Warning);
        QCOMPARE(report.lines[1].path, dPath);
        QCOMPARE(report.lines[1].detail, dPath);
        QCOMPARE(report.counts.patched, 2);
        QCOMPARE(report.counts.skipped, 1);
        QCOMPARE(report.counts.refused, 1);
    }

    // A dropped folder is walked as kelmo-cli -r walks it: every .avi file in it and in the
    // folders below is patched, in name order; what else it holds is skipped, each with the
    // reason in the batch's report, and a link is not followed.
    void droppedFolderIsWalked() {
        TestMainWindow window;
        window.show();  // drops reach a window that has one on screen
        QTemporaryDir dir;
        const auto root = toPath(dir.path());
        std::filesystem::create_directories(root / "drop/sub/deep");
        std::filesystem::create_directories(root / "elsewhere");
        fixtures::makeFfmpegAvi(root / "drop/a.avi", "DIVX");
        for (const char* copy : {"drop/sub/B.AVI", "drop/sub/deep/c.Avi", "elsewhere/x.avi"}) {
            std::filesystem::copy_file(root / "drop/a.avi", root / copy);
        }
        fixtures::writeFile(root / "drop/sub/notes.txt", fixtures::Bytes(5, 'x'));
        std::filesystem::create_symlink(root / "elsewhere/x.avi", root / "drop/sub/link.avi");
        fixtures::writeFile(root / "loose.txt", fixtures::Bytes(5, 'x'));

        RecordingMessageBoxes boxes;
        std::vector<kelmo::BatchReport> ended;
        QObject::connect(window.batchRunner, &kelmo::BatchRunner::batchFinished,
                         [&](const kelmo::BatchReport& report, int) { ended.push_back(report); });
        QVERIFY(dropOn(window, "file://" + QUrl::toPercentEncoding(dir.filePath("drop"), "/") +
                                   "\r\nfile://" +
                                   QUrl::toPercentEncoding(dir.filePath("loose.txt"), "/")));
        QTRY_VERIFY(!window.batchRunner->busy());

        for (const char* name : {"drop/a.avi", "drop/sub/B.AVI", "drop/sub/deep/c.Avi"}) {
            QCOMPARE(fixtures::fourAt(fixtures::readFile(root / name), 188), std::string("DX50"));
        }
        QCOMPARE(fixtures::fourAt(fixtures::readFile(root / "elsewhere/x.avi"), 188),
                 std::string("DIVX"));
        // Skipped files are no problem: the result shows on the second line only.
        QVERIFY(boxes.shown.empty());
        QVERIFY(boxes.reports.empty());
        QCOMPARE(window.hintLabel->text(), QStringLiteral("6 件: 変更 3, スキップ 3"));
        QCOMPARE(ended.size(), size_t(1));
        QCOMPARE(ended[0].counts.skipped, 3);
        QStringList skipped;
        for (const kelmo::BatchReportLine& line : ended[0].lines) {
            QCOMPARE(line.kind, kelmo::BatchLineKind::Skipped);
            skipped << line.path + u' ' + line.message;
        }
        const QString sub = dir.filePath("drop/sub/");
        QCOMPARE(skipped,
                 QStringList(
                     {sub + "link.avi シンボリックリンクです。フォルダー内のリンクはたどりません。",
                      sub + "notes.txt 拡張子が .avi ではありません。",
                      dir.filePath("loose.txt") + " 拡張子が .avi ではありません。"}));
    }

    // A file manager hands a name that is not UTF-8 over percent-encoded byte for byte; the
    // drop patches the file of exactly those bytes.
    void droppedUrlOfALatin1NameReachesItsFile() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        window.show();
        QTemporaryDir dir;
        const auto file = toPath(dir.path()) / "caf\xe9.avi";
        fixtures::makeFfmpegAvi(file, "DIVX");
        QVERIFY(dropOn(window,
                       "file://" + QUrl::toPercentEncoding(dir.path(), "/") + "/caf%E9.avi\r\n"));
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(file), 188), std::string("DX50"));
        QVERIFY(boxes.shown.empty());
    }

    // One file is reported as it always was, by its own box; several files without problems
    // show only a short result on the window's second line.
    void oneFileGetsItsBoxAndAQuietBatchOnlyAResult() {
        TestMainWindow window;
        QTemporaryDir dir;
        const auto bad = toPath(dir.filePath("bad.avi"));
        fixtures::writeFile(bad, fixtures::aviHeader("H264"));
        RecordingMessageBoxes boxes;
        window.patchFiles({bad.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].kind, kelmo::MessageKind::Warning);
        QVERIFY(boxes.reports.empty());

        std::vector<std::string> good;
        for (const char* name : {"1.avi", "2.avi", "3.avi"}) {
            const auto path = toPath(dir.filePath(name));
            fixtures::writeFile(path, fixtures::aviHeader("DIVX"));
            good.push_back(path.string());
        }
        window.patchFiles(good);
        window.patchFiles(good);  // queued behind the first, and finds them labelled
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(boxes.shown.size(), size_t(1));
        QVERIFY(boxes.reports.empty());
        QCOMPARE(window.hintLabel->text(), QStringLiteral("3 件: 変更なし 3"));
    }

    // A file labelled DX50 (as ffmpeg -vtag DX50 writes it) is refused with a line saying how
    // to add the code, until the open dialog's MPEG-4 further codes hold it. A code in the
    // dialog that cannot be written stops the file with a box naming its field.
    void dropFollowsTheDialogsFurtherCodesAndRefusesCodesThatCannotBeWritten() {
        kelmo::SettingsDialog dialog;
        TestMainWindow window(&dialog);
        QTemporaryDir dir;
        const auto clip = toPath(dir.filePath("dx50.avi"));
        fixtures::makeFfmpegAvi(clip, "DX50");
        const fixtures::Bytes before = fixtures::readFile(clip);
        RecordingMessageBoxes boxes;

        window.patchFiles({clip.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].kind, kelmo::MessageKind::Warning);
        QVERIFY2(boxes.shown[0].text.startsWith(QStringLiteral(
                     "FourCC\"DX50\"は処理できないデータです。"
                     "DivX系やXviD系のデータならば対応したいのでご連絡ください。\n")),
                 qPrintable(boxes.shown[0].text));
        QVERIFY(boxes.shown[0].text.contains(QStringLiteral("--mpeg4-also DX50")));

        window.optionsItem->trigger();
        dialog.ui.mpeg4Also->setText(QStringLiteral("DX50"));
        dialog.ui.mpeg4Compression->setEditText(QStringLiteral("AB"));
        window.patchFiles({clip.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(boxes.shown.size(), size_t(2));
        QCOMPARE(boxes.shown[1].kind, kelmo::MessageKind::Application);
        QVERIFY2(boxes.shown[1].text.contains(QStringLiteral("(UsedCode2)")),
                 qPrintable(boxes.shown[1].text));
        QCOMPARE(fixtures::readFile(clip), before);

        dialog.ui.mpeg4Compression->setEditText(QStringLiteral("MP4V"));
        window.patchFiles({clip.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(boxes.shown.size(), size_t(2));
        const fixtures::Bytes after = fixtures::readFile(clip);
        QCOMPARE(fixtures::fourAt(after, 112), std::string("DIVX"));
        QCOMPARE(fixtures::fourAt(after, 188), std::string("MP4V"));
        QCOMPARE(fixtures::ffprobeCodecTag(clip), std::string("MP4V"));
    }

    // The undo item is offered once a drop has changed something, and puts the bytes back.
    void undoItemReversesTheLastDrop() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        QTemporaryDir dir;
        const auto a = toPath(dir.filePath("a.avi"));
        fixtures::makeFfmpegAvi(a, "DIVX");
        const auto before = fixtures::readFile(a);

        QCOMPARE(undoItemOnOpening(window), QStringLiteral("元に戻す(&U) (元に戻す変更なし)"));
        QVERIFY(!window.undoItem->isEnabled());
        window.undoLastChange();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("元に戻せる変更はありません。")});

        window.patchFiles({a.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(a), 188), std::string("DX50"));
        emit window.popupMenu->aboutToShow();
        QVERIFY(window.undoItem->isEnabled());
        window.undoItem->trigger();
        QVERIFY(fixtures::readFile(a) == before);
        emit window.popupMenu->aboutToShow();
        QVERIFY(!window.undoItem->isEnabled());
        QCOMPARE(boxes.shown.size(), size_t(1));

        // An undo chosen while a drop is still being patched (the menu was opened before it
        // began) does nothing: it would undo a batch half written or the one before it.
        const auto b = toPath(dir.filePath("b.avi"));
        fixtures::makeFfmpegAvi(b, "DIVX");
        window.patchFiles({a.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        window.patchFiles({b.string()});
        QVERIFY(window.batchRunner->busy());
        window.undoLastChange();
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(a), 188), std::string("DX50"));
        QCOMPARE(fixtures::fourAt(fixtures::readFile(b), 188), std::string("DX50"));
        QCOMPARE(boxes.shown.size(), size_t(1));
    }

    // The item names the batch it would undo: a drop of two files, then a run of kelmo-cli
    // on one file, each with its time.
    void undoItemNamesTheBatchAndItsProgram() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        QTemporaryDir dir;
        const auto a = toPath(dir.filePath("a.avi"));
        const auto b = toPath(dir.filePath("b.avi"));
        const auto c = toPath(dir.filePath("c.avi"));
        for (const auto& file : {a, b, c}) {
            fixtures::writeFile(file, fixtures::aviHeader("DIVX", "DIVX"));
        }
        window.patchFiles({a.string(), b.string(), a.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"));
        const QString afterDrop = undoItemOnOpening(window);
        QVERIFY(window.undoItem->isEnabled());
        // The minute may turn between the drop and the look at the clock.
        QVERIFY2(afterDrop.startsWith(QStringLiteral("元に戻す(&U): 2 件 ")) &&
                     !afterDrop.contains(QStringLiteral("kelmo-cli")),
                 qPrintable(afterDrop));
        QCOMPARE(afterDrop.size(), QStringLiteral("元に戻す(&U): 2 件 ").size() + time.size());

        QProcess cli;
        cli.start(QStringLiteral(KELMO_CLI_PATH), {QString::fromStdString(c.string())});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QString afterCli = undoItemOnOpening(window);
        QVERIFY(window.undoItem->isEnabled());
        QVERIFY2(afterCli.startsWith(QStringLiteral("元に戻す(&U): 1 件 ")) &&
                     afterCli.endsWith(QStringLiteral(" (kelmo-cli)")),
                 qPrintable(afterCli));

        // Undone, the drop's batch is the one offered next.
        window.undoItem->trigger();
        QCOMPARE(fixtures::fourAt(fixtures::readFile(c), 188), std::string("DIVX"));
        QVERIFY(undoItemOnOpening(window).startsWith(QStringLiteral("元に戻す(&U): 2 件 ")));
        QVERIFY(boxes.shown.empty());
    }

    void undoItemTextNamesCountTimeAndProgram_data() {
        QTest::addColumn<kelmo::BatchSummary>("batch");
        QTest::addColumn<QString>("text");
        const QDateTime now(QDate(2026, 12, 16), QTime(14, 30));
        const QDateTime earlier(QDate(2026, 12, 16), QTime(14, 5));
        const QDateTime yesterday(QDate(2026, 12, 15), QTime(23, 59));
        QTest::newRow("one file") << batchOf(1, earlier)
                                  << QStringLiteral("元に戻す(&U): 1 件 14:05");
        QTest::newRow("twelve files")
            << batchOf(12, earlier) << QStringLiteral("元に戻す(&U): 12 件 14:05");
        QTest::newRow("kelmo-cli") << batchOf(12, earlier, kelmo::BatchSource::CommandLine)
                                   << QStringLiteral("元に戻す(&U): 12 件 14:05 (kelmo-cli)");
        QTest::newRow("another day")
            << batchOf(3, yesterday) << QStringLiteral("元に戻す(&U): 3 件 2026-12-15 23:59");
        QCOMPARE(now.date(), earlier.date());
    }
    void undoItemTextNamesCountTimeAndProgram() {
        QFETCH(kelmo::BatchSummary, batch);
        QFETCH(QString, text);
        QCOMPARE(kelmo::UndoItemText(batch, QDateTime(QDate(2026, 12, 16), QTime(14, 30))), text);
    }

    void undoItemSaysWhyItCannotBeChosen() {
        TestMainWindow window;
        // A journal of another version cannot be read.
        const QString journal = qEnvironmentVariable("XDG_STATE_HOME") + "/kelmo/journal.tsv";
        QVERIFY(QDir().mkpath(QFileInfo(journal).path()));
        QFile file(journal);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# kelmo journal 9\n");
        file.close();
        QCOMPARE(undoItemOnOpening(window),
                 QStringLiteral("元に戻す(&U) (ジャーナルを読めません)"));
        QVERIFY(!window.undoItem->isEnabled());
        QVERIFY(QFile::remove(journal));

        QTemporaryDir dir;
        const auto a = toPath(dir.filePath("a.avi"));
        fixtures::writeFile(a, fixtures::aviHeader("DIVX", "DIVX"));
        window.patchFiles({a.string()});
        QVERIFY(window.batchRunner->busy());
        QCOMPARE(undoItemOnOpening(window), QStringLiteral("元に戻す(&U) (処理中)"));
        QVERIFY(!window.undoItem->isEnabled());
        QTRY_VERIFY(!window.batchRunner->busy());
    }

    void optionsTwiceGivesOneDialogWithoutReloading() {
        kelmo::SettingsDialog dialog;
        TestMainWindow window(&dialog);
        window.optionsItem->trigger();
        QVERIFY(dialog.isVisible());
        auto* mpeg4Handler = dialog.findChild<QComboBox*>(QStringLiteral("DescCode2"));
        QVERIFY(mpeg4Handler != nullptr);
        mpeg4Handler->setCurrentIndex(1);
        window.optionsItem->trigger();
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
        TestMainWindow window;
        window.aboutItem->trigger();
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].kind, kelmo::MessageKind::Information);
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("情報"));
        QCOMPARE(boxes.shown[0].text,
                 kelmo::AboutNotice + QStringLiteral("\n\nFileVersion : 1.0.3.6"));
    }

    void menuItemsCaptionsAndImages() {
        TestMainWindow window;
        const QList<QAction*> items = window.popupMenu->actions();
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
        window.siteItem->trigger();
        QCOMPARE(window.opened, QStringList{kelmo::SiteAddress});
    }

    // The help item and the help action hand the help file to the desktop. A missing file is
    // not handed on; it, and a desktop with no program for PDF files, is reported with the
    // path, the latter pointing at the manual page.
    void helpThatCannotBeOpenedIsReported_data() {
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("desktopOpens");
        QTest::addColumn<QString>("message");  // empty: none
        QTest::newRow("opened") << true << true << QString();
        QTest::newRow("no viewer")
            << true << false
            << QStringLiteral(
                   "PDFファイルを開くプログラムが見つからないため、ヘルプファイルを表示"
                   "できません。PDFビューアーを入れるか、マニュアルページをご覧ください"
                   ": man kelmo");
        QTest::newRow("no file") << false << true
                                 << QStringLiteral("ヘルプファイルを開けませんでした。");
    }
    void helpThatCannotBeOpenedIsReported() {
        QFETCH(bool, fileThere);
        QFETCH(bool, desktopOpens);
        QFETCH(QString, message);
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        window.helpFile = config_->filePath(QStringLiteral("ヘルプ kelmo.pdf"));
        if (fileThere) {
            QFile file(window.helpFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        window.desktopOpens = desktopOpens;
        window.helpItem->trigger();
        window.helpAction->trigger();

        const QStringList handedOn = fileThere ? QStringList{window.helpFile} : QStringList{};
        QCOMPARE(window.opened, handedOn + handedOn);
        QCOMPARE(boxes.shown.size(), size_t(message.isEmpty() ? 0 : 2));
        for (const auto& shown : boxes.shown) {
            QCOMPARE(shown.kind, kelmo::MessageKind::Error);
            QCOMPARE(shown.caption, QStringLiteral("エラー"));
            QCOMPARE(shown.text, message);
            QCOMPARE(shown.detail, window.helpFile);
        }
    }

    // The web site item and action report an address the desktop cannot open, naming it.
    void siteThatCannotBeOpenedIsReported() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        window.desktopOpens = false;
        window.siteItem->trigger();
        window.siteAction->trigger();
        QCOMPARE(window.opened, QStringList({kelmo::SiteAddress, kelmo::SiteAddress}));
        QCOMPARE(boxes.shown.size(), size_t(2));
        for (const auto& shown : boxes.shown) {
            QCOMPARE(shown.kind, kelmo::MessageKind::Error);
            QCOMPARE(shown.text,
                     QStringLiteral("Webサイトを開くWebブラウザーが見つかりません。アドレスを"
                                    "ブラウザーで開いてください。"));
            QCOMPARE(shown.detail, kelmo::SiteAddress);
        }
    }

    // Whether the desktop has a program for the help file's type is xdg-mime's answer; without
    // xdg-mime it is not known, and the opening is tried.
    void desktopProgramIsAskedOfXdgMime_data() {
        QTest::addColumn<QString>("script");  // the xdg-mime found on PATH; empty: none
        QTest::addColumn<kelmo::DesktopProgram>("program");
        QTest::newRow("a viewer") << QStringLiteral("echo org.gnome.Evince.desktop")
                                  << kelmo::DesktopProgram::Found;
        QTest::newRow("none") << QStringLiteral("echo") << kelmo::DesktopProgram::None;
        QTest::newRow("none, failing") << QStringLiteral("exit 4") << kelmo::DesktopProgram::None;
        QTest::newRow("killed") << QStringLiteral("kill -9 $$") << kelmo::DesktopProgram::Unknown;
        QTest::newRow("no xdg-mime") << QString() << kelmo::DesktopProgram::Unknown;
    }
    void desktopProgramIsAskedOfXdgMime() {
        QFETCH(QString, script);
        QFETCH(kelmo::DesktopProgram, program);
        const QString bin = config_->filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString asked = config_->filePath(QStringLiteral("asked"));
        if (!script.isEmpty()) {
            QFile tool(bin + QStringLiteral("/xdg-mime"));
            QVERIFY(tool.open(QIODevice::WriteOnly));
            tool.write(
                QStringLiteral("#!/bin/sh\necho \"$@\" >'%1'\n%2\n").arg(asked, script).toUtf8());
            tool.close();
            QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const EnvironmentVariable path("PATH", bin.toLocal8Bit().constData());
        QCOMPARE(kelmo::DesktopProgramFor(config_->filePath(QStringLiteral("kelmo.pdf"))), program);
        if (!script.isEmpty()) {
            QFile answer(asked);
            QVERIFY(answer.open(QIODevice::ReadOnly));
            QCOMPARE(answer.readAll(), QByteArray("query default application/pdf\n"));
        }
    }

    void rightClickOnALabelOpensTheMenu() {
        TestMainWindow window;
        window.show();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                window.hintLabel->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(window.hintLabel, &event);
        QVERIFY(window.popupMenu->isVisible());
        window.popupMenu->hide();
    }

    void dragStartsOnlyFromTheBareBackgroundWithTheLeftButton() {
        TestMainWindow window;
        window.show();
        // On a label: the label takes the movement, the window does not move.
        const QPoint onLabel = window.dropLabel->geometry().center();
        sendMouse(&window, QEvent::MouseButtonPress, onLabel, Qt::LeftButton, Qt::LeftButton);
        sendMouse(&window, QEvent::MouseMove, onLabel + QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
        sendMouse(&window, QEvent::MouseButtonRelease, onLabel, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(window.systemMoves, 0);
        // Right button on the background: nothing.
        sendMouse(&window, QEvent::MouseButtonPress, QPoint(4, 80), Qt::RightButton,
                  Qt::RightButton);
        sendMouse(&window, QEvent::MouseMove, QPoint(9, 85), Qt::NoButton, Qt::RightButton);
        sendMouse(&window, QEvent::MouseButtonRelease, QPoint(9, 85), Qt::RightButton,
                  Qt::NoButton);
        QCOMPARE(window.systemMoves, 0);
        // Left button on the background: the move starts at the first movement, once.
        sendMouse(&window, QEvent::MouseButtonPress, QPoint(4, 80), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(window.systemMoves, 0);
        sendMouse(&window, QEvent::MouseMove, QPoint(6, 81), Qt::NoButton, Qt::LeftButton);
        sendMouse(&window, QEvent::MouseMove, QPoint(8, 82), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(window.systemMoves, 1);
    }

    void whereTheWindowSystemRefusesTheWindowFollowsTheMouse() {
        TestMainWindow window;
        window.refuseSystemMove = true;
        window.show();
        const QPoint start = window.pos();
        sendMouse(&window, QEvent::MouseButtonPress, QPoint(4, 80), Qt::LeftButton, Qt::LeftButton);
        sendMouse(&window, QEvent::MouseMove, QPoint(5, 80), Qt::NoButton, Qt::LeftButton);
        QMouseEvent move(QEvent::MouseMove, QPointF(0, 0),
                         window.mapToGlobal(QPoint(5, 80)) + QPoint(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QCOMPARE(window.pos(), start + QPoint(30, 20));
        sendMouse(&window, QEvent::MouseButtonRelease, QPoint(5, 80), Qt::LeftButton, Qt::NoButton);
    }

private:
    std::unique_ptr<PrivateUserFolders> config_;
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
