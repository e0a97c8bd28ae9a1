#include "widgets/BatchReport.h"

#include <QRect>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "core/avi/FourCC.h"
#include "core/i18n/TranslatableText.h"
#include "core/i18n/Translation.h"
#include "core/system/Paths.h"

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

// The words of the outcomes, in the order of FileResult; an undo leaves a file alone too.
constexpr TranslatableText kResultWords[] = {
    TranslatableText{N_("patched")},    TranslatableText{N_("would patch")},
    TranslatableText{N_("unchanged")},  TranslatableText{N_("left alone")},
    TranslatableText{N_("skipped")},    TranslatableText{N_("refused")},
    TranslatableText{N_("failed")},     TranslatableText{N_("restored")},
    TranslatableText{N_("left alone")},
};
static_assert(std::size(kResultWords) == static_cast<std::size_t>(FileResult::NotRestored) + 1);

// What an undo's outcome is as a row, in the order of RestoreOutcome.
constexpr FileResult kUndoResults[] = {FileResult::Restored, FileResult::Unchanged,
                                       FileResult::NotRestored, FileResult::Failed};
static_assert(std::size(kUndoResults) == static_cast<std::size_t>(RestoreOutcome::Failed) + 1);

// Why a file was passed over, in the results window and on the second line, in the order
// of SkipReason.
constexpr TranslatableText kSkipReasons[] = {
    TranslatableText{N_("not an AVI file")},
    TranslatableText{N_("a symbolic link: links in a folder are not followed")},
};
static_assert(std::size(kSkipReasons) == static_cast<std::size_t>(SkipReason::LinkNotFollowed) + 1);

QString skipReasonText(SkipReason reason) {
    return QString::fromUtf8(kSkipReasons[static_cast<std::size_t>(reason)].c_str());
}

// The families as the results window names them, in the order of CodecFamily. (kelmo-cli's
// listing keeps its own names, which scripts read.)
constexpr TranslatableText kFamilyWords[] = {
    TranslatableText{N_("not in the table")},
    TranslatableText{N_("XviD")},
    TranslatableText{N_("DivX, MPEG-4")},
    TranslatableText{N_("DivX ;-)")},
};
static_assert(std::size(kFamilyWords) == static_cast<std::size_t>(CodecFamily::DivX3) + 1);

// The titles of the columns, in the order of ResultColumn.
constexpr TranslatableText kColumnTitles[] = {
    TranslatableText{N_("Name")},   TranslatableText{N_("Folder")}, TranslatableText{N_("Family")},
    TranslatableText{N_("Before")}, TranslatableText{N_("After")},  TranslatableText{N_("Outcome")},
    TranslatableText{N_("Reason")},
};
static_assert(std::size(kColumnTitles) == static_cast<std::size_t>(ResultColumn::Count));

// Between the codes before and after a change.
QString arrow() {
    return QStringLiteral(" \u2192 ");
}

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString counted(const TranslatableText& format, int count) {
    return text(FormatText(format, {std::to_string(count)}));
}

QString filled(const char* format, const QString& argument) {
    return text(FormatText(format, {argument.toStdString()}));
}

void appendEscaped(QString& out, char32_t code) {
    if (code <= 0xff) {
        out += QStringLiteral("\\x%1").arg(static_cast<uint>(code), 2, 16, QChar(u'0'));
    } else {
        out += QStringLiteral("\\u%1").arg(static_cast<uint>(code), 4, 16, QChar(u'0'));
    }
}

// A character that would break a line of the list or hide in it.
bool needsEscape(QChar c) {
    switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

void appendVisible(QString& out, QStringView s) {
    for (QChar c : s) {
        if (needsEscape(c)) {
            appendEscaped(out, c.unicode());
        } else {
            out += c;
        }
    }
}

// `s` on one line: line breaks become spaces (a message may have them), other control
// characters escapes.
QString oneLine(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == u'\n') {
            out += u' ';
        } else if (needsEscape(c)) {
            appendEscaped(out, c.unicode());
        } else {
            out += c;
        }
    }
    return out;
}

// The length of the UTF-8 character at `s[i]`, 0 when the bytes there are none (a stray
// byte, a truncated or overlong sequence, a surrogate).
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : low;
        high = lead == 0xed ? 0x9f : high;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : low;
        high = lead == 0xf4 ? 0x8f : high;
    } else {
        return 0;
    }
    if (s.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) {
            return 0;
        }
    }
    return length;
}

QString visibleBytes(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = utf8Length(bytes, i);
        if (length == 0) {
            appendEscaped(out, static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        appendVisible(out, QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(length)));
        i += length;
    }
    return out;
}

QString codesText(const FourCC& handler, const std::optional<FourCC>& compression,
                  std::optional<std::uint8_t> bitCount) {
    const QString codes = text(FourCCText(handler)) + u'/' +
                          (compression ? text(FourCCText(*compression)) : QStringLiteral("?"));
    if (!bitCount) {
        return codes;
    }
    // TRANSLATORS: the codes of a file with its bit count: "XVID/XVID, 24 bits".
    const char* format = Tr("%1$s, %2$d bits");
    return text(FormatText(format, {codes.toStdString(), std::to_string(*bitCount)}));
}

// The bit counts are shown only where one changes.
bool bitCountChanges(const PatchResult& codes) {
    return codes.newBitCount && codes.oldBitCount && *codes.newBitCount != *codes.oldBitCount;
}

bool headerRead(const PatchResult& codes) {
    return codes.oldCompression.has_value();
}

QString codesBefore(const ResultRow& row, bool withBits) {
    if (!headerRead(row.codes)) {
        return {};
    }
    return codesText(row.codes.oldHandler, row.codes.oldCompression,
                     withBits && bitCountChanges(row.codes) ? row.codes.oldBitCount : std::nullopt);
}

QString codesAfter(const ResultRow& row, bool withBits) {
    if (!row.codes.newHandler) {
        return {};
    }
    return codesText(*row.codes.newHandler, row.codes.newCompression,
                     withBits && bitCountChanges(row.codes) ? row.codes.newBitCount : std::nullopt);
}

// The texts of one file's result on the second line, the whole one first.
QStringList oneFileTexts(const ResultRow& row) {
    const QString word = ResultWord(row.result);
    switch (row.result) {
        case FileResult::Patched: {
            const QString before = codesBefore(row, true);
            const QString after = codesAfter(row, true);
            QStringList texts{before + arrow() + after};
            if (bitCountChanges(row.codes)) {
                texts << codesBefore(row, false) + arrow() + codesAfter(row, false);
            }
            texts << arrow().trimmed() + u' ' + codesAfter(row, false) << word;
            return texts;
        }
        case FileResult::Unchanged:
            if (row.codes.newHandler) {
                // TRANSLATORS: one file's result on the window's second line: the codes it
                // already holds.
                return {filled(Tr("already %s"), codesAfter(row, false)), word};
            }
            // An undo's file that already holds its old bytes.
            // TRANSLATORS: one file's result of an undo: it already held its old codes.
            return {text(Tr("already as before")), word};
        case FileResult::LeftAlone:
            // TRANSLATORS: one file's result on the window's second line: a DivX ;-) code
            // left as it is.
            return {filled(Tr("left alone: %s"), text(FourCCText(row.codes.oldHandler))), word};
        case FileResult::Skipped:
            return {word + text(kTotalSeparator) + skipReasonText(row.skipped), word};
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

int problemCount(const BatchReport& report) {
    if (report.kind == ReportKind::Undo) {
        return report.undone.leftAlone + report.undone.failed;
    }
    return report.counts.refused + report.counts.failed;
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
    const int problems = problemCount(report);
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

bool ResultRow::isProblem() const {
    switch (result) {
        case FileResult::Refused:
        case FileResult::Failed:
        case FileResult::NotRestored:
            return true;
        default:
            return !messages.isEmpty();
    }
}

ResultRow RowOf(const FileOutcome& outcome, ReportKind kind) {
    ResultRow row;
    row.path = outcome.path;
    row.codes = outcome.result;
    for (const FileReport& report : outcome.reports) {
        // A failed read or write is an application error box; the others are the patcher's
        // warnings and errors.
        const MessageKind box = report.kind == FileReport::Kind::Warning ? MessageKind::Warning
                                : report.kind == FileReport::Kind::Error ? MessageKind::Error
                                                                         : MessageKind::Application;
        row.messages.append(
            {box, QString::fromStdString(report.message), QString::fromStdString(report.reason)});
    }
    if (outcome.failed) {
        row.result = FileResult::Failed;
        return row;
    }
    switch (outcome.result.outcome) {
        case PatchOutcome::Patched:
            row.result = kind == ReportKind::Check ? FileResult::WouldPatch : FileResult::Patched;
            break;
        case PatchOutcome::Unchanged:
            row.result = FileResult::Unchanged;
            break;
        case PatchOutcome::LeftAlone:
            row.result = FileResult::LeftAlone;
            break;
        case PatchOutcome::CannotOpen:
        case PatchOutcome::Unrecognised:
        case PatchOutcome::UnexpectedHeader:
            row.result = FileResult::Refused;
            break;
    }
    return row;
}

ResultRow RowOf(const RestoredFile& file, QList<FileMessage> messages) {
    ResultRow row;
    row.path = file.path;
    row.messages = std::move(messages);
    row.result = kUndoResults[static_cast<std::size_t>(file.outcome)];
    return row;
}

ResultRow SkippedRow(std::string path, SkipReason reason) {
    ResultRow row;
    row.path = std::move(path);
    row.result = FileResult::Skipped;
    row.skipped = reason;
    return row;
}

ResultRow UnreadableRow(std::string path, FileMessage message) {
    ResultRow row;
    row.path = std::move(path);
    row.result = FileResult::Failed;
    row.messages = {std::move(message)};
    return row;
}

bool BatchReport::hasProblems() const {
    return problemCount(*this) > 0 ||
           std::any_of(rows.begin(), rows.end(), [](const ResultRow& r) { return r.isProblem(); });
}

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

QString ResultColumnTitle(ResultColumn column) {
    const auto index = static_cast<std::size_t>(column);
    return index < std::size(kColumnTitles) ? text(kColumnTitles[index]) : QString();
}

QString ResultWord(FileResult result) {
    return text(kResultWords[static_cast<std::size_t>(result)]);
}

QString CodesBeforeText(const ResultRow& row) {
    return codesBefore(row, true);
}

QString CodesAfterText(const ResultRow& row) {
    return codesAfter(row, true);
}

QString FamilyText(const ResultRow& row) {
    return headerRead(row.codes) ? text(kFamilyWords[static_cast<std::size_t>(row.codes.family)])
                                 : QString();
}

QString ReasonText(const ResultRow& row) {
    if (!row.messages.isEmpty()) {
        QStringList parts;
        for (const FileMessage& m : row.messages) {
            QString part = m.kind == MessageKind::Application ? withFullStop(m.message) : m.message;
            if (!m.reason.isEmpty()) {
                part += QStringLiteral(" (") + m.reason + u')';
            }
            parts << oneLine(part);
        }
        return parts.join(u' ');
    }
    switch (row.result) {
        case FileResult::LeftAlone:
            return text(Tr("a DivX ;-) code, and the MS-MPEG4 option is off"));
        case FileResult::Skipped:
            return skipReasonText(row.skipped);
        default:
            return {};
    }
}

QString VisiblePath(const std::string& path) {
    return visibleBytes(path);
}

QString VisibleName(const std::string& path) {
    return visibleBytes(FileName(path));
}

QString VisibleFolder(const std::string& path) {
    // A name alone was given without a folder; "." would name one it never had.
    if (FileName(path).size() == path.size()) {
        return {};
    }
    return visibleBytes(FolderOf(path));
}

QString RowsText(const BatchReport& report, const std::vector<const ResultRow*>& rows) {
    QString out = BatchSummaryText(report) + QStringLiteral("\n\n");
    for (const ResultRow* row : rows) {
        out += ResultWord(row->result) + u' ' + VisiblePath(row->path);
        const QString before = CodesBeforeText(*row);
        const QString after = CodesAfterText(*row);
        if (!after.isEmpty() && after != before) {
            out += QStringLiteral(" (") + before + arrow() + after + u')';
        } else if (!before.isEmpty() || !after.isEmpty()) {
            out += QStringLiteral(" (") + (before.isEmpty() ? after : before) + u')';
        }
        if (const QString reason = ReasonText(*row); !reason.isEmpty()) {
            out += text(kTotalSeparator) + reason;
        }
        out += u'\n';
    }
    return out;
}

QString RowsTabSeparated(const std::vector<const ResultRow*>& rows) {
    QStringList titles;
    for (int c = 0; c < static_cast<int>(ResultColumn::Count); ++c) {
        titles << ResultColumnTitle(static_cast<ResultColumn>(c));
    }
    QString out = titles.join(u'\t') + u'\n';
    for (const ResultRow* row : rows) {
        const QStringList fields{VisibleName(row->path), VisibleFolder(row->path),
                                 FamilyText(*row),       CodesBeforeText(*row),
                                 CodesAfterText(*row),   ResultWord(row->result),
                                 ReasonText(*row)};
        QStringList cells;
        for (const QString& field : fields) {
            cells << oneLine(field);
        }
        out += cells.join(u'\t') + u'\n';
    }
    return out;
}

}  // namespace kelmo
