/*
 * Drives the real settings dialog with key presses, clicks and window calls, then checks what it
 * shows, what its settings file holds and what the AVI patcher writes with it. Most checks follow
 * one path: change a widget, confirm or cancel, then compare the live values, the raw file bytes
 * or a small patched AVI file with a baseline taken earlier. In those AVI fixtures the handler
 * code is at byte 112, the bit count at 186 and the compression code at 188. The tests share no
 * dialog; the folders and the message box recorder are renewed for each test function and each
 * data row. A message box that a test neither expects nor clears makes the test fail.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "AviFixtures.h"
#include "PatchFiles.h"
#include "PatchValues.h"
#include "PrivateUserFolders.h"
#include "RecordingReporter.h"
#include "core/patch/Patcher.h"
#include "core/settings/SettingsSchema.h"
#include "gui/LiveDialogSettings.h"
#include "gui/SettingsDialog.h"
#include "support/RecordingMessageBoxes.h"
#include "widgets/WindowStateIni.h"

// Found by QCOMPARE through argument-dependent lookup, so in the namespace of PatchValues.
namespace kelmo {
// QCOMPARE prints both sides with this when they differ. Qt Test frees the returned text with
// delete[], so it has to be a qstrdup copy and not a pointer into the temporary string.
char* toString(const PatchValues& v) {
    return qstrdup(describe(v).c_str());
}
}  // namespace kelmo

namespace {

// Gives the settings in the form the patcher takes them, straight from the dialog's widgets.
// valuesOf turns this, the design defaults or settings loaded from a file into the same
// PatchValues, so that any two of them can be compared.
kelmo::LiveDialogSettings settingsOf(const kelmo::SettingsDialog& dialog) {
    return kelmo::LiveDialogSettings(dialog);
}

// The path is known even while no file exists there, so a test can also ask whether the dialog has
// written one.
QString iniPathOf(const kelmo::SettingsDialog& dialog) {
    return dialog.windowStateIni->iniPath();
}

// A file that is missing or can't be opened reads as empty, just like an empty file. Comparing two
// results therefore shows that the stored bytes stayed the same; whether a file exists at all
// needs QFile::exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Dropping empty parts keeps the newline at the end of the file from adding an empty last entry,
// so the result can be compared with a plain list of the expected lines.
QStringList lines(const QString& path) {
    return QString::fromUtf8(readAll(path)).split(u'\n', Qt::SkipEmptyParts);
}

// Replaces the text of an edit field the way the user does, key by key; text beyond ASCII
// comes as an input method commits it.
void typeInto(QLineEdit* edit, const QString& text) {
    // Selecting all and pressing Backspace empties the field first, so the new text doesn't join
    // the old one. The field passes through the empty text and each partial text on the way, and a
    // check that runs on every change sees those too.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(edit, QString(c));
        } else {
            // A commit string enters the text at once, without a preedit stage. "日本" arrives as
            // two events, one per character, and sendEvent returns after each has been handled.
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(edit, &commit);
        }
    }
}

// The combo box must be editable, as lineEdit() is null otherwise.
void typeInto(QComboBox* combo, const QString& text) {
    typeInto(combo->lineEdit(), text);
}

// Every setting off its design value.
void changeEverything(kelmo::SettingsDialog& dialog) {
    // kEverythingChanged and the file lines expected in okStoresPositionAndValuesInKeyOrder spell
    // out the result of these calls, so a change here needs the same change in both.
    dialog.ui.mpeg4Handler->setCurrentIndex(1);
    dialog.ui.divx3ToMsMpeg4->setChecked(true);
    dialog.ui.mpeg4Compression->setCurrentIndex(1);
    dialog.ui.xvidSetsBitCount->setChecked(true);
    dialog.ui.xvidBitCount->setCurrentIndex(1);
    dialog.ui.xvidHandler->setCurrentIndex(1);
    dialog.ui.xvidCompression->setCurrentIndex(1);
    dialog.ui.mpeg4Also->setText("DX50 MP4V");
    dialog.ui.xvidAlso->setText("XVIX");
    dialog.ui.mp4AppleLabels->setChecked(false);
}

// The values changeEverything leaves behind, with the XviD group first: handler index 1 is DIVX,
// compression index 1 is DX50, the bit count is on and its index 1 is 16. The other group follows
// with XVID for both codes and its check box on, then the two lists of further codes and the Apple
// labels switched off.
const kelmo::PatchValues kEverythingChanged = {"DIVX", "DX50", true,   "16",        "XVID",
                                               "XVID", true,   "XVIX", "DX50 MP4V", false};

}  // namespace

// Qt Test calls the private slots by name: init and cleanup run around each test and each data
// row, and a slot ending in _data fills the table for the test of the same name. A row therefore
// can't rely on anything an earlier row stored.
class SettingsDialogTest : public QObject {
    Q_OBJECT

private:
    // Renewed for each test so that it starts with no stored settings;
    // firstStartHasDesignValuesInTheCorner fails if a settings file is left over from another
    // test.
    std::unique_ptr<PrivateUserFolders> config_;
    // Collects the message boxes the dialog would show, so that a test can check their kind and
    // text without anyone having to close them.
    std::unique_ptr<RecordingMessageBoxes> boxes_;

private slots:
    // The folders have to be in place before a test builds its dialog, because the dialog reads
    // its stored values and position when it is constructed.
    void init() {
        config_ = std::make_unique<PrivateUserFolders>();
        boxes_ = std::make_unique<RecordingMessageBoxes>();
    }

    void cleanup() {
        // A test that expects a message box has to clear the list itself once it has checked it.
        // The texts go into the failure message, so an unexpected warning can be read in the test
        // log.
        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes_->texts().join(u'|')));
        boxes_.reset();
        config_.reset();
    }

    void firstStartHasDesignValuesInTheCorner() {
        kelmo::SettingsDialog dialog;
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.pos(), QPoint(0, 0));
        QCOMPARE(valuesOf(settingsOf(dialog)), valuesOf(kelmo::settings_schema::DesignDefaults()));
        // Neither building nor showing the dialog may write the settings file; it appears with the
        // first OK.
        QVERIFY(!QFile::exists(iniPathOf(dialog)));

        dialog.show();
        QCOMPARE(dialog.pos(), QPoint(0, 0));
        QCOMPARE(valuesOf(settingsOf(dialog)), valuesOf(kelmo::settings_schema::DesignDefaults()));
        QVERIFY(!QFile::exists(iniPathOf(dialog)));
    }

    void okStoresPositionAndValuesInKeyOrder() {
        QString path;
        // Path and section are copied out because the dialog they come from is gone at the end of
        // the block. The file is then read, and a second dialog started, as after a real restart.
        QString section;
        {
            kelmo::SettingsDialog dialog;
            dialog.show();
            dialog.move(40, 30);
            changeEverything(dialog);
            dialog.ui.okButton->click();
            QVERIFY(!dialog.isVisible());
            path = iniPathOf(dialog);
            section = dialog.windowStateIni->section;
        }
        QVERIFY(!section.isEmpty());
        // The whole file is compared, so an extra, missing or reordered line fails. move(40, 30)
        // gives x as SetupFormLeft=40 and y as SetupFormTop=30. A combo box is stored by the index
        // of its item, a check box as 0 or 1 and a list of codes as its text.
        const QStringList expected = {
            u'[' + section + u']', "SetupFormTop=30", "SetupFormLeft=40",    "DescCode2=1",
            "ForceMSMP4=1",        "UsedCode2=1",     "AlsoCode2=DX50 MP4V", "ChangeVideoSample=1",
            "VideoSample=1",       "DescCode1=1",     "UsedCode1=1",         "AlsoCode1=XVIX",
            "Mp4AppleLabels=0",
        };
        QCOMPARE(lines(path), expected);

        // The next start comes up where OK left it, with the confirmed values.
        kelmo::SettingsDialog restarted;
        QCOMPARE(restarted.pos(), QPoint(40, 30));
        QCOMPARE(valuesOf(settingsOf(restarted)), kEverythingChanged);
    }

    void cancelRestoresValuesWithoutMoving() {
        kelmo::SettingsDialog dialog;
        dialog.show();
        dialog.move(40, 30);
        dialog.ui.xvidCompression->setCurrentIndex(1);
        dialog.ui.okButton->click();
        // The bytes after the first OK are the baseline: the Cancel below must leave the file
        // exactly like this, the old position 40, 30 included.
        const QByteArray stored = readAll(iniPathOf(dialog));

        dialog.show();
        dialog.move(100, 90);
        dialog.ui.xvidCompression->setCurrentIndex(0);
        dialog.ui.divx3ToMsMpeg4->setChecked(true);
        dialog.ui.cancelButton->click();

        QVERIFY(!dialog.isVisible());
        // Cancel puts the values back but leaves the window where the user dragged it. The stored
        // position is applied when the dialog is shown again.
        QCOMPARE(dialog.pos(), QPoint(100, 90));
        QCOMPARE(settingsOf(dialog).xvidCompression(), std::string("DX50"));
        QVERIFY(!settingsOf(dialog).divx3ToMsMpeg4());
        QCOMPARE(readAll(iniPathOf(dialog)), stored);

        // The next show brings back the position of the last OK.
        dialog.show();
        QCOMPARE(dialog.pos(), QPoint(40, 30));
    }

    // The title bar's close button and Esc are Cancel: the stored values come back at once,
    // so the next drop uses them; with nothing stored, the design values.
    void titleBarCloseAndEscBringBackTheStoredValues_data() {
        // Esc with stored values has no row here, as enterConfirmsAndEscCancels goes through that
        // case.
        QTest::addColumn<bool>("storedFirst");
        QTest::addColumn<bool>("byEsc");
        QTest::newRow("title bar, values stored") << true << false;
        QTest::newRow("title bar, nothing stored") << false << false;
        QTest::newRow("Esc, nothing stored") << false << true;
    }

    void titleBarCloseAndEscBringBackTheStoredValues() {
        QFETCH(bool, storedFirst);
        QFETCH(bool, byEsc);
        kelmo::SettingsDialog dialog;
        dialog.show();
        if (storedFirst) {
            dialog.ui.xvidCompression->setCurrentIndex(1);
            dialog.ui.okButton->click();
            // OK has hidden the dialog, so it needs to be shown again before there is anything to
            // close.
            dialog.show();
        }
        // Taken before the edits below: with storedFirst the compression code is DX50, otherwise
        // it is the design value XVID. With nothing stored, the file bytes read next are empty and
        // have to stay so.
        const kelmo::PatchValues stored = valuesOf(settingsOf(dialog));
        const QByteArray file = readAll(iniPathOf(dialog));

        typeInto(dialog.ui.xvidCompression, "MP4S");
        // "AB" is too short for a code and marks the field as invalid. The restored value must
        // clear that mark as well, which is checked after closing.
        typeInto(dialog.ui.xvidHandler, "AB");
        dialog.ui.divx3ToMsMpeg4->setChecked(true);
        dialog.ui.xvidAlso->setText("DX50");
        dialog.move(70, 60);
        if (byEsc) {
            // The key goes to the edit field inside the combo box and has to find its way up to
            // the dialog from there.
            QTest::keyClick(dialog.ui.xvidHandler->lineEdit(), Qt::Key_Escape);
        } else {
            QVERIFY(dialog.close());
        }

        QVERIFY(!dialog.isVisible());
        QCOMPARE(valuesOf(settingsOf(dialog)), stored);
        QCOMPARE(readAll(iniPathOf(dialog)), file);
        QCOMPARE(dialog.pos(), QPoint(70, 60));
        QVERIFY(!dialog.ui.xvidHandler->property("invalid").toBool());

        // The next drop writes the stored codes.
        QTemporaryDir dir;
        const std::filesystem::path clip = dir.filePath("clip.avi").toStdString();
        // The file starts with MP4S as its compression code, which is also what was typed before
        // closing. It differs from both possible stored codes, so neither an unpatched file nor a
        // leftover edit can pass the comparison below.
        fixtures::writeFile(clip, fixtures::aviHeader("XVID", "MP4S"));
        RecordingReporter reporter;
        kelmo::PatchAviFile(clip.string(), settingsOf(dialog), reporter);
        QVERIFY(reporter.reports.empty());
        QCOMPARE(fixtures::fourAt(fixtures::readFile(clip), 188), stored.xvidCompression);
    }

    // Showing a dialog that is already visible only raises it: the values being edited stay.
    void showingAVisibleDialogKeepsTheEdits() {
        kelmo::SettingsDialog dialog;
        dialog.show();
        // Nothing is stored yet, so if the second show() loaded the values again, the handler
        // would fall back to the design value DIVX and the last comparison would fail.
        dialog.ui.mpeg4Handler->setCurrentIndex(1);
        dialog.show();
        dialog.raise();
        QCOMPARE(settingsOf(dialog).mpeg4Handler(), std::string("XVID"));
    }

    // Keys reach the dialog from the focused edit field: Enter is OK, Esc is Cancel (which
    // restores), neither is the title-bar close.
    void enterConfirmsAndEscCancels() {
        kelmo::SettingsDialog dialog;
        dialog.show();
        QVERIFY(dialog.ui.okButton->isDefault());
        // Stores the design values first, so that Esc has a file to restore from and one whose
        // bytes must not change.
        dialog.ui.okButton->click();
        const QByteArray stored = readAll(iniPathOf(dialog));

        dialog.show();
        dialog.move(50, 50);
        dialog.ui.mpeg4Compression->setCurrentIndex(1);
        QTest::keyClick(dialog.ui.mpeg4Compression->lineEdit(), Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(settingsOf(dialog).mpeg4Compression(), std::string("DX50"));
        QCOMPARE(readAll(iniPathOf(dialog)), stored);

        dialog.show();
        dialog.ui.mpeg4Compression->setCurrentIndex(1);
        // Return is sent to the edit field, not to the button: it confirms because OK is the
        // dialog's default button. UsedCode2=1 in the file then shows that the values were stored
        // and the dialog was not merely hidden.
        QTest::keyClick(dialog.ui.mpeg4Compression->lineEdit(), Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QVERIFY(lines(iniPathOf(dialog)).contains("UsedCode2=1"));
    }

    void typedCodeSurvivesOkAndRestart() {
        QString path;
        {
            kelmo::SettingsDialog dialog;
            dialog.show();
            typeInto(dialog.ui.xvidHandler, "MP4S");
            dialog.ui.xvidSetsBitCount->setChecked(true);  // the bit count takes keys only then
            typeInto(dialog.ui.xvidBitCount, "32");
            QCOMPARE(settingsOf(dialog).xvidHandler(), std::string("MP4S"));
            dialog.ui.okButton->click();
            path = iniPathOf(dialog);
        }
        const QStringList stored = lines(path);
        // A typed text has no item index, so the key holds -1 and a second key ending in Text
        // holds what was typed. On the next start the two together bring the text back.
        QVERIFY(stored.contains("DescCode1=-1"));
        QVERIFY(stored.contains("DescCode1Text=MP4S"));
        QVERIFY(stored.contains("VideoSample=-1"));
        QVERIFY(stored.contains("VideoSampleText=32"));

        kelmo::SettingsDialog restarted;
        QCOMPARE(settingsOf(restarted).xvidHandler(), std::string("MP4S"));
        QCOMPARE(settingsOf(restarted).xvidBitCount(), std::string("32"));

        // Choosing an item again drops the typed code from the file.
        restarted.show();
        restarted.ui.xvidHandler->setCurrentIndex(1);
        restarted.ui.okButton->click();
        QVERIFY(lines(path).contains("DescCode1=1"));
        QVERIFY(!readAll(path).contains("DescCode1Text"));
        // Each field keeps its own Text key: picking an item for the handler removes
        // DescCode1Text, while the bit count typed before the restart stays.
        QVERIFY(readAll(path).contains("VideoSampleText=32"));
    }

    // What is typed into a field is checked as it is typed. A text that cannot be written
    // marks its field and says why in its tooltip; a patch meanwhile writes nothing with it
    // and names the field; OK refuses with a warning that names it and stores nothing. A
    // valid text is written exactly and stored.
    void typedTextsAreCheckedWhereTheyAreTyped_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clip");      // the code of the file patched meanwhile
        QTest::addColumn<int>("offset");        // where the typed text shows in it
        QTest::addColumn<QString>("expected");  // what is there then; empty: refused
        QTest::addColumn<QString>("why");       // in the tooltip of a refused text
        // The refused codes are not four characters long, hold characters outside the permitted
        // set, or have a space at either end. Quotes typed around DX50 count as characters, which
        // makes 6.
        QTest::newRow("code AB") << "UsedCode1"
                                 << "AB"
                                 << "XVID" << 188 << ""
                                 << "\"AB\" は 2 文字";
        QTest::newRow("code TOOLONGCODE") << "UsedCode1"
                                          << "TOOLONGCODE"
                                          << "XVID" << 188 << ""
                                          << "\"TOOLONGCODE\" は 11 文字";
        QTest::newRow("code 日本") << "DescCode1"
                                   << "日本"
                                   << "XVID" << 112 << ""
                                   << "\"日本\" に半角の英数字・記号・空白以外";
        QTest::newRow("code four spaces") << "UsedCode2"
                                          << "    "
                                          << "DIVX" << 188 << ""
                                          << "空白4文字";
        QTest::newRow("code in quotes") << "DescCode2"
                                        << "\"DX50\""
                                        << "DIVX" << 112 << ""
                                        << "\"\"DX50\"\" は 6 文字";
        QTest::newRow("code ending in a space") << "DescCode2"
                                                << "MP4 "
                                                << "DIVX" << 112 << ""
                                                << "空白で始まるか終わって";
        QTest::newRow("code DX50") << "UsedCode1"
                                   << "DX50"
                                   << "XVID" << 188 << "DX50"
                                   << "";
        // A space is refused at the start or end of a code but not inside it: "M P4" is four
        // characters long and is written as it stands.
        QTest::newRow("code with a space inside") << "DescCode2"
                                                  << "M P4"
                                                  << "DIVX" << 112 << "M P4"
                                                  << "";
        // The accepted range is 1 to 255, although the header field has 16 bits. The test looks at
        // the low byte alone, where 256 would show as 0 and 65535 as 255.
        QTest::newRow("bits abc") << "VideoSample"
                                  << "abc"
                                  << "XVID" << 186 << ""
                                  << "\"abc\" は 1 から 255";
        QTest::newRow("bits 0") << "VideoSample"
                                << "0"
                                << "XVID" << 186 << ""
                                << "\"0\" は";
        QTest::newRow("bits 256") << "VideoSample"
                                  << "256"
                                  << "XVID" << 186 << ""
                                  << "\"256\" は";
        QTest::newRow("bits 65535") << "VideoSample"
                                    << "65535"
                                    << "XVID" << 186 << ""
                                    << "\"65535\" は";
        QTest::newRow("bits -1") << "VideoSample"
                                 << "-1"
                                 << "XVID" << 186 << ""
                                 << "\"-1\" は";
        QTest::newRow("bits 16") << "VideoSample"
                                 << "16"
                                 << "XVID" << 186 << "16"
                                 << "";
        // One bad entry spoils the whole list: MP4V is a valid code, but the patch is refused
        // because of AB.
        QTest::newRow("list with AB") << "AlsoCode2"
                                      << "MP4V AB"
                                      << "DX50" << 112 << ""
                                      << "\"AB\" は 2 文字";
        // A code in the list is treated like the codes of its group, so a file with DX50 as its
        // handler gets the group's design handler DIVX.
        QTest::newRow("list DX50") << "AlsoCode2"
                                   << "MP4V DX50"
                                   << "DX50" << 112 << "DIVX"
                                   << "";
        // The list holds XVIX and the file xvix, so the row also shows that listed codes match
        // regardless of case. The handler then becomes XVID, the design value of the XviD group.
        QTest::newRow("list XVIX") << "AlsoCode1"
                                   << "XVIX"
                                   << "xvix" << 112 << "XVID"
                                   << "";
    }

    void typedTextsAreCheckedWhereTheyAreTyped() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, clip);
        QFETCH(int, offset);
        QFETCH(QString, expected);
        QFETCH(QString, why);
        kelmo::SettingsDialog dialog;
        dialog.show();
        // Switched on for all rows, since the bit count field takes no keys while its check box is
        // off. OK stores this state, and the bytes read next are what a refused text must leave
        // untouched.
        dialog.ui.xvidSetsBitCount->setChecked(true);
        dialog.ui.okButton->click();
        const QByteArray stored = readAll(iniPathOf(dialog));
        dialog.show();

        // The widgets are named after their keys in the settings file. One field name from the
        // table therefore finds the widget here and is also what the error and the warning have to
        // mention, as in "(UsedCode1)".
        QWidget* widget = dialog.findChild<QWidget*>(field);
        QVERIFY(widget != nullptr);
        // A valid text has to leave this tooltip in place; a refused one replaces it with the
        // reason, or at least adds the reason to it.
        const QString hint = widget->toolTip();
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            typeInto(combo, text);
        } else {
            typeInto(qobject_cast<QLineEdit*>(widget), text);
        }
        const bool valid = !expected.isEmpty();
        QCOMPARE(widget->property("invalid").toBool(), !valid);
        if (valid) {
            QCOMPARE(widget->toolTip(), hint);
        } else {
            QVERIFY2(widget->toolTip().contains(why), qPrintable(widget->toolTip()));
        }

        QTemporaryDir dir;
        const std::filesystem::path file = dir.filePath("clip.avi").toStdString();
        const fixtures::Bytes before = fixtures::aviHeader(clip.toStdString(), "MP4S");
        fixtures::writeFile(file, before);
        RecordingReporter reporter;
        try {
            kelmo::PatchAviFile(file.string(), settingsOf(dialog), reporter);
            // Reached when the patcher didn't throw, which is right for a valid text alone. The
            // catch block below checks the opposite case.
            QVERIFY2(valid, "a text that cannot be written was used");
            const fixtures::Bytes after = fixtures::readFile(file);
            // The bit count is a number in a single byte and has to be turned into text before it
            // can be compared, while a code is read as four characters.
            QCOMPARE(QString::fromStdString(offset == 186 ? std::to_string(after[186])
                                                          : fixtures::fourAt(after, offset)),
                     expected);
        } catch (const kelmo::SettingError& e) {
            QVERIFY2(!valid, e.what());
            QVERIFY2(QString::fromUtf8(e.what()).contains(u'(' + field + u')'), e.what());
            // The patcher must refuse before its first write: the file has to be the same byte for
            // byte, not just at the offset of the faulty field.
            QCOMPARE(fixtures::readFile(file), before);
        }

        dialog.ui.okButton->click();
        if (valid) {
            QVERIFY(!dialog.isVisible());
            // Reads the file back through the loader instead of the dialog, so the comparison
            // doesn't depend on the dialog that wrote it.
            QCOMPARE(
                valuesOf(kelmo::settings_schema::LoadStoredPatchSettings(
                    iniPathOf(dialog).toStdString(), dialog.windowStateIni->section.toStdString())),
                valuesOf(settingsOf(dialog)));
            return;
        }
        QVERIFY(dialog.isVisible());
        QCOMPARE(readAll(iniPathOf(dialog)), stored);
        QCOMPARE(boxes_->shown.size(), size_t(1));
        QCOMPARE(boxes_->shown[0].kind, kelmo::MessageKind::Warning);
        QVERIFY2(boxes_->shown[0].text.contains(u'(' + field + u')'),
                 qPrintable(boxes_->shown[0].text));
        // After the warning the user should land in the refused field. Focus may be on the field
        // itself or on a widget inside it, and both count.
        QVERIFY(dialog.focusWidget() == widget || widget->isAncestorOf(dialog.focusWidget()));
        boxes_->shown.clear();
    }

    // A code edited by hand into the settings file comes up marked, and a patch with it
    // writes nothing and names its key.
    void handEditedCodeIsMarkedAndNotWritten() {
        QString path;
        {
            kelmo::SettingsDialog dialog;
            dialog.show();
            dialog.ui.okButton->click();
            path = iniPathOf(dialog);
        }
        QByteArray edited = readAll(path);
        // QByteArray::replace does nothing when it finds no match. This check makes sure the edit
        // below really takes place and the test doesn't go on with an unchanged file.
        QVERIFY(edited.contains("UsedCode1=0\n"));
        edited.replace("UsedCode1=0\n", "UsedCode1=-1\nUsedCode1Text=AB\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(edited);
        // Closing flushes the edited text to disk before the next dialog reads it.
        file.close();

        kelmo::SettingsDialog restarted;
        QCOMPARE(restarted.ui.xvidCompression->currentText(), QStringLiteral("AB"));
        QVERIFY(restarted.ui.xvidCompression->property("invalid").toBool());
        QTemporaryDir dir;
        const std::filesystem::path clip = dir.filePath("clip.avi").toStdString();
        fixtures::writeFile(clip, fixtures::aviHeader("XVID", "MP4S"));
        RecordingReporter reporter;
        try {
            kelmo::PatchAviFile(clip.string(), settingsOf(restarted), reporter);
            QFAIL("a code that cannot be written was used");
        } catch (const kelmo::SettingError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("(UsedCode1)")), e.what());
        }
        // The clip is compared with a freshly built header of the same two codes, so a single
        // changed byte would show.
        QCOMPARE(fixtures::readFile(clip), fixtures::aviHeader("XVID", "MP4S"));
    }

    // The command line tool reads back exactly what the dialog holds after OK.
    void storedSettingsReadBackAsTheDialogHoldsThem() {
        kelmo::SettingsDialog dialog;
        dialog.show();
        changeEverything(dialog);
        // Replaces the item picked by changeEverything, so the file holds a typed code next to
        // settings stored by index and the loader has to cope with both.
        typeInto(dialog.ui.mpeg4Compression, "MP4S");
        dialog.ui.okButton->click();

        const kelmo::FixedPatchSettings read = kelmo::settings_schema::LoadStoredPatchSettings(
            iniPathOf(dialog).toStdString(), dialog.windowStateIni->section.toStdString());
        QCOMPARE(valuesOf(read), valuesOf(settingsOf(dialog)));
        QCOMPARE(read.mpeg4Compression(), std::string("MP4S"));
    }

    void failedStoreKeepsTheDialogOpen() {
        kelmo::SettingsDialog dialog;
        dialog.show();
        dialog.ui.okButton->click();
        const QString path = iniPathOf(dialog);
        const QByteArray stored = readAll(path);
        // Without write permission the next OK can't store. This relies on the test running as an
        // ordinary user, since root may write to the file in spite of its permission bits.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));

        dialog.show();
        dialog.ui.mpeg4Handler->setCurrentIndex(1);
        dialog.ui.okButton->click();

        QVERIFY(dialog.isVisible());
        // After the failed OK the edit must still be there for another try. The file holds the old
        // values, and Cancel below goes back to them: DIVX instead of XVID.
        QCOMPARE(settingsOf(dialog).mpeg4Handler(), std::string("XVID"));
        QCOMPARE(readAll(path), stored);
        // The order counts: first the plain message that saving failed, then the one that names
        // the file.
        QCOMPARE(boxes_->texts(), QStringList({QStringLiteral("Can not save to IniFile"),
                                               path + QStringLiteral(" に書き込めません。")}));
        QCOMPARE(boxes_->shown[0].kind, kelmo::MessageKind::Plain);
        QCOMPARE(boxes_->shown[1].kind, kelmo::MessageKind::Application);
        boxes_->shown.clear();

        // Cancel still works and hides.
        dialog.ui.cancelButton->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(settingsOf(dialog).mpeg4Handler(), std::string("DIVX"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

    // The command line tool starts from what the dialog stored, typed codes included; only
    // --defaults ignores it.
    void commandLineToolPatchesWithTheStoredValues() {
        kelmo::SettingsDialog dialog;
        dialog.show();
        typeInto(dialog.ui.mpeg4Handler, "MP4S");
        dialog.ui.mpeg4Compression->setCurrentIndex(1);
        dialog.ui.okButton->click();
        // The dialog under test writes the file named after the test program; the tool reads
        // the window program's file in the same folder.
        const QString programIni = QFileInfo(iniPathOf(dialog)).dir().filePath("kelmo.ini");
        QVERIFY(QFile::copy(iniPathOf(dialog), programIni));

        QTemporaryDir dir;
        struct Case {
            QStringList extraArgs;
            const char* handler;
            const char* compression;
        };
        // The first case expects the values stored above, the typed MP4S and item 1, XVID. The
        // second expects the design values, although the same settings file is still there.
        const Case cases[] = {{{}, "MP4S", "XVID"}, {{"--defaults"}, "DIVX", "DX50"}};
        for (const Case& c : cases) {
            const std::filesystem::path file = dir.filePath("clip.avi").toStdString();
            // Written anew for each case, as the tool patches the file in place and the second run
            // would otherwise start from the codes of the first.
            fixtures::writeFile(file, fixtures::aviHeader("DIVX", "DIVX"));
            QProcess cli;
            cli.start(QStringLiteral(KELMO_CLI_PATH),
                      c.extraArgs + QStringList{QString::fromStdString(file.string())});
            QVERIFY(cli.waitForFinished(30000));
            QCOMPARE(cli.exitCode(), 0);
            const fixtures::Bytes patched = fixtures::readFile(file);
            QCOMPARE(fixtures::fourAt(patched, 112), std::string(c.handler));
            QCOMPARE(fixtures::fourAt(patched, 188), std::string(c.compression));
        }
    }

    // With the fonts at hand no caption may be cut off or run under a neighbour.
    void captionsFitTheirWidgets() {
        kelmo::SettingsDialog dialog;
        const QList<QWidget*> widgets = dialog.findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            const bool captioned = qobject_cast<QLabel*>(w) != nullptr ||
                                   qobject_cast<QCheckBox*>(w) != nullptr ||
                                   qobject_cast<QPushButton*>(w) != nullptr;
            if (!captioned) {
                continue;
            }
            // A push button's size hint has the style's minimum width; its text is what counts.
            auto* button = qobject_cast<QPushButton*>(w);
            // The 8 pixels leave room beside a button's text. Labels and check boxes are measured
            // by their size hint, which for a check box includes the box itself.
            const int needed = button != nullptr
                                   ? w->fontMetrics().horizontalAdvance(button->text()) + 8
                                   : w->sizeHint().width();
            QVERIFY2(needed <= w->width(), qPrintable(w->objectName()));
            QVERIFY2(w->parentWidget()->rect().contains(w->geometry()),
                     qPrintable(w->objectName()));
            for (QObject* sibling : w->parent()->children()) {
                auto* other = qobject_cast<QWidget*>(sibling);
                // Widgets without an object name are skipped, so the overlap check covers the
                // named ones. Rectangles that merely touch don't intersect: one from x 0 with
                // width 10 ends at 9, and its neighbour may start at 10.
                if (other != nullptr && other != w && !other->objectName().isEmpty()) {
                    QVERIFY2(!w->geometry().intersects(other->geometry()),
                             qPrintable(w->objectName() + u' ' + other->objectName()));
                }
            }
        }
    }

    // Tab goes down the left-hand group, down the right-hand one, then the bottom group and
    // the buttons; the bit count is passed over while its check box is off. Each field is
    // named for a screen reader by its group and its label, not by its value.
    void keyboardAndScreenReaderFindEveryField() {
        kelmo::SettingsDialog dialog;
        dialog.show();
        // Keyboard focus belongs to the active window, so the test waits for that before it sets
        // focus and presses Tab.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const auto& ui = dialog.ui;
        // Records the focused widget before each Tab and stops on returning to the first one,
        // which is therefore listed once. The limit of 20 names ends the loop if the chain never
        // comes back; a full round with the bit count switched off has 11.
        const auto tabbedThrough = [&dialog] {
            QStringList names;
            QWidget* first = dialog.focusWidget();
            do {
                names << dialog.focusWidget()->objectName();
                QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
            } while (dialog.focusWidget() != first && names.size() < 20);
            return names;
        };
        ui.xvidHandler->setFocus();
        ui.xvidSetsBitCount->setChecked(false);
        QCOMPARE(tabbedThrough(),
                 (QStringList{"DescCode1", "UsedCode1", "ChangeVideoSample", "AlsoCode1",
                              "DescCode2", "UsedCode2", "ForceMSMP4", "AlsoCode2", "Mp4AppleLabels",
                              "SetupOK", "SetupCancel"}));
        ui.xvidSetsBitCount->setChecked(true);
        // The first round ended where it began, so this one starts at the XviD handler again. The
        // exact list above has already shown that the field is left out while its box is off.
        QVERIFY(tabbedThrough().contains(QStringLiteral("VideoSample")));

        // A label leads to its field (a screen reader reads a field's label through that
        // relation; Qt on Linux names an editable combo box by its value, as AT-SPI expects),
        // and the name says the group as well, as the two groups share their labels' words.
        const struct {
            QWidget* field;
            QLabel* label;  // none for a check box, which names itself
            const char* name;
        } named[] = {
            {ui.xvidHandler, ui.xvidHandlerLabel, "XviD: Description Code"},
            {ui.xvidCompression, ui.xvidCompressionLabel, "XviD: Used Code"},
            {ui.xvidBitCount, ui.bitsLabel, "XviD: ビデオ サンプル サイズ (ビット数)"},
            {ui.xvidAlso, ui.xvidAlsoLabel, "XviD: 追加コード"},
            {ui.mpeg4Handler, ui.mpeg4HandlerLabel, "DivX/Other MPEG4: Description Code"},
            {ui.mpeg4Compression, ui.mpeg4CompressionLabel, "DivX/Other MPEG4: Used Code"},
            {ui.mpeg4Also, ui.mpeg4AlsoLabel, "DivX/Other MPEG4: 追加コード"},
            {ui.xvidSetsBitCount, nullptr, "ビデオ サンプル サイズを変更"},
            {ui.divx3ToMsMpeg4, nullptr, "DivX ;-)をMS-MPEG4にする"},
            {ui.mp4AppleLabels, nullptr, "HEVCとAVCのラベルをApple互換にする"},
        };
        for (const auto& n : named) {
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(n.field);
            QVERIFY(reader != nullptr);
            // A name set on the widget is used first. Otherwise the name Qt works out for screen
            // readers counts, which for a check box is its own caption.
            QCOMPARE(n.field->accessibleName().isEmpty() ? reader->text(QAccessible::Name)
                                                         : n.field->accessibleName(),
                     QString::fromUtf8(n.name));
            if (qobject_cast<QComboBox*>(n.field) == nullptr) {
                QCOMPARE(reader->text(QAccessible::Name), QString::fromUtf8(n.name));
            }
            if (n.label == nullptr) {
                continue;
            }
            // The buddy is what links a label to its field; a label that merely stands beside the
            // field would fail here.
            QCOMPARE(n.label->buddy(), n.field);
            QStringList labelledBy;
            for (const auto& [other, relation] : reader->relations(QAccessible::Label)) {
                labelledBy << other->text(QAccessible::Name);
            }
            // The field's own label, and its group's title (which Qt adds by itself).
            QVERIFY2(labelledBy.contains(n.label->text()), qPrintable(labelledBy.join(u'|')));
        }
    }

    // Saves a picture of the dialog for the documentation (scripts/setup-dialog-screenshot.sh).
    void screenshot() {
        const QString out = qEnvironmentVariable("KELMO_SETUP_SCREENSHOT");
        // An ordinary test run doesn't set the variable and skips this. QPixmap::save picks the
        // image format from the suffix of the file name.
        if (out.isEmpty()) {
            QSKIP("KELMO_SETUP_SCREENSHOT names no file");
        }
        kelmo::SettingsDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.grab().save(out));
    }

    // The patcher sees a change the moment it is made, OK or not, shown or not.
    void patcherReadsTheWidgetsBeforeOk_data() {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected");
        // The row names steer the test, which compares them as text to decide what to change. A
        // renamed row matches no branch and runs with the design values, as the first row does on
        // purpose.
        QTest::newRow("design XviD") << "XVID" << 188 << "XVID";
        QTest::newRow("UsedCode1 picked") << "XVID" << 188 << "DX50";
        QTest::newRow("DescCode2 typed") << "DIVX" << 112 << "MP4S";
        QTest::newRow("bit count ticked") << "XVID" << 186 << "16";
    }

    void patcherReadsTheWidgetsBeforeOk() {
        QFETCH(QString, handler);
        QFETCH(int, offset);
        QFETCH(QString, expected);

        kelmo::SettingsDialog dialog;
        const QByteArray row = QTest::currentDataTag();
        if (row == "UsedCode1 picked") {
            dialog.ui.xvidCompression->setCurrentIndex(1);
        } else if (row == "DescCode2 typed") {
            dialog.show();
            // Simulated keys need a visible dialog, so this row alone shows it. The other rows set
            // the widgets directly and cover a dialog that was never shown.
            typeInto(dialog.ui.mpeg4Handler, "MP4S");
        } else if (row == "bit count ticked") {
            dialog.ui.xvidSetsBitCount->setChecked(true);
            dialog.ui.xvidBitCount->setCurrentIndex(1);
        }

        QTemporaryDir dir;
        const std::filesystem::path file = dir.filePath("clip.avi").toStdString();
        fixtures::writeFile(file, fixtures::aviHeader(handler.toStdString()));
        RecordingReporter reporter;
        kelmo::PatchAviFile(file.string(), settingsOf(dialog), reporter);
        // Nothing has been confirmed with OK and no settings file was written, yet the patcher
        // must accept the widget values without a report.
        QVERIFY(reporter.reports.empty());

        const fixtures::Bytes patched = fixtures::readFile(file);
        const std::string got =
            offset == 186 ? std::to_string(patched[186]) : fixtures::fourAt(patched, offset);
        QCOMPARE(QString::fromStdString(got), expected);
    }
};

// Creates the QApplication that the widgets need and runs the slots. As the class with Q_OBJECT is
// defined in this source file, its generated moc code has to be included after it.
QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
