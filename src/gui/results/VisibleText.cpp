/*
 * Makes paths and messages fit to show on one line. Paths are handled as raw bytes, because a file
 * name need not be valid UTF-8: valid sequences are decoded and stray bytes are escaped. Control
 * characters and line or paragraph separators are escaped too, so the result is for display and
 * may differ from the real path.
 */
#include "gui/results/VisibleText.h"

#include <string_view>

#include "core/Utf8Text.h"
#include "core/system/Paths.h"

namespace kelmo {
namespace {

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

// Works on UTF-16 units; the halves of a surrogate pair fall in neither escaped category, so the
// pair passes through whole.
void appendVisible(QString& out, QStringView s) {
    for (QChar c : s) {
        if (needsEscape(c)) {
            appendEscaped(out, c.unicode());
        } else {
            out += c;
        }
    }
}

QString visibleBytes(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = Utf8SequenceLength(bytes.substr(i));
        if (length == 0) {
            // Skips just one byte, so decoding resumes at the next. The unsigned cast keeps 0xff
            // from turning into a huge code where char is signed.
            appendEscaped(out, static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        appendVisible(out, QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(length)));
        i += length;
    }
    return out;
}

}  // namespace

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

QString VisibleLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // A newline becomes a space, so wrapped messages stay readable; a tab still becomes \x09.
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

}  // namespace kelmo
