#include "widgets/BatchReport.h"

#include <QStringList>
#include <QStringView>

namespace kelmo {
namespace {

// Every word of the report the user reads. They stay plain UTF-8 literals here so that a
// translation step can mark them in one place and route `text()` through the translator.
constexpr char kTotal[] = "%1 件";
constexpr char kPatched[] = "変更 %1";
constexpr char kUnchanged[] = "変更なし %1";
constexpr char kLeftAlone[] = "対象外 %1";
constexpr char kSkipped[] = "スキップ %1";
constexpr char kRefused[] = "拒否 %1";
constexpr char kFailed[] = "失敗 %1";
constexpr char kTotalSeparator[] = ": ";
constexpr char kCountSeparator[] = ", ";
constexpr char kWarningLabel[] = "[警告]";
constexpr char kErrorLabel[] = "[エラー]";

constexpr QStringView kIndent = u"    ";

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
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
    return !lines.isEmpty() || counts.refused > 0 || counts.failed > 0;
}

QString BatchSummaryText(const BatchCounts& counts) {
    const struct {
        int count;
        const char* label;
    } parts[] = {
        {counts.patched, kPatched}, {counts.unchanged, kUnchanged}, {counts.leftAlone, kLeftAlone},
        {counts.skipped, kSkipped}, {counts.refused, kRefused},     {counts.failed, kFailed},
    };
    QStringList shown;
    for (const auto& part : parts) {
        if (part.count != 0) {
            shown << text(part.label).arg(part.count);
        }
    }
    QString summary = text(kTotal).arg(counts.total());
    if (!shown.isEmpty()) {
        summary += text(kTotalSeparator) + shown.join(text(kCountSeparator));
    }
    return summary;
}

QString BatchLinesText(const QList<BatchReportLine>& lines) {
    QString out;
    for (const BatchReportLine& line : lines) {
        out += text(line.kind == BatchLineKind::Warning ? kWarningLabel : kErrorLabel);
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
