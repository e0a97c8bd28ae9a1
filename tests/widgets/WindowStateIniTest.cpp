/*
 * Checks how WindowStateIni stores a window's position, size and widget values in an ini file and
 * restores them. A test typically builds a SetupWindow, changes some widgets, calls save() or
 * load(), and then compares the file's exact bytes or the widgets with what is expected. All tests
 * share one temporary settings folder, which init() empties and points the settings variable at
 * before each run, so no test depends on what an earlier one stored. The failure tests also record
 * the message boxes shown and check the error thrown.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "EnvironmentVariable.h"
#include "PrivateUserFolders.h"
#ifndef _WIN32
#include "FileSizeLimit.h"
#endif
#include "core/Errors.h"
#include "support/RecordingMessageBoxes.h"
#include "widgets/MessageBoxes.h"
#include "widgets/WindowStateIni.h"

using kelmo::WindowStateIni;

namespace {

// A window shaped like the settings dialog: a label, two group boxes holding the combo and
// check boxes, a button, and a nameless edit that has no key.
struct SetupWindow {
    // Held by value and parent, direct or through a group box, of all that the pointers below
    // point to. They own nothing and are valid only as long as this struct.
    QWidget window;
    QComboBox* xvidHandler;
    QCheckBox* xvidSetsBitCount;
    QComboBox* xvidBitCount;
    QGroupBox* groupBox2;
    QComboBox* mpeg4Handler;
    QCheckBox* divx3ToMsMpeg4;
    WindowStateIni* stateIni;

    // The order in which the widgets are made here is the order of the keys in the expected files,
    // so adding, moving or renaming a named one changes the bytes that several tests compare.
    SetupWindow() {
        window.setObjectName("SetupForm");
        auto* layout = new QVBoxLayout(&window);
        // The object name doubles as the key in the ini file. The widget comes back as a plain
        // QWidget pointer, hence the casts at the calls, which must name the type just created.
        auto add = [](QWidget* w, const char* name, QLayout* into) {
            w->setObjectName(name);
            into->addWidget(w);
            return w;
        };
        add(new QLabel("XviD", &window), "Label1", layout);
        auto* group1 = static_cast<QGroupBox*>(add(new QGroupBox(&window), "GroupBox1", layout));
        auto* inner1 = new QVBoxLayout(group1);
        xvidHandler = static_cast<QComboBox*>(add(new QComboBox(group1), "DescCode1", inner1));
        // This box and VideoSample can hold typed text that is not among their items; DescCode2
        // stays without an edit field, so the tests cover both sorts. Filling an empty combo box
        // selects its first item, which is why an untouched window stores 0 for each.
        xvidHandler->setEditable(true);
        xvidHandler->addItems({"XVID", "DIVX"});
        xvidSetsBitCount =
            static_cast<QCheckBox*>(add(new QCheckBox(group1), "ChangeVideoSample", inner1));
        xvidBitCount = static_cast<QComboBox*>(add(new QComboBox(group1), "VideoSample", inner1));
        xvidBitCount->setEditable(true);
        xvidBitCount->addItems({"24", "16"});
        groupBox2 = static_cast<QGroupBox*>(add(new QGroupBox(&window), "GroupBox2", layout));
        auto* inner2 = new QVBoxLayout(groupBox2);
        mpeg4Handler = static_cast<QComboBox*>(add(new QComboBox(groupBox2), "DescCode2", inner2));
        mpeg4Handler->addItems({"DIVX", "XVID"});
        divx3ToMsMpeg4 =
            static_cast<QCheckBox*>(add(new QCheckBox(groupBox2), "ForceMSMP4", inner2));
        add(new QPushButton("OK", &window), "SetupOK", layout);
        layout->addWidget(new QLineEdit("no key", &window));

        // A child of the window it stores, so it is deleted along with it. The values set here are
        // the common start; tests that need others change them before calling load() or save().
        stateIni = new WindowStateIni(&window);
        stateIni->section = "alice";
        stateIni->keepWindowPosition = true;
        stateIni->saveFolder = "Brindlecraft";
    }
};

// A file that cannot be opened gives "(missing)" instead of an empty array, so a comparison tells
// an absent file from an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Makes the folder first, because init() leaves the settings root empty, and replaces any earlier
// content. The file is closed when f goes out of scope, so the bytes are written out before the
// caller loads them.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

}  // namespace

class WindowStateIniTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir config_;
    EnvironmentVariable savedSettingsRoot_{kSettingsRootVariable};

    // The path is put together here from the settings root, the save folder and the application
    // name, independently of WindowStateIni::iniPath(), so that the two can be compared.
    QString iniPath() const {
        return systemPath(config_.path() + "/Brindlecraft/" + QCoreApplication::applicationName() +
                          ".ini");
    }

private slots:
    // Qt Test calls this before each test function and again before each data row. The variable is
    // set anew because some tests change the environment. removeRecursively() deletes the folder
    // itself too, so it has to be made again.
    void init() {
        savedSettingsRoot_.set(systemPath(config_.path()).toUtf8().constData());
        QDir(config_.path()).removeRecursively();
        QDir().mkpath(config_.path());
    }

    // Two windows write to one file. The second names its section "ALICE" yet its keys land in the
    // existing [alice], so section names match without regard to case and the first spelling
    // stays. Each window's object name prefixes its position keys, which keeps them apart.
    void firstSavesWriteTheirKeysInWalkOrder() {
        SetupWindow setup;
        setup.window.move(120, 45);
        setup.stateIni->save();
        QCOMPARE(setup.stateIni->iniPath(), iniPath());

        // The main window: two labels, so only its position.
        QWidget mainWindow;
        mainWindow.setObjectName("FusenForm");
        new QLabel("KELMO", &mainWindow);
        auto* mainStateIni = new WindowStateIni(&mainWindow);
        mainStateIni->section = "ALICE";
        mainStateIni->keepWindowPosition = true;
        mainStateIni->saveFolder = "Brindlecraft";
        mainWindow.move(-1200, 8);
        mainStateIni->save();

        QCOMPARE(readFile(iniPath()), QByteArray("[alice]\n"
                                                 "SetupFormTop=45\n"
                                                 "SetupFormLeft=120\n"
                                                 "DescCode1=0\n"
                                                 "ChangeVideoSample=0\n"
                                                 "VideoSample=0\n"
                                                 "DescCode2=0\n"
                                                 "ForceMSMP4=0\n"
                                                 "FusenFormTop=8\n"
                                                 "FusenFormLeft=-1200\n"));
    }

    // With nothing stored, the position falls back to (0, 0) although the window stood at (300,
    // 200), while the combo box and check box keep what they had. A missing file is no error, so
    // no message box appears.
    void loadWithoutAFileKeepsTheWidgetsAndMakesOnlyTheFolder() {
        SetupWindow setup;
        setup.window.move(300, 200);
        setup.mpeg4Handler->setCurrentIndex(1);
        setup.divx3ToMsMpeg4->setChecked(true);

        RecordingMessageBoxes boxes;
        setup.stateIni->load();

        QCOMPARE(setup.window.pos(), QPoint(0, 0));
        QCOMPARE(setup.mpeg4Handler->currentIndex(), 1);
        QVERIFY(setup.divx3ToMsMpeg4->isChecked());
        QVERIFY(boxes.shown.empty());
        QVERIFY(QFileInfo(config_.path() + "/Brindlecraft").isDir());
        QVERIFY(QDir(config_.path() + "/Brindlecraft").isEmpty());
    }

    // load() writes the name it chose back into the section field, and the later save() uses it
    // from there. The name is the executable's file name with any extension. Position keeping is
    // off, so only the widgets are stored under it.
    void emptySectionBecomesTheExecutableName() {
        SetupWindow setup;
        setup.stateIni->section.clear();
        setup.stateIni->keepWindowPosition = false;
        setup.stateIni->load();
        QCOMPARE(setup.stateIni->section,
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        setup.stateIni->save();
        QVERIFY(readFile(iniPath()).startsWith("[" + setup.stateIni->section.toUtf8() + "]\n"));
    }

    void storedPositionIsRestored_data() {
        QTest::addColumn<QByteArray>("top");
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QPoint>("pos");
        // Both prefixes mark base 16, so 0x20 and $20 each give 2 * 16 = 32.
        QTest::newRow("hexadecimal") << QByteArray("0x20") << QByteArray("$20") << QPoint(32, 32);
        QTest::newRow("left of every screen")
            << QByteArray("10") << QByteArray("-1200") << QPoint(0, 10);
        // Text that is no number counts as 0 for its own coordinate only; the other one, 2, is
        // still used.
        QTest::newRow("not a number") << QByteArray("abc") << QByteArray("2") << QPoint(2, 0);
    }

    void storedPositionIsRestored() {
        QFETCH(QByteArray, top);
        QFETCH(QByteArray, left);
        QFETCH(QPoint, pos);
        // Section and top key are spelt in a different case from the one save() writes, so these
        // rows also show that a load ignores case in both.
        writeFile(iniPath(), "[Alice]\nsetupformtop=" + top + "\nSetupFormLeft=" + left + "\n");
        SetupWindow setup;
        // Starts away from all the expected positions, so a load that did nothing would fail in
        // each row.
        setup.window.move(500, 500);
        setup.stateIni->load();
        QCOMPARE(setup.window.pos(), pos);
    }

    // A position no screen shows (a monitor unplugged) comes back wholly on the nearest
    // screen, frame included, and the next save keeps that.
    void positionOffEveryScreenIsPulledOnAndSavedSo() {
        writeFile(iniPath(), "[alice]\nSetupFormTop=2000\nSetupFormLeft=3000\n");
        SetupWindow setup;
        setup.window.setFixedSize(200, 100);
        setup.stateIni->load();
        // bottomRight() is the last pixel inside the rectangle, so adding (1, 1) gives the outer
        // edge. The 200x100 window with 10 pixels of width and 40 of height left for a frame takes
        // 210x140: on an 800x600 screen at the origin it would land at (590, 460).
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Before the window is shown its frame is not known: room is left for one.
        const QPoint pulled = screen.bottomRight() + QPoint(1, 1) - QPoint(210, 140);
        QCOMPARE(setup.window.pos(), pulled);
        setup.stateIni->save();
        const QByteArray saved = readFile(iniPath());
        QVERIFY(saved.contains("SetupFormTop=" + QByteArray::number(pulled.y()) + "\n"));
        QVERIFY(saved.contains("SetupFormLeft=" + QByteArray::number(pulled.x()) + "\n"));
    }

    // Where the platform cannot say where a window stands (Wayland), the position Qt reports
    // is made up: a save leaves the stored one as it was, widgets saved as always, and the
    // position found says so.
    void positionThePlatformCannotReportIsNotStored() {
        writeFile(iniPath(), "[alice]\nSetupFormTop=45\nSetupFormLeft=120\n");
        SetupWindow setup;
        // Set before the load as well as the save. The load still counts the stored position as
        // found, whatever the platform then does with the window.
        setup.stateIni->platformPlacesWindows = false;
        setup.stateIni->load();
        QVERIFY(setup.stateIni->positionLoaded());
        // Stands in for a made-up position: were it stored, the file would hold -30 and -3 instead
        // of 45 and 120.
        setup.window.move(-3, -30);
        setup.divx3ToMsMpeg4->setChecked(true);
        setup.stateIni->save();
        QCOMPARE(readFile(iniPath()), QByteArray("[alice]\n"
                                                 "SetupFormTop=45\n"
                                                 "SetupFormLeft=120\n"
                                                 "DescCode1=0\n"
                                                 "ChangeVideoSample=0\n"
                                                 "VideoSample=0\n"
                                                 "DescCode2=0\n"
                                                 "ForceMSMP4=1\n"));

        // With only the top stored, the position does not count as loaded: both keys are needed.
        // The same object loads twice, so the result of the first load must not linger.
        writeFile(iniPath(), "[alice]\nSetupFormTop=45\n");
        setup.stateIni->load();
        QVERIFY(!setup.stateIni->positionLoaded());
    }

    // The size flag alone stores neither size nor position, so no key with the window's name
    // appears. With both flags on, the first save's widget keys keep their places and the new
    // window keys go after them, which is why the order differs from a first save with the
    // position on.
    void sizeIsKeptOnlyTogetherWithPosition() {
        SetupWindow setup;
        setup.stateIni->keepWindowPosition = false;
        setup.stateIni->keepWindowSize = true;
        setup.window.move(10, 20);
        setup.stateIni->save();
        QVERIFY(!readFile(iniPath()).contains("SetupForm"));

        setup.stateIni->keepWindowPosition = true;
        setup.window.resize(333, 222);
        setup.stateIni->save();
        QVERIFY(readFile(iniPath()).startsWith(
            "[alice]\nDescCode1=0\nChangeVideoSample=0\nVideoSample=0\nDescCode2=0\n"
            "ForceMSMP4=0\nSetupFormTop=20\nSetupFormLeft=10\nSetupFormheight=222\n"
            "SetupFormwidth=333\n"));

        // A fresh window takes over both the position and the size, so the values come from the
        // file and not from the window that saved them.
        SetupWindow other;
        other.stateIni->keepWindowSize = true;
        other.stateIni->load();
        QCOMPARE(other.window.pos(), QPoint(10, 20));
        QCOMPARE(other.window.size(), QSize(333, 222));
    }

    // Any number other than 0 ticks the box, negative ones included. Text that is no number leaves
    // the box as it was, so that case is tried from both starting states.
    void checkBoxValues_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("2 ticks") << QByteArray("2") << false << true;
        QTest::newRow("-1 ticks") << QByteArray("-1") << false << true;
        QTest::newRow("0 clears") << QByteArray("0") << true << false;
        QTest::newRow("abc keeps ticked") << QByteArray("abc") << true << true;
        QTest::newRow("abc keeps clear") << QByteArray("abc") << false << false;
    }

    void checkBoxValues() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, before);
        QFETCH(bool, after);
        writeFile(iniPath(), "[alice]\nForceMSMP4=" + stored + "\n");
        SetupWindow setup;
        setup.divx3ToMsMpeg4->setChecked(before);
        setup.stateIni->load();
        QCOMPARE(setup.divx3ToMsMpeg4->isChecked(), after);
    }

    // QCheckBox::isChecked() is true for a partly ticked box, so a save that relied on it would
    // write 1. Only a full tick may count.
    void partlyTickedBoxIsStoredAsNotTicked() {
        SetupWindow setup;
        setup.divx3ToMsMpeg4->setTristate(true);
        setup.divx3ToMsMpeg4->setCheckState(Qt::PartiallyChecked);
        setup.stateIni->save();
        QVERIFY(readFile(iniPath()).contains("\nForceMSMP4=0\n"));
    }

    void radioButtonsAndOtherKindsRoundTrip() {
        // Builds the same window twice, once to save and once to load, so that the keys match.
        // Position keeping is not switched on here, and the expected file accordingly holds widget
        // keys only.
        auto build = [](QWidget& window) {
            window.setObjectName("Other");
            auto* a = new QRadioButton(&window);
            a->setObjectName("RadioA");
            auto* b = new QRadioButton(&window);
            b->setObjectName("RadioB");
            auto* name = new QLineEdit(&window);
            name->setObjectName("UserName");
            auto* notes = new QPlainTextEdit(&window);
            notes->setObjectName("Notes");
            auto* list = new QListWidget(&window);
            list->setObjectName("Codes");
            list->addItems({"XVID", "DX50", "MP4S"});
            auto* stateIni = new WindowStateIni(&window);
            stateIni->section = "alice";
            stateIni->saveFolder = "Brindlecraft";
            return stateIni;
        };
        QWidget saved;
        WindowStateIni* saver = build(saved);
        saved.findChild<QRadioButton*>("RadioB")->setChecked(true);
        saved.findChild<QLineEdit*>("UserName")->setText("付箋 user");
        // An ini value ends with its line, so only "first line" is stored. The second line must
        // not reach the file, where "second=line" would read as a key of its own.
        saved.findChild<QPlainTextEdit*>("Notes")->setPlainText("first line\nsecond=line");
        saved.findChild<QListWidget*>("Codes")->setCurrentRow(2);
        saver->save();
        QCOMPARE(readFile(iniPath()), QByteArray("[alice]\nRadioA=0\nRadioB=1\nUserName=付箋 user\n"
                                                 "Notes=first line\nCodes=2\n"));

        QWidget loaded;
        WindowStateIni* loader = build(loaded);
        // Ticked beforehand, so the load has to move the tick to RadioB rather than find it there
        // already.
        loaded.findChild<QRadioButton*>("RadioA")->setChecked(true);
        loader->load();
        QVERIFY(!loaded.findChild<QRadioButton*>("RadioA")->isChecked());
        QVERIFY(loaded.findChild<QRadioButton*>("RadioB")->isChecked());
        QCOMPARE(loaded.findChild<QLineEdit*>("UserName")->text(), QString("付箋 user"));
        QCOMPARE(loaded.findChild<QPlainTextEdit*>("Notes")->toPlainText(), QString("first line"));
        QCOMPARE(loaded.findChild<QListWidget*>("Codes")->currentRow(), 2);

        // A stored "0" for both clears even the exclusive pair.
        writeFile(iniPath(), "[alice]\nRadioA=0\nRadioB=0\n");
        // Qt ignores setChecked(false) on the ticked button of an auto-exclusive set, so merely
        // calling it for each key would leave RadioB ticked.
        loader->load();
        QVERIFY(!loaded.findChild<QRadioButton*>("RadioA")->isChecked());
        QVERIFY(!loaded.findChild<QRadioButton*>("RadioB")->isChecked());
    }

    void tagFilterAndWidgetKinds() {
        SetupWindow setup;
        setup.stateIni->keepWindowPosition = false;
        setup.stateIni->filterByTag = true;
        // Each widget is judged by its own Tag property. DescCode2 is stored although its group
        // box has tag 5 when save() runs, and ForceMSMP4, which has no tag, is left out.
        setup.stateIni->enabledTag = 3;
        setup.mpeg4Handler->setProperty("Tag", 3);  // inside a group box whose tag is 0
        setup.xvidSetsBitCount->setProperty("Tag", 3);
        setup.groupBox2->setProperty("Tag", 5);
        setup.stateIni->save();
        QCOMPARE(readFile(iniPath()), QByteArray("[alice]\nChangeVideoSample=0\nDescCode2=0\n"));

        // Without the combo box bit, combo boxes are neither stored nor restored and their
        // keys stay as they are; the radio group and hot-key bits select nothing.
        writeFile(iniPath(), "[alice]\nDescCode1=1\nForceMSMP4=1\n");
        // DescCode1 is 1 in the file but the combo box stays at 0 after the load, and the save
        // then leaves the 1 alone instead of writing that 0. ChangeVideoSample is new to the file,
        // so it comes last.
        SetupWindow noCombos;
        noCombos.stateIni->keepWindowPosition = false;
        noCombos.stateIni->storedKinds =
            static_cast<kelmo::WidgetKinds>(0xFF & ~kelmo::bitOf(kelmo::WidgetKind::ComboBox) &
                                            ~kelmo::bitOf(kelmo::WidgetKind::RadioGroup) &
                                            ~kelmo::bitOf(kelmo::WidgetKind::HotKey));
        noCombos.stateIni->load();
        QCOMPARE(noCombos.xvidHandler->currentIndex(), 0);
        QVERIFY(noCombos.divx3ToMsMpeg4->isChecked());
        noCombos.xvidSetsBitCount->setChecked(true);
        noCombos.stateIni->save();
        QCOMPARE(readFile(iniPath()),
                 QByteArray("[alice]\nDescCode1=1\nForceMSMP4=1\nChangeVideoSample=1\n"));
    }

    void comboBoxIndexIsRestored_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("an item") << QByteArray("1") << 1 << "DIVX";
        // An index outside the items, whether -1 or 5 in a box of two, leaves nothing selected and
        // clears the edit field. Text that is no number leaves the selection alone.
        QTest::newRow("-1 clears selection and text") << QByteArray("-1") << -1 << "";
        QTest::newRow("past the end clears") << QByteArray("5") << -1 << "";
        QTest::newRow("not a number keeps") << QByteArray("abc") << 0 << "XVID";
    }

    void comboBoxIndexIsRestored() {
        QFETCH(QByteArray, stored);
        QFETCH(int, index);
        QFETCH(QString, text);
        // Both combo boxes get the same stored value, but their items are in opposite order, so
        // the expected text applies to the first box only and the second is checked by index.
        writeFile(iniPath(), "[alice]\nDescCode1=" + stored + "\nDescCode2=" + stored + "\n");
        SetupWindow setup;
        setup.xvidHandler->setCurrentIndex(0);
        setup.stateIni->load();
        QCOMPARE(setup.xvidHandler->currentIndex(), index);
        QCOMPARE(setup.xvidHandler->currentText(), text);
        QCOMPARE(setup.mpeg4Handler->currentIndex(), index);  // a box without an edit field
    }

    void typedComboTextSurvivesSaveAndLoad() {
        SetupWindow setup;
        // setEditText() leaves currentIndex() at 0, so the save must go by the text. "MP4S"
        // matches no item and is stored as -1 with an extra Text key; "16" is item 1 of its box
        // and is stored as a plain index.
        setup.xvidHandler->setEditText("MP4S");
        setup.xvidBitCount->setEditText("16");  // typed, but one of the items
        setup.stateIni->keepWindowPosition = false;
        setup.stateIni->save();
        QCOMPARE(readFile(iniPath()), QByteArray("[alice]\nDescCode1=-1\nDescCode1Text=MP4S\n"
                                                 "ChangeVideoSample=0\nVideoSample=1\n"
                                                 "DescCode2=0\nForceMSMP4=0\n"));

        SetupWindow loaded;
        loaded.stateIni->load();
        QCOMPARE(loaded.xvidHandler->currentText(), QString("MP4S"));
        QCOMPARE(loaded.xvidBitCount->currentText(), QString("16"));

        // Choosing an item again drops the typed text from the file, and nothing else.
        loaded.xvidHandler->setCurrentIndex(1);
        loaded.stateIni->keepWindowPosition = false;
        loaded.stateIni->save();
        QCOMPARE(readFile(iniPath()), QByteArray("[alice]\nDescCode1=1\nChangeVideoSample=0\n"
                                                 "VideoSample=1\nDescCode2=0\nForceMSMP4=0\n"));
    }

    void readOnlyFileFailsWithBothMessages() {
        SetupWindow setup;
        setup.stateIni->save();
        const QByteArray before = readFile(iniPath());
        // Only the file is made read-only, not its folder, and the save must fail all the same and
        // leave the content as it was.
        QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::ReadGroup);

        setup.window.move(40, 50);
        setup.divx3ToMsMpeg4->setChecked(true);
        RecordingMessageBoxes boxes;
        bool failed = false;
        try {
            setup.stateIni->save();
        } catch (const kelmo::Error& e) {
            failed = true;
            QCOMPARE(QString::fromStdString(e.what()), iniPath() + " に書き込めません");
            // Has to run inside the catch block, while the exception is still current. save()
            // shows the first message itself before it throws; this call adds the second, the
            // error's text with a full stop.
            kelmo::handleCurrentException();  // what the application's handler shows next
        }
        QVERIFY(failed);
        QCOMPARE(boxes.texts(),
                 QStringList({"Can not save to IniFile", iniPath() + " に書き込めません。"}));
        QCOMPARE(boxes.shown[0].kind, kelmo::MessageKind::Plain);
        QCOMPARE(readFile(iniPath()), before);
        QCOMPARE(setup.window.pos(), QPoint(40, 50));
    }

    void keysStoredBeforeAFailureStayInTheFile() {
#ifdef _WIN32
        QSKIP(
            "Windows has no limit on the size of a process's files (RLIMIT_FSIZE) to make a "
            "write fail part way");
#else
        SetupWindow setup;
        setup.window.move(120, 45);
        RecordingMessageBoxes boxes;
        {
            // Room for the section, the position and the first widget; not the second.
            const FileSizeLimit limit(60);
            QVERIFY_THROWS_EXCEPTION(kelmo::Error, setup.stateIni->save());
        }
        // Only the message from save() itself appears, as nothing here hands the error on to
        // handleCurrentException().
        QCOMPARE(boxes.texts(), QStringList{"Can not save to IniFile"});
        QCOMPARE(readFile(iniPath()),
                 QByteArray("[alice]\nSetupFormTop=45\nSetupFormLeft=120\nDescCode1=0\n"));
        // Hidden files are listed too, so a temporary file left beside the ini after the failed
        // write would show up here.
        QCOMPARE(QDir(config_.path() + "/Brindlecraft").entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(iniPath()).fileName()});
#endif
    }

    // A fresh account has no ~/.config yet (on Windows, a profile whose AppData\Roaming is not
    // there yet): every missing level is made, on Linux private to the user.
    void saveMakesEveryMissingFolder() {
#ifdef _WIN32
        const QString root = config_.path() + "/Users/new-user/AppData/Roaming";
        savedSettingsRoot_.set(systemPath(root).toUtf8().constData());
        const QStringList made = {config_.path() + "/Users", root, root + "/Brindlecraft"};
#else
        const EnvironmentVariable home("HOME");
        // Without XDG_CONFIG_HOME the settings root is .config under HOME. The new HOME does not
        // exist either, so the save has several levels to make.
        qunsetenv("XDG_CONFIG_HOME");
        const QString freshHome = config_.path() + "/home/new-user";
        qputenv("HOME", freshHome.toUtf8());
        const QString root = freshHome + "/.config";
        const QStringList made = {root, root + "/Brindlecraft"};
#endif
        SetupWindow setup;
        setup.stateIni->save();
        const QString file = root + "/Brindlecraft/" + QCoreApplication::applicationName() + ".ini";
        QCOMPARE(setup.stateIni->iniPath(), systemPath(file));
        QVERIFY(readFile(file).startsWith("[alice]\n"));
        for (const QString& folder : made) {
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
#ifndef _WIN32
            // Qt keeps the rights of owner, user, group and others in one hexadecimal digit each,
            // so 0x7777 masks them all. The expected value is 0x7700, mode 0700 on disk: a single
            // right for group or others fails the test.
            QCOMPARE(QFileInfo(folder).permissions() & 0x7777,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
#endif
        }
    }

    void unknownConfigFolderFailsToSaveAndLoadsDefaults() {
#ifdef _WIN32
        QSKIP(
            "Windows always names a settings folder: without %APPDATA% the shell's own "
            "(SHGetFolderPathW)");
#endif
        const EnvironmentVariable home("HOME");
        // With both variables gone there is no folder to derive. Loading treats this like a
        // missing file: position (0, 0), widgets kept, no error. Saving has to report it.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("HOME");
        SetupWindow setup;
        setup.window.move(70, 80);
        setup.divx3ToMsMpeg4->setChecked(true);
        RecordingMessageBoxes boxes;

        setup.stateIni->load();
        QCOMPARE(setup.window.pos(), QPoint(0, 0));
        QVERIFY(setup.divx3ToMsMpeg4->isChecked());
        QVERIFY(setup.stateIni->iniPath().isEmpty());

        try {
            setup.stateIni->save();
            // Reached only if save() returns normally, which would mean the settings went to some
            // unknown place.
            QFAIL("saved without a config folder");
        } catch (const kelmo::Error& e) {
            // With no root to put in front, the message names the file by its relative path,
            // starting at the save folder.
            QCOMPARE(
                QString::fromStdString(e.what()),
                "Brindlecraft/" + QCoreApplication::applicationName() + ".ini に書き込めません");
        }
        QCOMPARE(boxes.texts(), QStringList{"Can not save to IniFile"});
    }
};

// Creates the QApplication that widgets and QGuiApplication::primaryScreen() need, then runs the
// tests. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(WindowStateIniTest)
#include "WindowStateIniTest.moc"
