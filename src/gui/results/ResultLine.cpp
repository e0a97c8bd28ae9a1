#include "gui/results/ResultLine.h"

#include <QRect>
#include <string>
#include <string_view>
#include <vector>

#include "core/avi/FourCC.h"
#include "core/i18n/TranslatableText.h"
#include "core/i18n/Translation.h"
#include "gui/results/ResultColumns.h"

namespace kelmo {
namespace {

// Every word the user reads, translated each time a text is made.
constexpr TranslatableText kTotal{N_("Total %d")};
constexpr TranslatableText kPatchedCount{N_("patched %d")};
constexpr TranslatableText kWouldPatchCount{N_("would patch %d")};
constexpr TranslatableText kRestoredCount{N_("restored %d")};
constexpr TranslatableText kUnchangedCount{N_("unchanged %d")};
constexpr TranslatableText kLeftAloneCount{N_("left alone %d")};
constexpr TranslatableText kSkippedCount{N_("skipped %d")};
constexpr TranslatableText kRefusedCount{N_("refused %d")};
constexpr TranslatableText kFailedCount{N_("failed %d")};
constexpr TranslatableText kProblemsCount{N_("problems %d")};
// TRANSLATORS: the main count of a batch and the number of its files: "patched 2990 of 3000".
constexpr TranslatableText kCountOfTotal{N_("%1$s of %2$d")};
constexpr char kTotalSeparator[] = ": ";
constexpr char kCountSeparator[] = ", ";

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString counted(const TranslatableText& format, int count) {
    return text(FormatText(format, {std::to_string(count)}));
}

QString filled(const char* format, const QString& argument) {
    return text(FormatText(format, {argument.toStdString()}));
}

// The texts of one file's result on the second line, the whole one first.
QStringList oneFileTexts(const ResultRow& row) {
    const QString word = ResultWord(row.result);
    switch (row.result) {
        case FileResult::Patched: {
            const QString whole = CodesBeforeText(row) + ChangeArrow() + CodesAfterText(row);
            const QString after = CodesAfterText(row, BitCounts::LeftOut);
            const QString withoutBitCounts =
                CodesBeforeText(row, BitCounts::LeftOut) + ChangeArrow() + after;
            QStringList texts{whole};
            // Only where the whole text named a bit count to leave out.
            if (withoutBitCounts != whole) {
                texts << withoutBitCounts;
            }
            texts << ChangeArrow().trimmed() + u' ' + after << word;
            return texts;
        }
        case FileResult::Unchanged:
            if (row.codes.newHandler) {
                // TRANSLATORS: one file's result on the window's second line: the codes it
                // already holds.
                return {filled(Tr("already %s"), CodesAfterText(row, BitCounts::LeftOut)), word};
            }
            // An undo's file that already holds its old bytes.
            // TRANSLATORS: one file's result of an undo: it already held its old codes.
            return {text(Tr("already as before")), word};
        case FileResult::LeftAlone: {
            // Not a fault: the code is left by the settings, and the line says which one, as
            // far as the room allows.
            const QString code = text(FourCCText(row.codes.oldHandler));
            // TRANSLATORS: one file's result on the window's second line: a DivX ;-) code
            // left as it is, because the settings dialog's MS-MPEG4 check box is off.
            return {filled(Tr("left alone: %s, as the MS-MPEG4 option is off"), code),
                    // TRANSLATORS: the same, shorter.
                    filled(Tr("%s left alone: MS-MPEG4 is off"), code),
                    // TRANSLATORS: the same, shorter still: "DIV3: MS-MPEG4 off".
                    filled(Tr("%s: MS-MPEG4 off"), code),
                    // TRANSLATORS: one file's result on the window's second line: a DivX ;-)
                    // code left as it is.
                    filled(Tr("left alone: %s"), code), word};
        }
        case FileResult::Skipped:
            return {word + text(kTotalSeparator) + SkipReasonText(row.skipped), word};
        case FileResult::WouldPatch:
        case FileResult::Refused:
        case FileResult::Failed:
        case FileResult::Restored:
        case FileResult::NotRestored:
            break;
    }
    return {word};
}

struct Count {
    int count;
    const TranslatableText& label;
};

// The counts of a batch in the order they are told, the main one first.
std::vector<Count> countsOf(const BatchReport& report) {
    const BatchCounts& c = report.counts;
    switch (report.kind) {
        case ReportKind::Undo: {
            const UndoTally& u = report.undone;
            return {{u.restored, kRestoredCount},
                    {u.alreadyRestored, kUnchangedCount},
                    {u.leftAlone, kLeftAloneCount},
                    {u.failed, kFailedCount}};
        }
        case ReportKind::Check:
        case ReportKind::Patch:
            break;
    }
    return {{c.patched, report.kind == ReportKind::Check ? kWouldPatchCount : kPatchedCount},
            {c.unchanged, kUnchangedCount},
            {c.leftAlone, kLeftAloneCount},
            {c.skipped, kSkippedCount},
            {c.refused, kRefusedCount},
            {c.failed, kFailedCount}};
}

int totalOf(const std::vector<Count>& counts) {
    int total = 0;
    for (const Count& count : counts) {
        total += count.count;
    }
    return total;
}

QString countsText(const std::vector<Count>& counts) {
    QStringList shown;
    for (const Count& count : counts) {
        if (count.count != 0) {
            shown << counted(count.label, count.count);
        }
    }
    return shown.join(text(kCountSeparator));
}

// The texts of several files' result on the second line, the whole one first.
QStringList batchTexts(const BatchReport& report) {
    const std::vector<Count> counts = countsOf(report);
    const int total = totalOf(counts);
    if (total == 0 && report.rows.empty() && report.kind != ReportKind::Undo) {
        // A drop of empty folders: "Total 0" alone reads as if something had gone wrong.
        return {text(Tr("No AVI, MP4 or MOV files were found")),
                // TRANSLATORS: the same, shorter, for the window's second line.
                text(Tr("No AVI, MP4 or MOV files")), text(Tr("No files found"))};
    }
    const int problems = report.problemCount();
    const QString whole = BatchSummaryText(report);
    const QString main = counted(counts.front().label, counts.front().count);
    QStringList texts{whole, countsText(counts)};
    if (problems > 0) {
        texts << main + text(kCountSeparator) + counted(kProblemsCount, problems)
              << counted(kProblemsCount, problems);
    } else {
        texts << text(FormatText(kCountOfTotal, {main.toStdString(), std::to_string(total)}))
              << counted(kTotal, total);
    }
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

// `text` in lines no wider than `width`, broken at its spaces, as many words on a line as fit;
// empty when a word is wider than a line. A space before a digit does not break, so that a
// count stays with its word ("変更 2990"); nor does anything else, so that a code ("XVID/DX50")
// or a Japanese word is never split as the general line-breaking rules would.
QString brokenIntoLines(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList words;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u' ' && i + 1 < text.size() && !text[i + 1].isDigit()) {
            words << text.mid(start, i - start);
            start = i + 1;
        }
    }
    words << text.mid(start);
    QStringList lines;
    QString line;
    for (const QString& word : words) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        if (metrics.horizontalAdvance(longer) <= width) {
            line = longer;
            continue;
        }
        if (line.isEmpty() || metrics.horizontalAdvance(word) > width) {
            return {};
        }
        lines << line;
        line = word;
    }
    lines << line;
    return lines.join(u'\n');
}

}  // namespace

QString BatchSummaryText(const BatchReport& report) {
    const std::vector<Count> counts = countsOf(report);
    QString summary = counted(kTotal, totalOf(counts));
    const QString shown = countsText(counts);
    if (!shown.isEmpty()) {
        summary += text(kTotalSeparator) + shown;
    }
    return summary;
}

QStringList ResultLineTexts(const BatchReport& report) {
    if (report.rows.size() == 1 && report.kind != ReportKind::Check) {
        return oneFileTexts(report.rows.front());
    }
    return batchTexts(report);
}

QString FirstFitting(const QStringList& texts, const QFontMetrics& metrics, QSize box) {
    for (const QString& candidate : texts) {
        const QString lines = brokenIntoLines(candidate, metrics, box.width());
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, box.width(), 1 << 20), kResultLineFlags, lines);
        if (!lines.isEmpty() && needed.width() <= box.width() && needed.height() <= box.height()) {
            return lines;
        }
    }
    return texts.isEmpty() ? QString() : texts.back();
}

}  // namespace kelmo
