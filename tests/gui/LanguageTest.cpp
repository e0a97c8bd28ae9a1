#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "PrivateUserFolders.h"
#include "core/i18n/Translation.h"
#include "gui/MainWindow.h"
#include "gui/SettingsDialog.h"
#include "gui/results/BatchReport.h"
#include "gui/results/ResultColumns.h"
#include "gui/results/ResultLine.h"
#include "gui/results/ResultsWindow.h"
#include "support/RecordingMessageBoxes.h"
#include "widgets/MessageBoxes.h"

Q_DECLARE_METATYPE(kelmo::Language)
Q_DECLARE_METATYPE(kelmo::BatchReport)

// The windows in each language: English texts from the code, and under Japanese exactly the
// texts the program has always shown, down to the mnemonics and the missing full stop of
// one tooltip. The texts that were English before stay English in both.
class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        config_.reset();  // the last test's folders go first, putting the variables back
        config_ = std::make_unique<PrivateUserFolders>();
    }
    // The other tests of the process expect the Japanese their environment asks for.
    void cleanup() {
        kelmo::InitTranslations(kelmo::DefaultLocaleDir(), kelmo::Language::Japanese);
    }

    void windowsSpeakTheLanguage_data() {
        QTest::addColumn<kelmo::Language>("language");
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QString>("helpFailure");
        QTest::addColumn<QStringList>("dialog");
        QTest::addColumn<QStringList>("tooltips");
        QTest::addColumn<QStringList>("report");

        QTest::newRow("English")
            << kelmo::Language::English
            << QStringList{"&Options...", "",           "&Help",           "Brindlecraft &web site",
                           "&About",      "",           "&Check files...", "&Results...",
                           "&Undo",       "E&xit KELMO"}
            << QStringLiteral("Could not open the help file.")
            << QStringList{"bits",
                           "Description Code",
                           "Used Code",
                           "Change video sample size",
                           "Make DivX ;-) MS-MPEG4",
                           "OK",
                           "Cancel",
                           "XviD",
                           "DivX/Other MPEG4"}
            << QStringList{"The codec the file was made with", "The codec to play the file with",
                           "The codec to play the file with.",
                           "MPEG-4 is YV12 (12-bit colour precision), so depending on the codec "
                           "version or tool that made it, an AVI file says 16 bits or 24 bits. "
                           "Use this to make them all the same."}
            << QStringList{"Total 7: patched 3, refused 2, failed 2", "Results - KELMO",
                           "Copy as &text", "Reason"};
        QTest::newRow("Japanese")
            << kelmo::Language::Japanese
            << QStringList{"環境オプション(&O)...",
                           "",
                           "ヘルプ表示(&H)",
                           "Brindlecraft(&W)",
                           "バージョン情報(&A)",
                           "",
                           "ファイルを調べる(&C)...",
                           "結果(&R)...",
                           "元に戻す(&U)",
                           "KELMO終了(&X)"}
            << QStringLiteral("ヘルプファイルを開けませんでした。")
            << QStringList{"ビットにする",
                           "Description Code",
                           "Used Code",
                           "ビデオ サンプル サイズを変更",
                           "DivX ;-)をMS-MPEG4にする",
                           "OK",
                           "キャンセル",
                           "XviD",
                           "DivX/Other MPEG4"}
            << QStringList{"作成に使用したCODEC", "再生に使用するCODECの指定",
                           "再生に使用するCODECの指定です。",
                           "MPEG-"
                           "4はYV12（色空間の精度が12ビット）のため、作成するCODECのバージョンや"
                           "ツールによって、AVIファイルの属性が16ビットになったり24ビットになったり"
                           "します。どちらかに統一したい場合に使ってください。"}
            << QStringList{"7 件: 変更 3, 拒否 2, 失敗 2", "処理結果 - KELMO",
                           "テキストでコピー(&T)", "理由"};
    }
    void windowsSpeakTheLanguage() {
        QFETCH(kelmo::Language, language);
        QFETCH(QStringList, menu);
        QFETCH(QString, helpFailure);
        QFETCH(QStringList, dialog);
        QFETCH(QStringList, tooltips);
        QFETCH(QStringList, report);
        kelmo::InitTranslations(kelmo::DefaultLocaleDir(), language);
        QCOMPARE(kelmo::CurrentLanguage(), language);

        kelmo::SettingsDialog settings;
        kelmo::MainWindow window(&settings);
        QStringList captions;
        for (const QAction* item : window.popupMenu->actions()) {
            captions << item->text();
        }
        QCOMPARE(captions, menu);
        QCOMPARE(window.helpAction->text(), menu[2]);
        QCOMPARE(window.exitAction->text(), menu[9]);

        RecordingMessageBoxes boxes;
        window.helpFile = config_->filePath(QStringLiteral("missing.pdf"));
        window.helpItem->trigger();
        QCOMPARE(boxes.texts(), QStringList{helpFailure});

        const auto& ui = settings.ui;
        QCOMPARE(
            (QStringList{ui.bitsLabel->text(), ui.xvidHandlerLabel->text(),
                         ui.xvidCompressionLabel->text(), ui.xvidSetsBitCount->text(),
                         ui.divx3ToMsMpeg4->text(), ui.okButton->text(), ui.cancelButton->text(),
                         ui.xvidGroup->title(), ui.divxGroup->title()}),
            dialog);
        QCOMPARE((QStringList{ui.xvidHandlerLabel->toolTip(), ui.xvidCompressionLabel->toolTip(),
                              ui.mpeg4CompressionLabel->toolTip(), ui.xvidSetsBitCount->toolTip()}),
                 tooltips);

        kelmo::BatchReport batch;
        batch.counts.patched = 3;
        batch.counts.refused = 2;
        batch.counts.failed = 2;
        kelmo::ResultsWindow results;
        results.setReport(batch);
        QCOMPARE((QStringList{results.summary->text(), results.windowTitle(),
                              results.copyTextButton->text(),
                              kelmo::ResultColumnTitle(kelmo::ResultColumn::Reason)}),
                 report);
    }

    // The second line never cuts its text: the longest results a batch gives fit the window
    // in the window's own face, in either language, broken into lines between words or
    // shortened, and the tooltip holds the whole line.
    void secondLineFitsTheWindow_data() {
        QTest::addColumn<kelmo::Language>("language");
        QTest::addColumn<kelmo::BatchReport>("report");
        QTest::addColumn<QString>("shown");

        kelmo::BatchReport everyCount;
        everyCount.rows.resize(3000);
        everyCount.counts = {.patched = 2990,
                             .unchanged = 3,
                             .leftAlone = 2,
                             .skipped = 2,
                             .refused = 2,
                             .failed = 1};
        kelmo::BatchReport everyCheck = everyCount;
        everyCheck.kind = kelmo::ReportKind::Check;
        kelmo::BatchReport quiet = everyCount;
        quiet.counts.refused = quiet.counts.failed = 0;
        quiet.counts.patched = 2993;
        kelmo::BatchReport undo;
        undo.kind = kelmo::ReportKind::Undo;
        undo.rows.resize(3000);
        undo.undone = {.restored = 2990, .alreadyRestored = 5, .leftAlone = 3, .failed = 2};

        // One file whose bit count changes too, and one whose codes are bytes that need
        // escapes, four characters each.
        kelmo::BatchReport bits;
        bits.rows.resize(1);
        kelmo::PatchResult& b = bits.rows[0].codes;
        bits.rows[0].result = kelmo::FileResult::Patched;
        b.oldHandler = kelmo::FourCCOf("XVID");
        b.oldCompression = kelmo::FourCCOf("XVID");
        b.newHandler = kelmo::FourCCOf("XVID");
        b.newCompression = kelmo::FourCCOf("DX50");
        b.oldBitCount = 24;
        b.newBitCount = 16;
        kelmo::BatchReport escaped = bits;
        kelmo::PatchResult& e = escaped.rows[0].codes;
        e.oldHandler = {0x01, 0x02, 0xfe, 0xff};
        e.oldCompression = kelmo::FourCC{0x00, 0x00, 0x00, 0x00};
        e.newHandler = kelmo::FourCCOf("DIVX");
        e.newCompression = kelmo::FourCCOf("DX50");
        kelmo::BatchReport skipped;
        skipped.rows.push_back(kelmo::SkippedRow("/a.txt"));
        skipped.counts.skipped = 1;
        // A DivX ;-) file the settings leave alone, and a drop of an empty folder.
        kelmo::BatchReport leftAlone;
        leftAlone.rows.resize(1);
        leftAlone.rows[0].result = kelmo::FileResult::LeftAlone;
        leftAlone.rows[0].codes.oldHandler = kelmo::FourCCOf("DIV3");
        leftAlone.counts.leftAlone = 1;
        const kelmo::BatchReport empty;

        const struct {
            kelmo::Language language;
            const char* name;
            QString shown[9];
        } languages[] = {
            {kelmo::Language::English,
             "English",
             {"patched 2990,\nproblems 3", "would patch 2990,\nproblems 3", "patched 2993\nof 3000",
              "restored 2990,\nproblems 5", "XVID/XVID \u2192\nXVID/DX50", "\u2192 DIVX/DX50",
              "skipped: not an\nAVI file", "DIV3 left alone:\nMS-MPEG4 is off",
              "No AVI, MP4 or\nMOV files"}},
            {kelmo::Language::Japanese,
             "Japanese",
             {"変更 2990, 問題 3", "変更予定 2990,\n問題 3", "3000 件中\n変更 2993",
              "復元 2990, 問題 5", "XVID/XVID \u2192\nXVID/DX50", "\u2192 DIVX/DX50", "スキップ",
              "対象外 DIV3:\nMS-MPEG4 はオフ", "AVI、MP4、MOV\nファイルなし"}},
        };
        for (const auto& l : languages) {
            const kelmo::BatchReport reports[] = {everyCount, everyCheck, quiet,     undo, bits,
                                                  escaped,    skipped,    leftAlone, empty};
            const char* names[] = {
                "3000 files, every count", "a check of 3000",     "3000 without problems",
                "an undo of 3000",         "bit count changed",   "escaped codes",
                "not an AVI file",         "DivX ;-) left alone", "an empty folder"};
            for (std::size_t i = 0; i < std::size(reports); ++i) {
                QTest::addRow("%s, %s", l.name, names[i]) << l.language << reports[i] << l.shown[i];
            }
        }
    }
    void secondLineFitsTheWindow() {
        QFETCH(kelmo::Language, language);
        QFETCH(kelmo::BatchReport, report);
        QFETCH(QString, shown);
        kelmo::InitTranslations(kelmo::DefaultLocaleDir(), language);
        RecordingMessageBoxes boxes;
        kelmo::MainWindow window(nullptr);
        window.showBatchEnd(report, static_cast<int>(report.rows.size()));

        const QLabel* line = window.hintLabel;
        QCOMPARE(line->text(), shown);
        QCOMPARE(line->toolTip(), kelmo::ResultLineTexts(report).front());
        QVERIFY(line->wordWrap());
        const QRect needed = QFontMetrics(line->font())
                                 .boundingRect(line->geometry(), kelmo::kResultLineFlags, shown);
        QVERIFY2(window.rect().contains(needed),
                 qPrintable(QStringLiteral("%1 needs %2x%3 at %4,%5")
                                .arg(shown)
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(needed.x())
                                .arg(needed.y())));
        QVERIFY(line->geometry().contains(needed));
        QCOMPARE(line->geometry().topLeft(), QPoint(8, 48));
    }

    // A message ends in a full stop of its own language: "。" after a Japanese sentence, "."
    // after an English one; one that already ends a sentence keeps its end.
    void fullStopFollowsTheSentencesLanguage_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("ended");
        QTest::newRow("Japanese") << QStringLiteral("ファイルの末尾以降を読み込みました")
                                  << QStringLiteral("ファイルの末尾以降を読み込みました。");
        QTest::newRow("Japanese, ended")
            << QStringLiteral("開けません。") << QStringLiteral("開けません。");
        QTest::newRow("Japanese ending in a path")
            << QStringLiteral("/tmp/kelmo.ini に書き込めません")
            << QStringLiteral("/tmp/kelmo.ini に書き込めません。");
        QTest::newRow("Japanese ending in a Windows path")
            << QStringLiteral(
                   "C:\\Users\\u\\AppData\\Roaming\\Brindlecraft\\kelmo.ini に書き込めません")
            << QStringLiteral(
                   "C:\\Users\\u\\AppData\\Roaming\\Brindlecraft\\kelmo.ini に書き込めません。");
        QTest::newRow("Japanese ending in a code")
            << QStringLiteral("未対応のコード: H264") << QStringLiteral("未対応のコード: H264。");
        QTest::newRow("English") << QStringLiteral("Disk full") << QStringLiteral("Disk full.");
        QTest::newRow("English, ended") << QStringLiteral("Done.") << QStringLiteral("Done.");
        QTest::newRow("English, bracket")
            << QStringLiteral("Failed (5)") << QStringLiteral("Failed (5)");
        QTest::newRow("empty") << QString() << QString();
    }
    void fullStopFollowsTheSentencesLanguage() {
        QFETCH(QString, message);
        QFETCH(QString, ended);
        QCOMPARE(kelmo::withFullStop(message), ended);
    }

    // The help item opens the document in the language of the texts: the English one is
    // "<program>.en.pdf", here beside the test, where neither document exists.
    void helpDocumentFollowsTheLanguage_data() {
        QTest::addColumn<kelmo::Language>("language");
        QTest::addColumn<QString>("document");
        QTest::newRow("English") << kelmo::Language::English
                                 << QStringLiteral("/language_tests.en.pdf");
        QTest::newRow("Japanese") << kelmo::Language::Japanese
                                  << QStringLiteral("/language_tests.pdf");
    }
    void helpDocumentFollowsTheLanguage() {
        QFETCH(kelmo::Language, language);
        QFETCH(QString, document);
        kelmo::InitTranslations(kelmo::DefaultLocaleDir(), language);
        kelmo::MainWindow window(nullptr);
        QCOMPARE(window.helpFile,
                 QDir::toNativeSeparators(
                     QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + document));
    }

private:
    std::unique_ptr<PrivateUserFolders> config_;
};

QTEST_MAIN(LanguageTest)
#include "LanguageTest.moc"
