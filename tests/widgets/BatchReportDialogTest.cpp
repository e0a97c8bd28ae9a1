/*
 * Checks the report shown after a batch, first as plain text and then in the dialog that displays
 * and copies it. The table-driven tests fix the wording of the summary and of the problem entries.
 * The dialog tests then use those same text functions, or the full expected text, to judge what
 * the widgets and the clipboard hold. The clipboard is shared by all tests, so it is reset to a
 * known word before each one.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "widgets/BatchReport.h"
#include "widgets/BatchReportDialog.h"

using kelmo::BatchCounts;
using kelmo::BatchLineKind;
using kelmo::BatchReport;
using kelmo::BatchReportDialog;
using kelmo::BatchReportLine;

// Test table columns carry their values through Qt's meta-type system, so both types are declared
// to it, at global scope as the macro requires.
Q_DECLARE_METATYPE(BatchCounts)
Q_DECLARE_METATYPE(QList<BatchReportLine>)

namespace {

// A batch of ten with one of each problem: an unknown code (warning, no detail), a file
// that cannot be opened (error), and a failed read whose detail is the path again.
BatchReport mixedBatch() {
    // Counts and lines are filled in separately: the ten files are 6 + 1 + 1 + 1 + 1, while only
    // three of them have a line.
    BatchReport report;
    report.counts = {.patched = 6, .unchanged = 1, .skipped = 1, .refused = 1, .failed = 1};
    report.lines = {
        {BatchLineKind::Warning, "/media/videos/a.avi", "FourCC \"ABCD\" は未対応です", {}},
        {BatchLineKind::Error, "/media/videos/b c.avi", "ファイルが開けません", "権限がありません"},
        {BatchLineKind::Error, "/media/videos/d.avi", "ファイルが見つかりません",
         "/media/videos/d.avi"},
    };
    return report;
}

// What the mixed batch must give in full: the summary, an empty line, then the entries. The first
// has no detail line because its detail is empty, the last because its detail equals the path.
const QString kMixedBatchText = QStringLiteral(
    "10 件: 変更 6, 変更なし 1, スキップ 1, 拒否 1, 失敗 1\n"
    "\n"
    "[警告] /media/videos/a.avi\n"
    "    FourCC \"ABCD\" は未対応です\n"
    "[エラー] /media/videos/b c.avi\n"
    "    ファイルが開けません\n"
    "    権限がありません\n"
    "[エラー] /media/videos/d.avi\n"
    "    ファイルが見つかりません\n");

QString clipboardText() {
    return QGuiApplication::clipboard()->text();
}

}  // namespace

// Qt Test runs the private slots as tests; one ending in _data fills the table for the slot of the
// same name, which then runs once for each row.
class BatchReportDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void summaryText_data();
    void summaryText();
    void linesText_data();
    void linesText();
    void reportTextListsEveryProblemAndTheCounts();
    void hasProblems();

    void dialogShowsAndCopiesReport();
    void enterClosesWithoutCopying();
    void problemsSelectableFromKeyboard();
    void fiveHundredLines();
    void openedDialogDoesNotWait();
};

// Runs before each test and each table row. Finding "before" later proves that nothing was copied
// in between.
void BatchReportDialogTest::init() {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
}

void BatchReportDialogTest::summaryText_data() {
    QTest::addColumn<BatchCounts>("counts");
    QTest::addColumn<QString>("expected");

    // A total of zero leaves no colon behind it.
    QTest::newRow("empty batch") << BatchCounts{} << "0 件";
    QTest::newRow("all patched") << BatchCounts{.patched = 3} << "3 件: 変更 3";
    QTest::newRow("zero counts left out") << BatchCounts{.patched = 8, .unchanged = 1, .skipped = 1}
                                          << "10 件: 変更 8, 変更なし 1, スキップ 1";
    QTest::newRow("only failures") << BatchCounts{.failed = 2} << "2 件: 失敗 2";
    // Filled by position, so this row also fixes the order of the fields: six different numbers
    // show up any two that are swapped. The total is 1 + 2 + 3 + 4 + 5 + 6 = 21.
    QTest::newRow("every count, in order")
        << BatchCounts{1, 2, 3, 4, 5, 6}
        << "21 件: 変更 1, 変更なし 2, 対象外 3, スキップ 4, 拒否 5, 失敗 6";
}

void BatchReportDialogTest::summaryText() {
    QFETCH(BatchCounts, counts);
    QFETCH(QString, expected);
    QCOMPARE(kelmo::BatchSummaryText(counts), expected);
}

void BatchReportDialogTest::linesText_data() {
    QTest::addColumn<QList<BatchReportLine>>("lines");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << QList<BatchReportLine>{} << "";
    QTest::newRow("detail under the message")
        << QList<BatchReportLine>{{BatchLineKind::Error, "/x.avi", "開けません", "詳細"}}
        << "[エラー] /x.avi\n    開けません\n    詳細\n";
    QTest::newRow("detail equal to the path left out")
        << QList<BatchReportLine>{{BatchLineKind::Warning, "/x.avi", "警告文", "/x.avi"}}
        << "[警告] /x.avi\n    警告文\n";
    // Each line of the message gets the indent, not just the first, so the second cannot be taken
    // for a new entry.
    QTest::newRow("multi-line message indented")
        << QList<BatchReportLine>{{BatchLineKind::Warning, "/x.avi", "一行目\n二行目", {}}}
        << "[警告] /x.avi\n    一行目\n    二行目\n";
    // A file name may hold any byte but "/" and NUL; a line break in it must not start
    // what looks like a new entry.
    QTest::newRow("control characters in the path escaped")
        << QList<BatchReportLine>{{BatchLineKind::Warning, "/a\n[エラー] b\t\u2028.avi", "m", {}}}
        << "[警告] /a\\x0a[エラー] b\\x09\\u2028.avi\n    m\n";
    // With no path the label stands alone, without a trailing space, and an empty message adds no
    // blank line.
    QTest::newRow("no path, no message")
        << QList<BatchReportLine>{{BatchLineKind::Error, {}, {}, {}}} << "[エラー]\n";
    QTest::newRow("skipped with its reason")
        << QList<BatchReportLine>{{BatchLineKind::Skipped, "/n.txt", "理由", "/n.txt"}}
        << "[スキップ] /n.txt\n    理由\n";
}

void BatchReportDialogTest::linesText() {
    QFETCH(QList<BatchReportLine>, lines);
    QFETCH(QString, expected);
    QCOMPARE(kelmo::BatchLinesText(lines), expected);
}

void BatchReportDialogTest::reportTextListsEveryProblemAndTheCounts() {
    QCOMPARE(kelmo::BatchReportText(mixedBatch()), kMixedBatchText);

    // Without lines the text ends after the summary's line break; the separating empty line
    // appears only when entries follow.
    BatchReport clean;
    clean.counts.patched = 2;
    QCOMPARE(kelmo::BatchReportText(clean), QStringLiteral("2 件: 変更 2\n"));
}

void BatchReportDialogTest::hasProblems() {
    BatchReport report;
    report.counts = {.patched = 1, .unchanged = 1, .leftAlone = 1, .skipped = 1};
    // A skipped file is told about with its reason, but it is no problem.
    report.lines = {{BatchLineKind::Skipped, "/n.txt", "理由", "/n.txt"}};
    QVERIFY(!report.hasProblems());
    report.counts.failed = 1;  // a failure counts even without a line for it
    QVERIFY(report.hasProblems());
    QVERIFY(mixedBatch().hasProblems());
}

void BatchReportDialogTest::dialogShowsAndCopiesReport() {
    BatchReportDialog dialog(mixedBatch());
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));  // the Alt+C shortcut needs it

    // The widgets are found by object name, so renaming one in the dialog breaks these tests.
    auto* summary = dialog.findChild<QLabel*>("summary");
    auto* problems = dialog.findChild<QPlainTextEdit*>("problems");
    auto* copy = dialog.findChild<QPushButton*>("copy");
    QVERIFY(summary && problems && copy);
    QCOMPARE(summary->text(), kelmo::BatchSummaryText(mixedBatch().counts));
    // The text box holds the entries without their final line break, which is added back for the
    // comparison.
    QCOMPARE(problems->toPlainText() + u'\n', kelmo::BatchLinesText(mixedBatch().lines));
    QVERIFY(problems->isReadOnly());
    QCOMPARE(copy->text(), QStringLiteral("コピー(&C)"));

    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(clipboardText(), kMixedBatchText);
    QVERIFY(dialog.isVisible());  // copying leaves the dialog open

    // Clears away the result of the click; otherwise the check below would pass even if the
    // shortcut did nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&dialog, Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE(clipboardText(), kMixedBatchText);  // a shortcut clicks after a short delay
}

void BatchReportDialogTest::enterClosesWithoutCopying() {
    BatchReportDialog dialog(mixedBatch());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* problems = dialog.findChild<QPlainTextEdit*>("problems");
    QVERIFY(problems);
    problems->setFocus();  // Enter in the read-only text goes on to the default button

    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    // Accepted tells this apart from a dialog dismissed by Escape, and the untouched clipboard
    // shows that Enter did not press the copy button.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(clipboardText(), QStringLiteral("before"));
}

void BatchReportDialogTest::problemsSelectableFromKeyboard() {
    BatchReportDialog dialog(mixedBatch());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* problems = dialog.findChild<QPlainTextEdit*>("problems");
    QVERIFY(problems);
    problems->setFocus();

    // A caret to move, as in a text field: the first entry's first line.
    QTest::keySequence(problems, QKeySequence::MoveToStartOfDocument);
    // The selection stops before the line break, so the copied text is the label and path alone.
    QTest::keySequence(problems, QKeySequence::SelectEndOfLine);
    QTest::keySequence(problems, QKeySequence::Copy);
    QCOMPARE(clipboardText(), QStringLiteral("[警告] /media/videos/a.avi"));

    // Copying everything from the text box gives the entries only, without the summary that the
    // copy button puts in front.
    QTest::keySequence(problems, QKeySequence::SelectAll);
    QTest::keySequence(problems, QKeySequence::Copy);
    QCOMPARE(clipboardText() + u'\n', kelmo::BatchLinesText(mixedBatch().lines));
}

void BatchReportDialogTest::fiveHundredLines() {
    BatchReport report;
    for (int i = 0; i < 500; ++i) {
        report.lines.append({BatchLineKind::Warning,
                             QStringLiteral("/media/v/%1.avi").arg(i),
                             QStringLiteral("未対応です"),
                             {}});
    }
    // The summary comes from the counts, not from the number of lines, so this has to be set as
    // well.
    report.counts.refused = 500;

    BatchReportDialog dialog(report);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* problems = dialog.findChild<QPlainTextEdit*>("problems");
    QVERIFY(problems);
    // 500 entries of two lines make 1000 blocks; a line break left at the end would add an empty
    // one, 1001.
    QCOMPARE(problems->blockCount(), 1000);  // a path line and a message line each
    QVERIFY(problems->toPlainText().endsWith(
        QStringLiteral("[警告] /media/v/499.avi\n    未対応です")));
    QVERIFY(dialog.reportText().startsWith(QStringLiteral("500 件: 拒否 500\n")));
}

void BatchReportDialogTest::openedDialogDoesNotWait() {
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // QPointer turns null when the dialog is destroyed, where a plain pointer would dangle and
    // could not be checked.
    QPointer<BatchReportDialog> dialog = kelmo::openBatchReport(mixedBatch(), &window);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);

    // Deletion may wait for the event loop, so the check after this retries instead of looking
    // once.
    dialog->accept();
    QTRY_VERIFY(dialog.isNull());  // deleted once closed, not left to the parent
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(BatchReportDialogTest)
#include "BatchReportDialogTest.moc"
