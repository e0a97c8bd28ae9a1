#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "core/avi/FourCC.h"
#include "gui/results/BatchReport.h"
#include "gui/results/ResultColumns.h"
#include "gui/results/ResultLine.h"
#include "gui/results/ResultsModel.h"
#include "gui/results/ResultsWindow.h"
#include "gui/results/VisibleText.h"

using kelmo::FileMessage;
using kelmo::FileResult;
using kelmo::MessageKind;
using kelmo::ReportKind;
using kelmo::ResultColumn;
using kelmo::ResultRow;
using kelmo::ResultsWindow;

namespace {

kelmo::PatchResult codes(const char* before, const char* after, kelmo::CodecFamily family) {
    kelmo::PatchResult result;
    result.family = family;
    result.oldHandler = kelmo::FourCCOf(std::string_view(before).substr(0, 4));
    result.oldCompression = kelmo::FourCCOf(std::string_view(before).substr(5, 4));
    result.oldBitCount = 24;
    if (after != nullptr) {
        result.newHandler = kelmo::FourCCOf(std::string_view(after).substr(0, 4));
        result.newCompression = kelmo::FourCCOf(std::string_view(after).substr(5, 4));
    }
    return result;
}

// The batch's folder and a drive's root as the program names them: the paths it was given,
// which on Windows have a drive and "\\" between folders.
#ifdef _WIN32
const QString kFolder = QStringLiteral("C:\\media\\v");
const QString kRoot = QStringLiteral("C:\\");
#else
const QString kFolder = QStringLiteral("/media/v");
const QString kRoot = QStringLiteral("/");
#endif

QString folderPath(const char* name) {
    return kFolder + QDir::separator() + QString::fromUtf8(name);
}

std::string inFolder(const char* name) {
    return folderPath(name).toStdString();
}

std::string inRoot(const char* name) {
    return (kRoot + QString::fromUtf8(name)).toStdString();
}

// A path written with "/" as the system writes it: "/a/b" stays on Linux and is "C:\a\b"
// on Windows.
QByteArray systemPath(QByteArray posixPath) {
#ifdef _WIN32
    if (posixPath.startsWith('/')) {
        posixPath.prepend("C:");
    }
    posixPath.replace('/', '\\');
#endif
    return posixPath;
}

ResultRow row(std::string path, FileResult result, kelmo::PatchResult patch = {},
              QList<FileMessage> messages = {}) {
    return {std::move(path), result, std::move(patch), std::move(messages)};
}

// A batch of six with one file of each outcome, in the order dropped.
kelmo::BatchReport mixedBatch() {
    kelmo::BatchReport report;
    auto patched = codes("XVID/XVID", "XVID/DX50", kelmo::CodecFamily::XviD);
    patched.newBitCount = 16;
    report.rows = {
        row(inFolder("a.avi"), FileResult::Patched, patched),
        row(inFolder("notes.txt"), FileResult::Skipped),
        row(inFolder("b.avi"), FileResult::Refused,
            codes("H264/H264", nullptr, kelmo::CodecFamily::Unrecognised),
            {{MessageKind::Warning, "未対応のコードです。", {}}}),
        row(inFolder("c.avi"), FileResult::LeftAlone,
            codes("DIV3/DIV3", nullptr, kelmo::CodecFamily::DivX3)),
        row(inFolder("d.avi"), FileResult::Failed, {},
            {{MessageKind::Application, "読み込めません", "入出力エラー"}}),
        row(inRoot("e.avi"), FileResult::Unchanged,
            codes("DIVX/DX50", "DIVX/DX50", kelmo::CodecFamily::Mpeg4)),
    };
    report.counts = {
        .patched = 1, .unchanged = 1, .leftAlone = 1, .skipped = 1, .refused = 1, .failed = 1};
    return report;
}

QStringList cellsOf(const QAbstractItemModel& model, int row) {
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
        cells << model.index(row, column).data().toString();
    }
    return cells;
}

// The names shown, top to bottom.
QStringList shownNames(const ResultsWindow& window) {
    QStringList names;
    for (int row = 0; row < window.filter->rowCount(); ++row) {
        names << window.filter->index(row, 0).data().toString();
    }
    return names;
}

}  // namespace

class ResultsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void cellsSayWhatHappenedAndWhy_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("patched, bit count changed")
            << 0
            << QStringList{"a.avi", kFolder, "XviD", "XVID/XVID, 24 ビット", "XVID/DX50, 16 ビット",
                           "変更",  ""};
        QTest::newRow("skipped")
            << 1
            << QStringList{
                   "notes.txt", kFolder, "", "", "", "スキップ", "AVIファイルではありません"};
        QTest::newRow("refused, the box's message")
            << 2 << QStringList{"b.avi", kFolder, "表にないコード",      "H264/H264",
                                "",      "拒否",  "未対応のコードです。"};
        QTest::newRow("left alone by rule")
            << 3
            << QStringList{"c.avi",
                           kFolder,
                           "DivX ;-)",
                           "DIV3/DIV3",
                           "",
                           "対象外",
                           "DivX ;-)のコードで、MS-MPEG4にする設定がオフです"};
        // The application's box ends its message with a full stop, Japanese after Japanese;
        // the reason follows it.
        QTest::newRow("failed, message and reason")
            << 4
            << QStringList{"d.avi", kFolder, "", "", "", "失敗", "読み込めません。 (入出力エラー)"};
        QTest::newRow("unchanged, in the root folder")
            << 5 << QStringList{"e.avi",    kRoot, "DivX・MPEG-4", "DIVX/DX50", "DIVX/DX50",
                                "変更なし", ""};
    }
    // An undo's rows name the labels it found and the ones it put back.
    void undoRowsNameTheLabelsPutBack() {
        kelmo::RestoredFile avi{inFolder("a.avi"), kelmo::RestoreOutcome::Restored, {}, {}};
        avi.before = kelmo::ShownLabels{kelmo::Container::Avi, kelmo::CodecFamily::XviD,
                                        kelmo::FourCCOf("XVID"), kelmo::FourCCOf("DX50")};
        avi.after = kelmo::ShownLabels{kelmo::Container::Avi, kelmo::CodecFamily::XviD,
                                       kelmo::FourCCOf("XVID"), kelmo::FourCCOf("XVID")};
        kelmo::RestoredFile mp4{inFolder("b.mp4"), kelmo::RestoreOutcome::Restored, {}, {}};
        mp4.before = kelmo::ShownLabels{kelmo::Container::Mp4, kelmo::CodecFamily::Hevc,
                                        kelmo::FourCCOf("hvc1"), std::nullopt};
        mp4.after = kelmo::ShownLabels{kelmo::Container::Mp4, kelmo::CodecFamily::Hevc,
                                       kelmo::FourCCOf("hev1"), std::nullopt};
        kelmo::BatchReport report;
        report.kind = kelmo::ReportKind::Undo;
        report.rows = {kelmo::RowOf(avi, {}), kelmo::RowOf(mp4, {})};
        kelmo::ResultsModel model;
        model.setReport(report);
        QCOMPARE(cellsOf(model, 0),
                 (QStringList{"a.avi", kFolder, "XviD", "XVID/DX50", "XVID/XVID", "復元", ""}));
        QCOMPARE(cellsOf(model, 1),
                 (QStringList{"b.mp4", kFolder, "HEVC", "hvc1", "hev1", "復元", ""}));
    }

    void cellsSayWhatHappenedAndWhy() {
        QFETCH(int, row);
        QFETCH(QStringList, cells);
        kelmo::ResultsModel model;
        model.setReport(mixedBatch());
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(cellsOf(model, row), cells);
        QStringList titles;
        for (int column = 0; column < model.columnCount(); ++column) {
            titles << model.headerData(column, Qt::Horizontal).toString();
        }
        QCOMPARE(titles,
                 (QStringList{"名前", "フォルダー", "種類", "変更前", "変更後", "結果", "理由"}));
    }

    // Names are bytes: what is not UTF-8 and what would break the line shows as escapes. The
    // rows' paths are written as the system writes them (systemPath).
    void pathsAreShownVisibly_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        const auto add = [](const char* tag, const QByteArray& path, const QString& name,
                            const char* folder) {
            QTest::newRow(tag) << systemPath(path) << name << QString::fromUtf8(systemPath(folder));
        };
        add("UTF-8", "/動画/夏.avi", "夏.avi", "/動画");
        add("Latin-1 byte", "/v/caf\xe9.avi", "caf\\xe9.avi", "/v");
        add("line break and tab", "/v/a\nb\t.avi", "a\\x0ab\\x09.avi", "/v");
        add("truncated sequence", "/v/\xe5\x8b.avi", "\\xe5\\x8b.avi", "/v");
        add("overlong slash", "/v/\xc0\xaf.avi", "\\xc0\\xaf.avi", "/v");
        add("surrogate", "/v/\xed\xa0\x80.avi", "\\xed\\xa0\\x80.avi", "/v");
        add("four-byte character", "/v/\xf0\x9f\x8e\xac.avi",
            QString::fromUtf8("\xf0\x9f\x8e\xac.avi"), "/v");
        add("in the root folder", "/a.avi", "a.avi", "/");
        add("bare name", "a.avi", "a.avi", "");
#ifdef _WIN32
        // "/" separates folders on Windows as "\\" does; a path may name no drive.
        QTest::newRow("slashes") << QByteArray("C:/v/a.avi") << "a.avi"
                                 << "C:/v";
        QTest::newRow("no drive") << QByteArray("\\v\\a.avi") << "a.avi"
                                  << "\\v";
#else
        // A backslash is part of a name on Linux.
        QTest::newRow("backslash") << QByteArray("/v/a\\b.avi") << "a\\b.avi"
                                   << "/v";
#endif
    }
    void pathsAreShownVisibly() {
        QFETCH(QByteArray, path);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        const std::string bytes = path.toStdString();
        QCOMPARE(kelmo::VisibleName(bytes), name);
        QCOMPARE(kelmo::VisibleFolder(bytes), folder);
    }

    void summaryCountsEachKindOfBatch_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("heading");
        QTest::newRow("patch") << int(ReportKind::Patch)
                               << "6 件: 変更 1, 変更なし 1, 対象外 1, スキップ 1, 拒否 1, 失敗 1"
                               << "6 件: 変更 1, 変更なし 1, 対象外 1, スキップ 1, 拒否 1, 失敗 1";
        QTest::newRow("check")
            << int(ReportKind::Check)
            << "6 件: 変更予定 1, 変更なし 1, 対象外 1, スキップ 1, 拒否 1, 失敗 1"
            << "今の設定で調べた結果（ファイルは変更していません）: 6 件: 変更予定 1, 変更なし 1, "
               "対象外 1, スキップ 1, 拒否 1, 失敗 1";
        QTest::newRow("undo") << int(ReportKind::Undo) << "7 件: 復元 4, 対象外 2, 失敗 1"
                              << "元に戻した結果: 7 件: 復元 4, 対象外 2, 失敗 1";
    }
    void summaryCountsEachKindOfBatch() {
        QFETCH(int, kind);
        QFETCH(QString, summary);
        QFETCH(QString, heading);
        kelmo::BatchReport report = mixedBatch();
        report.kind = static_cast<ReportKind>(kind);
        report.undone = {.restored = 4, .leftAlone = 2, .failed = 1};
        QCOMPARE(kelmo::BatchSummaryText(report), summary);
        ResultsWindow window;
        QCOMPARE(window.summary->text(), QStringLiteral("まだファイルはありません。"));
        window.setReport(report);
        QCOMPARE(window.summary->text(), heading);

        report.rows.clear();
        report.counts = {};
        report.undone = {};
        QCOMPARE(kelmo::BatchSummaryText(report), QStringLiteral("0 件"));
    }

    // Problems come first, the worst on top, the rest in the order dropped; the filter keeps
    // to the problems; a column's header sorts by it.
    void problemsFirstFilterAndSort() {
        ResultsWindow window;
        window.setReport(mixedBatch());
        QCOMPARE(shownNames(window),
                 (QStringList{"d.avi", "b.avi", "c.avi", "notes.txt", "e.avi", "a.avi"}));
        QVERIFY(!window.problemsOnly->isChecked());

        window.problemsOnly->click();
        QCOMPARE(shownNames(window), (QStringList{"d.avi", "b.avi"}));
        window.problemsOnly->click();
        QCOMPARE(window.filter->rowCount(), 6);

        window.table->horizontalHeader()->setSortIndicator(int(ResultColumn::Name),
                                                           Qt::AscendingOrder);
        QCOMPARE(shownNames(window),
                 (QStringList{"a.avi", "b.avi", "c.avi", "d.avi", "e.avi", "notes.txt"}));

        // A new batch shows problems first again, and a batch without any shows none.
        kelmo::BatchReport clean;
        clean.rows = {row("/v/z.avi", FileResult::Patched), row("/v/y.avi", FileResult::Patched)};
        clean.counts.patched = 2;
        QVERIFY(!clean.hasProblems());
        window.setReport(clean);
        QCOMPARE(shownNames(window), (QStringList{"z.avi", "y.avi"}));
        window.problemsOnly->click();
        QCOMPARE(window.filter->rowCount(), 0);
        QVERIFY(mixedBatch().hasProblems());
    }

    // A copy takes the selected rows, or every row shown when none is selected, in the order
    // shown, as text or as tab-separated values.
    void copiesTheSelectionOrEveryRowShown() {
        ResultsWindow window;
        window.setReport(mixedBatch());
        window.problemsOnly->click();
        window.copyTextButton->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("6 件: 変更 1, 変更なし 1, 対象外 1, スキップ 1, 拒否 1, 失敗 1\n"
                                "\n") +
                     "失敗 " + folderPath("d.avi") + ": 読み込めません。 (入出力エラー)\n" +
                     "拒否 " + folderPath("b.avi") + " (H264/H264): 未対応のコードです。\n");

        window.problemsOnly->click();
        window.table->selectionModel()->select(
            window.filter->index(5, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window.table->selectionModel()->select(
            window.filter->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window.copyTabsButton->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("名前\tフォルダー\t種類\t変更前\t変更後\t結果\t理由\n") +
                     "notes.txt\t" + kFolder + "\t\t\t\tスキップ\tAVIファイルではありません\n" +
                     "a.avi\t" + kFolder +
                     "\tXviD\tXVID/XVID, 24 ビット\tXVID/DX50, 16 ビット\t変更\t\n");
        window.copyTextButton->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("6 件: 変更 1, 変更なし 1, 対象外 1, スキップ 1, 拒否 1, 失敗 1\n"
                                "\n") +
                     "スキップ " + folderPath("notes.txt") + ": AVIファイルではありません\n" +
                     "変更 " + folderPath("a.avi") +
                     QStringLiteral(" (XVID/XVID, 24 ビット \u2192 XVID/DX50, 16 ビット)\n"));
    }

    // At the window's first size the reason is in view beside the name, and the current
    // row's (at first the top one's) is told in full under the table. Each batch starts at
    // its first row and column, whatever the last one was scrolled to.
    void reasonIsInViewAndEachBatchStartsHome() {
        ResultsWindow window;
        QVERIFY(!window.copyTextButton->isEnabled());  // nothing yet to act on
        QVERIFY(!window.copyTabsButton->isEnabled());
        QVERIFY(!window.setCodesButton->isEnabled());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(760, 320));
        kelmo::BatchReport report = mixedBatch();
        const QString longReason = QStringLiteral(
            "FourCC\"H264\"は処理できないデータです。DivXやXviDのデータであれば連絡してください。");
        report.rows[2].messages = {{MessageKind::Warning, longReason, {}}};
        window.setReport(report);
        QVERIFY(window.copyTextButton->isEnabled());

        const QHeaderView* header = window.table->horizontalHeader();
        const int reason = int(ResultColumn::Reason);
        QCOMPARE(header->visualIndex(int(ResultColumn::Name)), 0);
        QVERIFY2(header->sectionViewportPosition(reason) + 120 <= window.table->viewport()->width(),
                 qPrintable(QString::number(header->sectionViewportPosition(reason))));
        QCOMPARE(window.detail->text(),
                 QStringLiteral("d.avi: 失敗 \u2014 読み込めません。 (入出力エラー)"));
        window.table->selectionModel()->setCurrentIndex(window.filter->index(1, 0),
                                                        QItemSelectionModel::NoUpdate);
        QCOMPARE(window.detail->text(), QStringLiteral("b.avi: 拒否 \u2014 ") + longReason);
        QVERIFY(window.detail->wordWrap());
        QVERIFY(window.detail->isVisible());

        window.table->horizontalScrollBar()->setValue(
            window.table->horizontalScrollBar()->maximum());
        window.table->verticalScrollBar()->setValue(window.table->verticalScrollBar()->maximum());
        window.setReport(mixedBatch());
        QCOMPARE(window.table->horizontalScrollBar()->value(), 0);
        QCOMPARE(window.table->verticalScrollBar()->value(), 0);
        QCOMPARE(window.detail->text(),
                 QStringLiteral("d.avi: 失敗 \u2014 読み込めません。 (入出力エラー)"));
    }

    // After a check the files listed can be patched in one step, once; skipped files are not
    // handed on. Other batches have no such button.
    void patchButtonOnlyAfterACheck() {
        ResultsWindow window;
        QSignalSpy requests(&window, &ResultsWindow::patchRequested);
        kelmo::BatchReport check = mixedBatch();
        check.kind = ReportKind::Check;
        window.setReport(check);
        QVERIFY(!window.patchButton->isHidden());
        QVERIFY(window.patchButton->isEnabled());
        QCOMPARE(window.patchButton->text(), QStringLiteral("これらのファイルを変更(&F)"));
        window.patchButton->click();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0][0].value<std::vector<std::string>>(),
                 (std::vector<std::string>{inFolder("a.avi"), inFolder("b.avi"), inFolder("c.avi"),
                                           inFolder("d.avi"), inRoot("e.avi")}));
        QVERIFY(!window.patchButton->isEnabled());

        check.rows = {row("/v/notes.txt", FileResult::Skipped)};
        window.setReport(check);
        QVERIFY(!window.patchButton->isEnabled());  // nothing there to patch
        window.setReport(mixedBatch());
        QVERIFY(window.patchButton->isHidden());
    }

    // Beside the anchor on its screen: right, else left, else below, else above; pulled
    // inside the screen's free area along that side.
    void placedBesideTheAnchor_data() {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        const QRect fullHd(0, 0, 1920, 1080);
        QTest::newRow("right") << QRect(0, 0, 117, 120) << QSize(760, 320) << fullHd
                               << QPoint(125, 0);
        QTest::newRow("right, pulled up from the bottom")
            << QRect(40, 900, 117, 120) << QSize(760, 320) << fullHd << QPoint(165, 760);
        QTest::newRow("left when the right is short")
            << QRect(1700, 100, 117, 120) << QSize(760, 320) << fullHd << QPoint(932, 100);
        QTest::newRow("below when neither side has room")
            << QRect(100, 50, 117, 120) << QSize(600, 300) << QRect(0, 0, 800, 600)
            << QPoint(100, 178);
        QTest::newRow("below, pulled in from the right edge")
            << QRect(650, 50, 117, 120) << QSize(700, 300) << QRect(0, 0, 800, 600)
            << QPoint(100, 178);
        QTest::newRow("above when below is short") << QRect(100, 400, 117, 120) << QSize(600, 300)
                                                   << QRect(0, 0, 800, 600) << QPoint(100, 92);
        QTest::newRow("second screen under a top panel")
            << QRect(1920, 30, 117, 120) << QSize(760, 320) << QRect(1920, 30, 1280, 994)
            << QPoint(2045, 30);
        // Too large for any side: inside the area, on the side with the most room.
        QTest::newRow("no room anywhere") << QRect(300, 200, 117, 120) << QSize(760, 560)
                                          << QRect(0, 0, 800, 600) << QPoint(40, 40);
    }
    void placedBesideTheAnchor() {
        QFETCH(QRect, anchor);
        QFETCH(QSize, size);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        const QPoint at = kelmo::PlaceBeside(anchor, size, available);
        QCOMPARE(at, expected);
        QVERIFY(available.contains(QRect(at, size)));
    }

    void showsBesideWithoutTakingTheKeyboard() {
        QWidget anchor;
        anchor.setGeometry(20, 20, 115, 96);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        ResultsWindow window(&anchor);
        window.setReport(mixedBatch());
        window.showBeside(anchor, false);
        QVERIFY(window.isVisible());
        QVERIFY(window.isWindow());
        QVERIFY(!window.isModal());
        QVERIFY(!window.frameGeometry().intersects(anchor.frameGeometry()));
        QVERIFY(window.testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(window.windowTitle(), QStringLiteral("処理結果 - KELMO"));

        // Placed only when it comes up: a window the user moved stays where it is.
        window.move(500, 300);
        window.showBeside(anchor, true);
        QCOMPARE(window.pos(), QPoint(500, 300));
        window.closeButton->click();
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(ResultsWindowTest)
#include "ResultsWindowTest.moc"
