#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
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
#include "support/RecordingMessageBoxes.h"
#include "widgets/BatchReport.h"
#include "widgets/BatchReportDialog.h"

Q_DECLARE_METATYPE(kelmo::Language)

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
            << QStringList{"&Options...", "", "&Help", "Brindlecraft(&W)",
                           "&About",      "", "&Undo", "E&xit KELMO"}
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
            << QStringList{"Total 7: patched 3, refused 2, failed 2", "[Warning] /a.avi", "Results",
                           "&Copy"};
        QTest::newRow("Japanese")
            << kelmo::Language::Japanese
            << QStringList{"環境オプション(&O)...", "", "ヘルプ表示(&H)", "Brindlecraft(&W)",
                           "バージョン情報(&A)",    "", "元に戻す(&U)",   "KELMO終了(&X)"}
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
            << QStringList{"7 件: 変更 3, 拒否 2, 失敗 2", "[警告] /a.avi", "処理結果",
                           "コピー(&C)"};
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
        QCOMPARE(window.exitAction->text(), menu[7]);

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
        batch.lines << kelmo::BatchReportLine{kelmo::BatchLineKind::Warning, "/a.avi", "", ""};
        kelmo::BatchReportDialog reportDialog(batch);
        auto* copy = reportDialog.findChild<QPushButton*>(QStringLiteral("copy"));
        QVERIFY(copy != nullptr);
        QCOMPARE((QStringList{kelmo::BatchSummaryText(batch.counts),
                              kelmo::BatchLinesText(batch.lines).trimmed(),
                              reportDialog.windowTitle(), copy->text()}),
                 report);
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
                 QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + document);
    }

private:
    std::unique_ptr<PrivateUserFolders> config_;
};

QTEST_MAIN(LanguageTest)
#include "LanguageTest.moc"
