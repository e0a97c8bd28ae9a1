#include "widgets/BatchReport.h"

#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <string>
#include <string_view>

#include "core/i18n/MessageCaptions.h"
#include "core/i18n/TranslatableText.h"
#include "core/i18n/Translation.h"

namespace kelmo {
namespace {

// Every word of the report the user reads, translated each time a report is written; an
// entry's label is the caption its box would have had.
constexpr TranslatableText kTotal{N_("Total %d")};
constexpr TranslatableText kPatched{N_("patched %d")};
constexpr TranslatableText kUnchanged{N_("unchanged %d")};
constexpr TranslatableText kLeftAlone{N_("left alone %d")};
constexpr TranslatableText kSkipped{N_("skipped %d")};
constexpr TranslatableText kRefused{N_("refused %d")};
constexpr TranslatableText kFailed{N_("failed %d")};
constexpr TranslatableText kSkippedLabel{N_("Skipped")};
constexpr char kTotalSeparator[] = ": ";
constexpr char kCountSeparator[] = ", ";

constexpr QStringView kIndent = u"    ";

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString counted(const TranslatableText& format, int count) {
    return text(FormatText(format, {std::to_string(count)}));
}

// "[Warning]", "[Error]": the caption of the box the entry stands for; "[Skipped]" for a
// file that has none.
QString entryLabel(BatchLineKind kind) {
    std::string_view caption = captions::kError.view();
    if (kind == BatchLineKind::Warning) {
        caption = captions::kWarning.view();
    } else if (kind == BatchLineKind::Skipped) {
        caption = kSkippedLabel.view();
    }
    return u'[' + text(caption) + u']';
}

bool isLineBreak(QChar c) {
    return c == u'\n';
}

// A character that would break the report's layout or hide in it.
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

void appendEscaped(QString& out, QChar c) {
    const auto code = c.unicode();
    if (code <= 0xff) {
        out += QStringLiteral("\\x%1").arg(code, 2, 16, QChar(u'0'));
    } else {
        out += QStringLiteral("\\u%1").arg(code, 4, 16, QChar(u'0'));
    }
}

// `s` with its control characters escaped; line breaks too unless `keepLineBreaks`.
QString visible(const QString& s, bool keepLineBreaks) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (needsEscape(c) && !(keepLineBreaks && isLineBreak(c))) {
            appendEscaped(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

// Each line of `s` indented under its entry.
void appendIndented(QString& out, const QString& s) {
    const QStringList parts = visible(s, true).split(u'\n');
    for (const QString& part : parts) {
        out += kIndent;
        out += part;
        out += u'\n';
    }
}

}  // namespace

bool BatchReport::hasProblems() const {
    const bool problemLine =
        std::any_of(lines.cbegin(), lines.cend(),
                    [](const BatchReportLine& l) { return l.kind != BatchLineKind::Skipped; });
    return problemLine || counts.refused > 0 || counts.failed > 0;
}

QString BatchSummaryText(const BatchCounts& counts) {
    const struct {
        int count;
        const TranslatableText& label;
    } parts[] = {
        {counts.patched, kPatched}, {counts.unchanged, kUnchanged}, {counts.leftAlone, kLeftAlone},
        {counts.skipped, kSkipped}, {counts.refused, kRefused},     {counts.failed, kFailed},
    };
    QStringList shown;
    for (const auto& part : parts) {
        if (part.count != 0) {
            shown << counted(part.label, part.count);
        }
    }
    QString summary = counted(kTotal, counts.total());
    if (!shown.isEmpty()) {
        summary += text(kTotalSeparator) + shown.join(text(kCountSeparator));
    }
    return summary;
}

QString BatchLinesText(const QList<BatchReportLine>& lines) {
    QString out;
    for (const BatchReportLine& line : lines) {
        out += entryLabel(line.kind);
        if (!line.path.isEmpty()) {
            out += u' ';
            out += visible(line.path, false);
        }
        out += u'\n';
        if (!line.message.isEmpty()) {
            appendIndented(out, line.message);
        }
        // A file error carries the path as its detail; the entry already starts with it.
        if (!line.detail.isEmpty() && line.detail != line.path) {
            appendIndented(out, line.detail);
        }
    }
    return out;
}

QString BatchReportText(const BatchReport& report) {
    QString out = BatchSummaryText(report.counts);
    out += u'\n';
    if (!report.lines.isEmpty()) {
        out += u'\n';
        out += BatchLinesText(report.lines);
    }
    return out;
}

}  // namespace kelmo
