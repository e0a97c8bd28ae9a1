#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <optional>

#include "PrivateUserFolders.h"
#include "core/i18n/Translation.h"
#include "core/journal/Journal.h"
#include "core/settings/UserAccount.h"
#include "gui/BatchRunner.h"
#include "gui/HelpFile.h"
#include "gui/MainWindow.h"
#include "gui/SettingsDialog.h"
#include "gui/UndoCandidateWatch.h"
#include "gui/UndoItemText.h"
#include "gui/results/BatchReport.h"
#include "gui/results/ResultColumns.h"
#include "gui/results/ResultsModel.h"
#include "gui/results/ResultsWindow.h"
#include "gui/results/VisibleText.h"
#include "support/AviFixtures.h"
#include "support/Mp4Builder.h"
#include "support/RecordingMessageBoxes.h"
#include "widgets/FileDropTarget.h"
#include "widgets/WindowStateIni.h"

Q_DECLARE_METATYPE(kelmo::BatchSummary)
Q_DECLARE_METATYPE(kelmo::DesktopProgram)
Q_DECLARE_METATYPE(std::optional<QPoint>)

namespace {

// Records what the window hands to the window system and the desktop instead of doing it.
class TestMainWindow : public kelmo::MainWindow {
public:
    using MainWindow::MainWindow;
    int systemMoves = 0;
    bool refuseSystemMove = false;
    bool desktopOpens = true;  // false: the desktop has no handler to start
    QStringList opened;
    std::vector<std::string> toCheck;          // what the file dialog of "Check files" gives
    std::optional<kelmo::ChosenCodes> chosen;  // what "Set codes..." is answered
    int chosenFor = -1;                        // the file count it was asked for
    bool wayland = false;  // a window system that neither places windows nor says where

protected:
    bool platformPlacesWindows() const override { return !wayland; }
    bool startSystemMove() override {
        ++systemMoves;
        return !refuseSystemMove;
    }
    bool openWithDesktop(const QString& target) override {
        opened << target;
        return realDesktop ? MainWindow::openWithDesktop(target) : desktopOpens;
    }

public:
    bool realDesktop = false;  // hand on to the desktop as the program does
    std::vector<std::string> chooseFilesToCheck() override { return toCheck; }
    std::optional<kelmo::ChosenCodes> askForChosenCodes(int fileCount) override {
        chosenFor = fileCount;
        return chosen;
    }
};

void sendMouse(QWidget* to, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, to->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

std::filesystem::path toPath(const QString& s) {
#ifdef _WIN32
    // std::filesystem takes a narrow string in the ANSI code page there, not in UTF-8.
    return std::filesystem::path(s.toStdWString());
#else
    return std::filesystem::path(s.toStdString());
#endif
}

// A path as the program takes it: the file system's bytes, on Windows UTF-8.
std::string programPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return path.string();
#endif
}

// A file's URL as a file manager drops it.
QByteArray fileUrl(const QString& path) {
    return QUrl::fromLocalFile(path).toEncoded();
}

// A header-only AVI file in `dir` whose stream handler is `handler`.
std::filesystem::path headerFile(const QTemporaryDir& dir, const char* name, const char* handler) {
    const auto path = toPath(dir.filePath(QString::fromUtf8(name)));
    fixtures::writeFile(path, fixtures::aviHeader(handler));
    return path;
}

// The results window's rows in the order of the batch: name, outcome and reason.
QStringList resultRows(const kelmo::MainWindow& window) {
    QStringList rows;
    if (window.resultsWindow == nullptr) {
        return rows;
    }
    for (const kelmo::ResultRow& row : window.resultsWindow->report().rows) {
        rows << kelmo::VisibleName(row.path) + u' ' + kelmo::ResultWord(row.result) + u' ' +
                    kelmo::ReasonText(row);
    }
    return rows;
}

bool resultsShown(const kelmo::MainWindow& window) {
    return window.resultsWindow != nullptr && window.resultsWindow->isVisible();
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

// The real message boxes shown now.
QList<QMessageBox*> openMessageBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
            boxes << box;
        }
    }
    return boxes;
}

// Stores the settings dialog's place as the settings file holds it.
void storeDialogPlace(QPoint at) {
    QSettings ini(TestMainWindow().windowStateIni->iniPath(), QSettings::IniFormat);
    const QString section = QString::fromStdString(kelmo::LogonUserName());
    ini.setValue(section + "/SetupFormLeft", at.x());
    ini.setValue(section + "/SetupFormTop", at.y());
}

// The undo item's caption as the menu shows it, after the menu has opened and the journal,
// when it changed since it was read, has been read again.
QString undoItemOnOpening(const TestMainWindow& window) {
    emit window.popupMenu->aboutToShow();
    if (!QTest::qWaitFor([&] { return !window.undoWatch->reading(); }, 10000)) {
        return QStringLiteral("(the journal is still being read)");
    }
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

// An address to open in the tests: a release build may name none.
const QString kSite = QStringLiteral("https://kelmo.test/");
const QString kNoBrowser = QStringLiteral(
    "Webサイトを開くWebブラウザーが見つかりません。アドレスをブラウザーで開いてください。");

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
                 QDir::toNativeSeparators(
                     QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() +
                     QStringLiteral("/main_window_tests.pdf")));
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
#ifdef _WIN32
        // A name outside the ANSI code page: patched all the same.
        const auto c = toPath(dir.filePath(QStringLiteral("C\u00e4\u0444.AVI")));
        const QString cShown = QStringLiteral("C\u00e4\u0444.AVI");
#else
        // A name in Latin-1, not UTF-8, as old files have: patched all the same.
        const auto c = toPath(dir.path()) / "C\xe9.AVI";
        const QString cShown = QStringLiteral("C\\xe9.AVI");
#endif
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
        window.patchFiles({a.string(), b.string(), d.string(), programPath(c)});
        QTRY_VERIFY(!window.batchRunner->busy());
        for (const auto& patched : {a, c}) {
            const auto bytes = fixtures::readFile(patched);
            QCOMPARE(fixtures::fourAt(bytes, 112), std::string("XVID"));
            QCOMPARE(fixtures::fourAt(bytes, 188), std::string("DX50"));
        }
        QCOMPARE(fixtures::fourAt(fixtures::readFile(b), 188), std::string("XVID"));
        // Several files: no box stops the drop; the results window comes up beside the
        // window with a row for every file, the unrecognised one with its box's message.
        QVERIFY(boxes.shown.empty());
        QVERIFY(resultsShown(window));
        QCOMPARE(
            resultRows(window),
            (QStringList{"a.avi 変更 ", "b.txt スキップ AVI・MP4・MOVファイルではありません",
                         "d.avi 拒否 " + QString::fromStdString(kelmo::UnrecognisedFourCCMessage(
                                             kelmo::FourCCOf("H264"))),
                         cShown + " 変更 "}));
        const kelmo::BatchReport& report = window.resultsWindow->report();
        QCOMPARE(report.rows[2].messages.size(), qsizetype(1));
        QCOMPARE(report.rows[2].messages[0].kind, kelmo::MessageKind::Warning);
        QCOMPARE(report.rows[0].codes.newCompression, kelmo::FourCCOf("DX50"));
        QCOMPARE(report.counts.patched, 2);
        QCOMPARE(report.counts.skipped, 1);
        QCOMPARE(report.counts.refused, 1);
        QCOMPARE(window.hintLabel->text(), QStringLiteral("4 件: 変更 2,\nスキップ 1, 拒否 1"));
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
#ifdef _WIN32
        // Windows makes a link only with a privilege, and wine makes none: that the walk does
        // not follow one is tests/cli/WindowsCliTest.sh's, with a link made outside wine.
        const bool link = false;
#else
        const bool link = true;
        std::filesystem::create_symlink(root / "elsewhere/x.avi", root / "drop/sub/link.avi");
#endif
        fixtures::writeFile(root / "loose.txt", fixtures::Bytes(5, 'x'));

        RecordingMessageBoxes boxes;
        std::vector<kelmo::BatchReport> ended;
        QObject::connect(window.batchRunner, &kelmo::BatchRunner::batchFinished,
                         [&](const kelmo::BatchReport& report, int) { ended.push_back(report); });
        QVERIFY(dropOn(
            window, fileUrl(dir.filePath("drop")) + "\r\n" + fileUrl(dir.filePath("loose.txt"))));
        QTRY_VERIFY(!window.batchRunner->busy());

        for (const char* name : {"drop/a.avi", "drop/sub/B.AVI", "drop/sub/deep/c.Avi"}) {
            QCOMPARE(fixtures::fourAt(fixtures::readFile(root / name), 188), std::string("DX50"));
        }
        QCOMPARE(fixtures::fourAt(fixtures::readFile(root / "elsewhere/x.avi"), 188),
                 std::string("DIVX"));
        // Skipped files are no problem: the result shows on the second line only, and the
        // results list each with its reason, in the order of the walk.
        QVERIFY(boxes.shown.empty());
        QVERIFY(!resultsShown(window));
        QCOMPARE(window.hintLabel->toolTip(), link ? QStringLiteral("6 件: 変更 3, スキップ 3")
                                                   : QStringLiteral("5 件: 変更 3, スキップ 2"));
        QCOMPARE(ended.size(), size_t(1));
        QCOMPARE(ended[0].counts.skipped, link ? 3 : 2);
        QStringList rows;
        for (const kelmo::ResultRow& row : ended[0].rows) {
            rows << kelmo::VisiblePath(row.path) + u' ' + kelmo::ResultWord(row.result) + u' ' +
                        kelmo::ReasonText(row);
        }
        const auto inDir = [&dir](const char* name) {
            return QDir::toNativeSeparators(dir.filePath(QString::fromUtf8(name)));
        };
        QStringList expected{
            inDir("drop/a.avi") + " 変更 ", inDir("drop/sub/B.AVI") + " 変更 ",
            inDir("drop/sub/deep/c.Avi") + " 変更 ",
            inDir("drop/sub/notes.txt") + " スキップ AVI・MP4・MOVファイルではありません",
            inDir("loose.txt") + " スキップ AVI・MP4・MOVファイルではありません"};
        if (link) {
            expected.insert(3,
                            inDir("drop/sub/link.avi") +
                                " スキップ シンボリックリンク: フォルダー内のリンクはたどりません");
        }
        QCOMPARE(rows, expected);
    }

    // A file manager hands a name that is not UTF-8 over percent-encoded byte for byte; the
    // drop patches the file of exactly those bytes.
    void droppedUrlOfALatin1NameReachesItsFile() {
#ifdef _WIN32
        QSKIP("Windows names files in UTF-16: no name there is bytes of another encoding");
#endif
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
        QCOMPARE(boxes.shown[0].detail, QString::fromStdString(bad.string()));
        QVERIFY(!resultsShown(window));
        QCOMPARE(window.hintLabel->text(), QStringLiteral("拒否"));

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
        QVERIFY(!resultsShown(window));
        QCOMPARE(window.hintLabel->text(), QStringLiteral("3 件: 変更なし 3"));
        QCOMPARE(window.hintLabel->toolTip(), QStringLiteral("3 件: 変更なし 3"));
        // The results of the quiet batch are there all the same, from the menu.
        window.resultsItem->trigger();
        QVERIFY(resultsShown(window));
        QCOMPARE(resultRows(window),
                 (QStringList{"1.avi 変更なし ", "2.avi 変更なし ", "3.avi 変更なし "}));
    }

    // One file tells what became of it on the second line, in a few words; its whole line
    // is the tooltip, and a line too long for the window gives way to a shorter one.
    void oneFileSaysWhatHappenedOnTheSecondLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("handler");
        QTest::addColumn<QByteArray>("compression");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("boxes");
        QTest::newRow("patched") << "a.avi" << QByteArray("DIVX") << QByteArray("XVID")
                                 << "DIVX/XVID \u2192 DIVX/DX50"
                                 << "DIVX/XVID \u2192\nDIVX/DX50" << 0;
        QTest::newRow("already labelled")
            << "a.avi" << QByteArray("XVID") << QByteArray("XVID") << "既に XVID/XVID"
            << "既に XVID/XVID" << 0;
        QTest::newRow("DivX ;-) left alone") << "a.avi" << QByteArray("DIV3") << QByteArray("DIV3")
                                             << "対象外: DIV3 (MS-MPEG4にする設定がオフです)"
                                             << "対象外 DIV3:\nMS-MPEG4 はオフ" << 0;
        QTest::newRow("refused, with its box")
            << "a.avi" << QByteArray("H264") << QByteArray("H264") << "拒否"
            << "拒否" << 1;
        QTest::newRow("not an AVI file") << "a.txt" << QByteArray("DIVX") << QByteArray("XVID")
                                         << "スキップ: AVI・MP4・MOVファイルではありません"
                                         << "スキップ" << 0;
    }
    void oneFileSaysWhatHappenedOnTheSecondLine() {
        QFETCH(QString, name);
        QFETCH(QByteArray, handler);
        QFETCH(QByteArray, compression);
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QFETCH(int, boxes);
        RecordingMessageBoxes recorded;
        TestMainWindow window;
        QTemporaryDir dir;
        const auto file = toPath(dir.filePath(name));
        fixtures::writeFile(file,
                            fixtures::aviHeader(handler.toStdString(), compression.toStdString()));
        window.patchFiles({file.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(window.hintLabel->toolTip(), line);
        QCOMPARE(window.hintLabel->text(), shown);
        QCOMPARE(recorded.shown.size(), size_t(boxes));
        QVERIFY(!resultsShown(window));
        QCOMPARE(window.resultsWindow->report().rows.size(), size_t(1));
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
#ifndef _WIN32
        QCOMPARE(fixtures::ffprobeCodecTag(clip), std::string("MP4V"));  // no ffprobe under wine
#endif
    }

    // An MP4 file takes the Apple label while the dialog's MP4/MOV box is checked, and is
    // skipped as another file would be while it is not; a refusal names its reason in its box.
    void mp4FilesFollowTheDialogsMp4Setting() {
        kelmo::SettingsDialog dialog;
        TestMainWindow window(&dialog);
        QTemporaryDir dir;
        const auto clip = toPath(dir.filePath("clip.mp4"));
        const fixtures::Bytes hev1 = fixtures::mp4::smallHevcMovie({.inBand = true});
        fixtures::writeFile(clip, hev1);
        RecordingMessageBoxes boxes;

        dialog.ui.mp4AppleLabels->setChecked(false);
        window.patchFiles({clip.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(window.hintLabel->toolTip(),
                 QStringLiteral("スキップ: AVIファイルではありません"));
        QCOMPARE(fixtures::readFile(clip), hev1);

        dialog.ui.mp4AppleLabels->setChecked(true);
        window.patchFiles({clip.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(window.hintLabel->toolTip(), QStringLiteral("hev1 \u2192 hvc1"));
        QVERIFY(boxes.shown.empty());
        const fixtures::Bytes after = fixtures::readFile(clip);
        QVERIFY(std::search(after.begin(), after.end(), std::begin("hvc1"),
                            std::begin("hvc1") + 4) != after.end());

        const auto changing = toPath(dir.filePath("changing.mov"));
        const fixtures::Bytes differs =
            fixtures::mp4::smallHevcMovie({.inBand = true, .inBandSpsDiffers = true});
        fixtures::writeFile(changing, differs);
        window.patchFiles({changing.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(boxes.shown.size(), size_t(1));
        QVERIFY2(
            boxes.shown[0].text.contains(QString::fromUtf8(kelmo::Tr(
                "parameter sets change inside the stream: relabelling would break playback"))) ||
                boxes.shown[0].detail.contains(QString::fromUtf8(
                    kelmo::Tr("parameter sets change inside the stream: relabelling would break "
                              "playback"))),
            qPrintable(boxes.shown[0].text));
        QCOMPARE(fixtures::readFile(changing), differs);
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
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("元に戻せる変更はありません。")});

        window.patchFiles({a.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(a), 188), std::string("DX50"));
        undoItemOnOpening(window);
        QVERIFY(window.undoItem->isEnabled());
        window.undoItem->trigger();
        QTRY_VERIFY(!window.batchRunner->busy());
        QVERIFY(fixtures::readFile(a) == before);
        undoItemOnOpening(window);
        QVERIFY(!window.undoItem->isEnabled());
        QCOMPARE(boxes.shown.size(), size_t(1));
        // The undo tells its own result: restored, never patched.
        QCOMPARE(window.hintLabel->text(), QStringLiteral("復元"));
        QCOMPARE(resultRows(window), QStringList{"a.avi 復元 "});
        QCOMPARE(window.resultsWindow->report().kind, kelmo::ReportKind::Undo);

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
        QTRY_VERIFY(!window.batchRunner->busy());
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
        const QString journal = QString::fromStdString(kelmo::Journal::DefaultPath());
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
        // Said at once: waiting for the journal's read would let the batch end.
        emit window.popupMenu->aboutToShow();
        QCOMPARE(window.undoItem->text(), QStringLiteral("元に戻す(&U) (処理中)"));
        QVERIFY(!window.undoItem->isEnabled());
        QTRY_VERIFY(!window.batchRunner->busy());
    }

    // A batch of another run (kelmo-cli here) still being written is not offered with the
    // files it has journaled so far: the item says a batch is running, and names the whole
    // batch once it has ended, while the menu stays open.
    void undoItemWaitsForAnotherRunsBatch() {
        TestMainWindow window;
        const kelmo::Journal journal(kelmo::Journal::DefaultPath());
        const std::string id = kelmo::Journal::NewBatchId(kelmo::BatchSource::CommandLine);
        const auto write = [](const char* path) {
            return kelmo::JournalRecord{path, {2049, 131}, 4096, 112, {'X', 'V'}, {'D', 'X'}};
        };
        // The journal keeps absolute paths only.
#ifdef _WIN32
        const char* const files[] = {"C:\\v\\a.avi", "C:\\v\\b.avi"};
#else
        const char* const files[] = {"/v/a.avi", "/v/b.avi"};
#endif
        std::optional<kelmo::SystemFile> running = journal.holdForPatch();
        journal.append(id, kelmo::BatchKind::Patch, 1, {write(files[0])});
        QCOMPARE(undoItemOnOpening(window), QStringLiteral("元に戻す(&U) (処理中)"));
        QVERIFY(!window.undoItem->isEnabled());

        journal.append(id, kelmo::BatchKind::Patch, 1, {write(files[1])});
        running.reset();
        QTRY_VERIFY_WITH_TIMEOUT(window.undoItem->isEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            window.undoItem->text().startsWith(QStringLiteral("元に戻す(&U): 2 件 ")), 10000);
        QVERIFY(window.undoItem->text().endsWith(QStringLiteral(" (kelmo-cli)")));
    }

    // A write that fails (here the journal's, so no file is changed) is told on the row of
    // its own file, among files refused before any write was tried.
    void aFailedWriteIsToldOnItsOwnRow() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        // A folder where the journal should be cannot be appended to, not even by root.
        QVERIFY(QDir().mkpath(QString::fromStdString(kelmo::Journal::DefaultPath())));
        QTemporaryDir dir;
        const auto a = headerFile(dir, "a.avi", "DIVX");
        const auto bad = headerFile(dir, "bad.avi", "H264");
        const auto c = headerFile(dir, "c.avi", "DIVX");
        window.patchFiles({a.string(), bad.string(), c.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        for (const auto& unchanged : {a, c}) {
            QCOMPARE(fixtures::fourAt(fixtures::readFile(unchanged), 188), std::string("XVID"));
        }
        QVERIFY(boxes.shown.empty());
        QVERIFY(resultsShown(window));
        const auto& rows = window.resultsWindow->report().rows;
        const QString journal = QString::fromUtf8(kelmo::kJournalWriteFailed.c_str());
        const struct {
            kelmo::FileResult result;
            kelmo::MessageKind kind;
        } expected[] = {{kelmo::FileResult::Failed, kelmo::MessageKind::Application},
                        {kelmo::FileResult::Refused, kelmo::MessageKind::Warning},
                        {kelmo::FileResult::Failed, kelmo::MessageKind::Application}};
        QCOMPARE(rows.size(), std::size(expected));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].result, expected[i].result);
            QCOMPARE(rows[i].messages.size(), qsizetype(1));
            QCOMPARE(rows[i].messages[0].kind, expected[i].kind);
            QCOMPARE(rows[i].messages[0].message == journal,
                     expected[i].result == kelmo::FileResult::Failed);
        }
        QCOMPARE(window.hintLabel->toolTip(), QStringLiteral("3 件: 拒否 1, 失敗 2"));
    }

    // An undo of several files lists each in the results window; a file changed since is
    // left alone with the reason its box would give, and the window comes up for it.
    void undoOfSeveralFilesFillsTheResults() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        QTemporaryDir dir;
        const auto a = headerFile(dir, "a.avi", "DIVX");
        const auto b = headerFile(dir, "b.avi", "DIVX");
        const auto before = fixtures::readFile(a);
        window.patchFiles({a.string(), b.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(window.hintLabel->text(), QStringLiteral("2 件: 変更 2"));
        QVERIFY(!resultsShown(window));
        auto edited = fixtures::readFile(b);
        edited[188] = 'Q';
        fixtures::writeFile(b, edited);

        window.undoLastChange();
        QTRY_VERIFY(!window.batchRunner->busy());
        QVERIFY(fixtures::readFile(a) == before);
        QVERIFY(fixtures::readFile(b) == edited);
        QVERIFY(boxes.shown.empty());
        QVERIFY(resultsShown(window));
        QCOMPARE(resultRows(window),
                 (QStringList{"a.avi 復元 ",
                              "b.avi 対象外 このファイルは元に戻しませんでした。 "
                              "(KELMOが変更した後でファイルが書き換えられています)"}));
        QCOMPARE(window.hintLabel->toolTip(), QStringLiteral("2 件: 復元 1, 対象外 1"));
    }

    // An undo of many files runs as a drop does: a group of files per slice, the event loop
    // running between them (a timer fires) and its progress told; a drop made meanwhile waits
    // for it and is patched after it. Closing the window mid-undo finishes it first.
    void undoRunsInSlicesAndADropWaitsForIt_data() {
        QTest::addColumn<bool>("closeMidway");
        QTest::newRow("left to run") << false;
        QTest::newRow("window closed midway") << true;
    }
    void undoRunsInSlicesAndADropWaitsForIt() {
        QFETCH(bool, closeMidway);
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        QTemporaryDir dir;
        std::vector<std::string> files;
        for (int i = 0; i < 600; ++i) {
            const std::string name =
                QStringLiteral("%1.avi").arg(i, 3, 10, QLatin1Char('0')).toStdString();
            files.push_back(headerFile(dir, name.c_str(), "DIVX").string());
        }
        const auto before = fixtures::readFile(files[0]);
        const auto late = headerFile(dir, "late.avi", "DIVX");
        window.patchFiles(files);
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(files[599]), 188), std::string("DX50"));

        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        QList<int> done;
        QList<int> ticksAt;
        connect(window.batchRunner, &kelmo::BatchRunner::progress, &window,
                [&](int filesDone, int total, qint64) {
                    QCOMPARE(total, 600);
                    done << filesDone;
                    ticksAt << ticks;
                    if (done.size() == 1) {
                        window.patchFiles({late.string()});
                        if (closeMidway) {
                            window.close();
                        }
                    }
                });
        std::vector<kelmo::BatchReport> reports;
        connect(window.batchRunner, &kelmo::BatchRunner::batchFinished, &window,
                [&](const kelmo::BatchReport& report, int) { reports.push_back(report); });
        ticker.start();
        window.undoLastChange();
        QTRY_VERIFY(!window.batchRunner->busy());

        QVERIFY2(done.size() >= (closeMidway ? 1 : 2), qPrintable(QString::number(done.size())));
        QVERIFY(std::is_sorted(done.begin(), done.end()) && done.front() > 0 && done.back() < 600);
        if (!closeMidway) {
            QVERIFY2(ticksAt.back() > ticksAt.front(), "no timer fired between the slices");
        }
        QCOMPARE(reports.size(), size_t(2));
        QCOMPARE(reports[0].kind, kelmo::ReportKind::Undo);
        QCOMPARE(reports[0].undone.restored, 600);
        QCOMPARE(reports[0].rows.size(), size_t(600));
        for (std::size_t i = 0; i < files.size(); ++i) {
            QCOMPARE(reports[0].rows[i].path, files[i]);
            QCOMPARE(reports[0].rows[i].result, kelmo::FileResult::Restored);
            QVERIFY(fixtures::readFile(files[i]) == before);
        }
        QCOMPARE(reports[1].kind, kelmo::ReportKind::Patch);
        QCOMPARE(fixtures::fourAt(fixtures::readFile(late), 188), std::string("DX50"));
        // The undo is recorded whole: what is offered next is the late drop's one file.
        QVERIFY(undoItemOnOpening(window).startsWith(QStringLiteral("元に戻す(&U): 1 件 ")));
        QVERIFY(boxes.shown.empty());
    }

    // Another program's run holds the journal's batch lock: a drop waits for it without
    // blocking the window, reads nothing meanwhile, and patches the files once it is free.
    void dropWaitsForAnotherRunWithoutBlocking() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        QTemporaryDir dir;
        const auto file = headerFile(dir, "a.avi", "DIVX");
        const auto before = fixtures::readFile(file);
        std::optional<kelmo::SystemFile> otherRun =
            kelmo::Journal(kelmo::Journal::DefaultPath()).holdForPatch();
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        window.patchFiles({file.string()});
        QTest::qWait(300);
        QVERIFY(window.batchRunner->busy());
        QVERIFY(fixtures::readFile(file) == before);
        QVERIFY2(ticks > 10, qPrintable(QString::number(ticks)));

        otherRun.reset();
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(file), 188), std::string("DX50"));
        QVERIFY(boxes.shown.empty());
    }

    // "Check files" writes nothing and lists what the settings would write; its button then
    // patches the files listed, as one batch that can be undone.
    void checkWritesNothingAndItsButtonPatches() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        QTemporaryDir dir;
        // Would be patched, already labelled, not an AVI file, refused.
        const std::filesystem::path files[] = {
            headerFile(dir, "a.avi", "DIVX"), headerFile(dir, "b.avi", "XVID"),
            headerFile(dir, "c.txt", "DIVX"), headerFile(dir, "d.avi", "H264")};
        std::vector<fixtures::Bytes> before;
        for (const auto& file : files) {
            before.push_back(fixtures::readFile(file));
            window.toCheck.push_back(file.string());
        }
        window.checkFilesItem->trigger();
        QTRY_VERIFY(!window.batchRunner->busy());
        for (std::size_t i = 0; i < std::size(files); ++i) {
            QVERIFY(fixtures::readFile(files[i]) == before[i]);
        }
        const QString unknown =
            QString::fromStdString(kelmo::UnrecognisedFourCCMessage(kelmo::FourCCOf("H264")));
        QVERIFY(boxes.shown.empty());
        QVERIFY(resultsShown(window));
        QCOMPARE(resultRows(window),
                 (QStringList{"a.avi 変更予定 ", "b.avi 変更なし ",
                              "c.txt スキップ AVI・MP4・MOVファイルではありません",
                              "d.avi 拒否 " + unknown}));
        const auto& rows = window.resultsWindow->report().rows;
        QCOMPARE(kelmo::CodesBeforeText(rows[0]), QStringLiteral("DIVX/XVID"));
        QCOMPARE(kelmo::CodesAfterText(rows[0]), QStringLiteral("DIVX/DX50"));
        QCOMPARE(kelmo::FamilyText(rows[0]), QStringLiteral("DivX・MPEG-4"));
        QCOMPARE(window.hintLabel->toolTip(),
                 QStringLiteral("4 件: 変更予定 1, 変更なし 1, スキップ 1, 拒否 1"));
        undoItemOnOpening(window);
        QVERIFY(!window.undoItem->isEnabled());  // nothing was journaled

        QPushButton* patch = window.resultsWindow->patchButton;
        QVERIFY(patch->isVisible() && patch->isEnabled());
        patch->click();
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(files[0]), 188), std::string("DX50"));
        for (std::size_t i = 1; i < std::size(files); ++i) {
            QVERIFY(fixtures::readFile(files[i]) == before[i]);
        }
        QVERIFY(boxes.shown.empty());
        QCOMPARE(resultRows(window),
                 (QStringList{"a.avi 変更 ", "b.avi 変更なし ", "d.avi 拒否 " + unknown}));
        QVERIFY(patch->isHidden());
        undoItemOnOpening(window);
        QVERIFY(window.undoItem->isEnabled());
        window.undoLastChange();
        QTRY_VERIFY(!window.batchRunner->busy());
        QVERIFY(fixtures::readFile(files[0]) == before[0]);
    }

    // "Set codes..." writes the codes asked for into the selected rows' files whatever their
    // family, as one batch that undo reverses; a cancelled question writes nothing.
    void setCodesWritesChosenCodesIntoSelectedFiles() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        QTemporaryDir dir;
        const auto h264 = headerFile(dir, "h.avi", "H264");
        const auto other = headerFile(dir, "o.avi", "H264");
        const auto notes = headerFile(dir, "n.txt", "H264");
        const auto before = fixtures::readFile(h264);
        window.patchFiles({h264.string(), other.string(), notes.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QVERIFY(resultsShown(window));
        QPushButton* setCodes = window.resultsWindow->setCodesButton;
        QVERIFY(setCodes->isEnabled());

        // Cancelled: asked for the two AVI files (none selected: all listed), nothing written.
        setCodes->click();
        QCOMPARE(window.chosenFor, 2);
        QTRY_VERIFY(!window.batchRunner->busy());
        QVERIFY(fixtures::readFile(h264) == before);

        // h.avi alone selected: its handler and compression become AVC1, the rest stays.
        QTableView* table = window.resultsWindow->table;
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            if (table->model()->index(r, 0).data().toString() == QStringLiteral("h.avi")) {
                table->selectRow(r);
            }
        }
        window.chosen = kelmo::ChosenCodes{kelmo::FourCCOf("AVC1"), kelmo::FourCCOf("AVC1"), {}};
        setCodes->click();
        QCOMPARE(window.chosenFor, 1);
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(h264), 112), std::string("AVC1"));
        QCOMPARE(fixtures::fourAt(fixtures::readFile(h264), 188), std::string("AVC1"));
        QCOMPARE(fixtures::fourAt(fixtures::readFile(other), 112), std::string("H264"));
        QCOMPARE(resultRows(window), QStringList{"h.avi 変更 "});
        QCOMPARE(kelmo::CodesAfterText(window.resultsWindow->report().rows[0]),
                 QStringLiteral("AVC1/AVC1"));
        QVERIFY(boxes.shown.empty());

        window.undoLastChange();
        QTRY_VERIFY(!window.batchRunner->busy());
        QVERIFY(fixtures::readFile(h264) == before);
    }

    // The results window stands beside the main window, never over it, and takes nothing
    // from it: the next drop lands on the main window and is patched.
    void dropsAreTakenWhileTheResultsWindowIsOpen() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        window.move(30, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTemporaryDir dir;
        const auto good = headerFile(dir, "good.avi", "DIVX");
        const auto bad = headerFile(dir, "bad.avi", "H264");
        const auto next = headerFile(dir, "next.avi", "DIVX");
        window.patchFiles({good.string(), bad.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QVERIFY(resultsShown(window));
        kelmo::ResultsWindow* results = window.resultsWindow;
        QVERIFY(!results->frameGeometry().intersects(window.frameGeometry()));
        QVERIFY(!results->isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        QVERIFY(
            dropOn(window, QUrl::fromLocalFile(QString::fromStdString(next.string())).toEncoded()));
        QTRY_VERIFY(!window.batchRunner->busy());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(next), 188), std::string("DX50"));
        QCOMPARE(window.hintLabel->toolTip(), QStringLiteral("DIVX/XVID \u2192 DIVX/DX50"));
        QVERIFY(window.resultsWindow == results);  // one window, showing the new batch
        QCOMPARE(resultRows(window), QStringList{"next.avi 変更 "});
        QVERIFY(boxes.shown.empty());
    }

    // Boxes stand beside the window, the second beside the first, and block nothing: Qt
    // refuses a drop on a window that a modal box blocks, without a word to the user.
    void boxesStandBesideTheWindowAndBlockNoDrop_data() {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("top-left corner") << QPoint(0, 0);
        QTest::newRow("right edge") << QPoint(680, 0);
        QTest::newRow("bottom-right corner") << QPoint(680, 500);
        QTest::newRow("middle") << QPoint(340, 250);
    }
    void boxesStandBesideTheWindowAndBlockNoDrop() {
        QFETCH(QPoint, at);
        TestMainWindow window;
        window.move(at);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<QRect> frames;
        QList<QWidget*> parents;
        bool blocked = true;
        // The checks run inside the second box's wait, and then answer both boxes whatever
        // they found, so that no failure leaves a box waiting.
        QTimer::singleShot(0, &window, [&] {
            QTimer::singleShot(0, &window, [&] {
                const QList<QMessageBox*> boxes = openMessageBoxes();
                for (QMessageBox* box : boxes) {
                    frames << box->frameGeometry();
                    parents << box->parentWidget();
                }
                blocked = QApplication::activeModalWidget() != nullptr ||
                          QGuiApplication::modalWindow() != nullptr;
                for (QMessageBox* box : boxes) {
                    box->defaultButton()->click();
                }
            });
            kelmo::showMessage(kelmo::MessageKind::Information, QStringLiteral("second"));
        });
        kelmo::showMessage(kelmo::MessageKind::Warning, QStringLiteral("first"));
        QVERIFY(openMessageBoxes().isEmpty());
        QCOMPARE(frames.size(), 2);
        QCOMPARE(parents, (QList<QWidget*>{&window, &window}));
        QVERIFY(!blocked);
        const QRect available = window.screen()->availableGeometry();
        for (const QRect& frame : frames) {
            QVERIFY2(!frame.intersects(window.frameGeometry()),
                     qPrintable(QStringLiteral("a box at %1,%2").arg(frame.x()).arg(frame.y())));
            QVERIFY(available.contains(frame));
        }
        QVERIFY(!frames[0].intersects(frames[1]));
    }

    // The settings dialog goes beside the window unless it has a place of its own that
    // leaves the window in sight.
    void settingsDialogStandsBesideTheWindow_data() {
        QTest::addColumn<std::optional<QPoint>>("stored");
        QTest::addColumn<bool>("keptThere");
        QTest::newRow("nothing stored") << std::optional<QPoint>() << false;
        QTest::newRow("stored over the window") << std::optional<QPoint>(QPoint(0, 0)) << false;
        QTest::newRow("stored clear of it") << std::optional<QPoint>(QPoint(300, 250)) << true;
    }
    void settingsDialogStandsBesideTheWindow() {
        QFETCH(std::optional<QPoint>, stored);
        QFETCH(bool, keptThere);
        if (stored) {
            storeDialogPlace(*stored);
        }
        kelmo::SettingsDialog dialog;
        TestMainWindow window(&dialog);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.optionsItem->trigger();
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.frameGeometry().intersects(window.frameGeometry()));
        QCOMPARE(dialog.pos() == stored.value_or(QPoint(-1, -1)), keptThere);
        dialog.reject();
    }

    // Where the compositor places the windows (Wayland), the results window would come up
    // wherever it likes, over the drop window as often as not: the second line offers it,
    // and a click on the line opens it.
    void whereWindowsCannotBePlacedTheLineOffersTheResults() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        window.wayland = true;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTemporaryDir dir;
        const auto good = headerFile(dir, "good.avi", "DIVX");
        const auto bad = headerFile(dir, "bad.avi", "H264");
        window.patchFiles({good.string(), bad.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QVERIFY(!resultsShown(window));
        QVERIFY(window.resultsOffered());
        QVERIFY(window.hintLabel->font().underline());
        QCOMPARE(window.hintLabel->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(boxes.shown.empty());

        QTest::mouseClick(window.hintLabel, Qt::LeftButton);
        QVERIFY(resultsShown(window));
        QVERIFY(!window.resultsOffered());
        QVERIFY(!window.hintLabel->font().underline());
        QCOMPARE(resultRows(window).size(), 2);

        // Once open, it shows the next batch itself.
        window.patchFiles({bad.string(), good.string()});
        QTRY_VERIFY(!window.batchRunner->busy());
        QVERIFY(resultsShown(window));
        QVERIFY(!window.resultsOffered());
        QCOMPARE(window.resultsWindow->report().rows.front().path, bad.string());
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
        QString expected = kelmo::AboutNotice + QStringLiteral("\n\nFileVersion : 1.0.3.6");
#ifdef _WIN32
        expected += QStringLiteral(
            "\n\nライセンス: プログラムと同じフォルダーの THIRD-PARTY.txt をご覧ください。");
#endif
        QCOMPARE(boxes.shown[0].text, expected);
    }

    void menuItemsCaptionsAndImages() {
        TestMainWindow window;
        const QList<QAction*> items = window.popupMenu->actions();
        const struct {
            const char* name;
            const char* caption;  // empty for a separator
        } expected[] = {
            {"O1", "環境オプション(&O)..."},
            {"N1", ""},
            {"H1", "ヘルプ表示(&H)"},
            {"BrindlecraftW1", "Brindlecraft(&W)"},
            {"A1", "バージョン情報(&A)"},
            {"N2", ""},
            {"CheckFiles1", "ファイルを調べる(&C)..."},
            {"Results1", "結果(&R)..."},
            {"U1", "元に戻す(&U)"},
            {"KELMOX1", "KELMO終了(&X)"},
        };
        QCOMPARE(items.size(), qsizetype(std::size(expected)));
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i]->objectName(), QString::fromUtf8(expected[i].name));
            QCOMPARE(items[i]->text(), QString::fromUtf8(expected[i].caption));
            QCOMPARE(items[i]->isSeparator(), expected[i].caption[0] == '\0');
            QCOMPARE(items[i]->icon().isNull(), items[i]->isSeparator());
            QVERIFY(items[i]->shortcut().isEmpty());
        }
        // The web-site item is there only where the build names a site.
        QVERIFY(window.siteAddress().isEmpty() || window.siteItem->isVisible());
        window.setSiteAddress(QString());
        QVERIFY(!window.siteItem->isVisible());
        QVERIFY(!window.siteAction->isEnabled());
        window.siteItem->trigger();
        QCOMPARE(window.opened, QStringList{});
        window.setSiteAddress(kSite);
        QVERIFY(window.siteItem->isVisible());
        window.siteItem->trigger();
        QCOMPARE(window.opened, QStringList{kSite});
    }

    // The help item and the help action hand the help file to the desktop. A missing file is
    // not handed on; it, and a desktop with no program for PDF files, is reported with the
    // path, the latter pointing at the manual page.
    void helpThatCannotBeOpenedIsReported_data() {
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("desktopOpens");
        QTest::addColumn<QString>("message");  // empty: none
        QTest::newRow("opened") << true << true << QString();
#ifdef _WIN32
        // Windows has no manual pages.
        QTest::newRow("no viewer")
            << true << false
            << QStringLiteral(
                   "PDFファイルを開くプログラムが見つからないため、ヘルプファイルを表示"
                   "できません。PDFビューアーを入れるか、Webブラウザーでファイルを開いてください"
                   "。");
#else
        QTest::newRow("no viewer")
            << true << false
            << QStringLiteral(
                   "PDFファイルを開くプログラムが見つからないため、ヘルプファイルを表示"
                   "できません。PDFビューアーを入れるか、マニュアルページをご覧ください"
                   ": man kelmo");
#endif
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
            QCOMPARE(shown.detail, QDir::toNativeSeparators(window.helpFile));
        }
    }

    // The web site item and action report an address the desktop cannot open, naming it.
    void siteThatCannotBeOpenedIsReported() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        window.setSiteAddress(kSite);
        window.desktopOpens = false;
        window.siteItem->trigger();
        window.siteAction->trigger();
        QCOMPARE(window.opened, QStringList({kSite, kSite}));
        QCOMPARE(boxes.shown.size(), size_t(2));
        for (const auto& shown : boxes.shown) {
            QCOMPARE(shown.kind, kelmo::MessageKind::Error);
            QCOMPARE(shown.text, kNoBrowser);
            QCOMPARE(shown.detail, kSite);
        }
    }

    // xdg-open starts, finds no browser and fails: the address is reported all the same,
    // once xdg-open has said so; one that opens it says nothing.
    void siteThatXdgOpenCannotOpenIsReported_data() {
        QTest::addColumn<QString>("script");  // the xdg-open found on PATH
        QTest::addColumn<bool>("reported");
        QTest::newRow("a browser") << QStringLiteral("exit 0") << false;
        QTest::newRow("no browser")
            << QStringLiteral("echo 'no method available' >&2; exit 3") << true;
        QTest::newRow("killed") << QStringLiteral("kill -9 $$") << true;
    }
    void siteThatXdgOpenCannotOpenIsReported() {
#ifdef _WIN32
        QSKIP("xdg-open is Linux's: Windows opens the address with the shell's open verb");
#endif
        QFETCH(QString, script);
        QFETCH(bool, reported);
        const QString bin = config_->filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString asked = config_->filePath(QStringLiteral("asked"));
        QFile tool(bin + QStringLiteral("/xdg-open"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(
            QStringLiteral("#!/bin/sh\necho \"$@\" >'%1'\n%2\n").arg(asked, script).toUtf8());
        tool.close();
        QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const EnvironmentVariable path("PATH", bin.toLocal8Bit().constData());

        RecordingMessageBoxes boxes;
        TestMainWindow window;
        window.realDesktop = true;
        window.setSiteAddress(kSite);
        window.siteItem->trigger();
        QTRY_VERIFY(QFile::exists(asked) && QFile(asked).size() > 0);
        QTRY_COMPARE(window.findChildren<QProcess*>().size(), qsizetype(0));
        QFile answer(asked);
        QVERIFY(answer.open(QIODevice::ReadOnly));
        QCOMPARE(answer.readAll(), kSite.toUtf8() + '\n');
        QCOMPARE(boxes.texts(), reported ? QStringList{kNoBrowser} : QStringList{});
        boxes.shown.clear();
    }

    // The window has nothing that takes the keyboard: Shift+F10 opens the menu as the Menu
    // key does, F1 the help.
    void keysOpenTheMenuAndTheHelp() {
        RecordingMessageBoxes boxes;
        TestMainWindow window;
        window.helpFile = config_->filePath(QStringLiteral("missing.pdf"));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(window.popupMenu->isVisible());
        QVERIFY(window.rect().contains(window.mapFromGlobal(window.popupMenu->pos())));
        window.popupMenu->hide();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_F1);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("ヘルプファイルを開けませんでした。")});
        boxes.shown.clear();
    }

    // Files dragged over the window light it up until they leave or are dropped.
    void dragOverTheWindowIsShown() {
        TestMainWindow window;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(config_->filePath(QStringLiteral("a.avi")))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(window.backgroundRole(), QPalette::Highlight);
        QCOMPARE(window.dropLabel->foregroundRole(), QPalette::HighlightedText);
        QDragLeaveEvent leave;
        QApplication::sendEvent(&window, &leave);
        QCOMPARE(window.backgroundRole(), QPalette::Button);
        QCOMPARE(window.dropLabel->foregroundRole(), QPalette::ButtonText);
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
#ifdef _WIN32
        if (!script.isEmpty()) {
            QSKIP(
                "Windows has no xdg-mime: the shell's open verb fails for a type without a "
                "program");
        }
#endif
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
