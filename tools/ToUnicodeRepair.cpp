#include "ToUnicodeRepair.h"

#include <QByteArrayView>
#include <QSet>

#include "core/IntegerText.h"

namespace kelmo {

namespace {

// CJK Radicals Supplement and Kangxi Radicals.
constexpr char16_t kRadicalsFirst = 0x2E80;
constexpr char16_t kRadicalsLast = 0x2FDF;

bool isRadical(char16_t c) {
    return c >= kRadicalsFirst && c <= kRadicalsLast;
}

quint32 glyphFor(const QRawFont& font, char16_t c) {
    const QChar ch(c);
    quint32 glyph = 0;
    int count = 1;
    if (!font.glyphIndexesForChars(&ch, 1, &glyph, &count) || count != 1) {
        return 0;
    }
    return glyph;
}

// A map section is lines of <hex> tokens and brackets. Anything else means the markers were
// found by chance inside binary data.
bool isPlainText(QByteArrayView section) {
    for (const char c : section) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x7E || (u < 0x20 && c != '\n' && c != '\r' && c != '\t')) {
            return false;
        }
    }
    return true;
}

}  // namespace

ToUnicodeRepair ToUnicodeRepair::forRadicals(const QString& text, const QRawFont& font) {
    QHash<char16_t, char16_t> replacements;
    if (!font.isValid()) {
        return ToUnicodeRepair(replacements);
    }
    QSet<char16_t> present;
    QHash<quint32, char16_t> ideographByGlyph;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        present.insert(c);
        // The radicals are Han script too, and the writer's map stops at U+FFFF.
        if (ch.isSurrogate() || isRadical(c) || ch.script() != QChar::Script_Han) {
            continue;
        }
        const quint32 glyph = glyphFor(font, c);
        if (glyph != 0 && !ideographByGlyph.contains(glyph)) {
            ideographByGlyph.insert(glyph, c);
        }
    }
    for (char16_t radical = kRadicalsFirst; radical <= kRadicalsLast; ++radical) {
        if (present.contains(radical)) {
            continue;
        }
        const auto found = ideographByGlyph.constFind(glyphFor(font, radical));
        if (found != ideographByGlyph.cend()) {
            replacements.insert(radical, found.value());
        }
    }
    return ToUnicodeRepair(replacements);
}

QByteArray ToUnicodeRepair::apply(const QByteArray& pdf) const {
    QByteArray out = pdf;
    if (replacements_.isEmpty()) {
        return out;
    }
    struct Kind {
        QByteArrayView begin;
        QByteArrayView end;
        int sourceCodesPerLine;
    };
    // bfrange lines are "<first> <last> <target>" or "<first> <last> [<target> ...]",
    // bfchar lines are "<code> <target>".
    for (const Kind& kind :
         {Kind{"beginbfrange", "endbfrange", 2}, Kind{"beginbfchar", "endbfchar", 1}}) {
        qsizetype from = 0;
        while ((from = out.indexOf(kind.begin, from)) >= 0) {
            const qsizetype start = from + kind.begin.size();
            const qsizetype stop = out.indexOf(kind.end, start);
            if (stop < 0) {
                break;
            }
            const QByteArray section = out.mid(start, stop - start);
            if (isPlainText(section)) {
                const QByteArray repaired = repairSection(section, kind.sourceCodesPerLine);
                out.replace(start, repaired.size(), repaired);
            }
            from = stop + kind.end.size();
        }
    }
    return out;
}

QByteArray ToUnicodeRepair::repairSection(QByteArray section, int sourceCodesPerLine) const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    int tokenOnLine = 0;
    for (qsizetype i = 0; i < section.size(); ++i) {
        if (section[i] == '\n') {
            tokenOnLine = 0;
            continue;
        }
        if (section[i] != '<') {
            continue;
        }
        const qsizetype close = section.indexOf('>', i + 1);
        if (close < 0) {
            break;
        }
        const bool isTarget = tokenOnLine++ >= sourceCodesPerLine;
        // Only one UTF-16 unit is rewritten, by another of the same width.
        if (isTarget && close - i == 5) {
            int value = 0;
            for (qsizetype d = i + 1; d < close && value >= 0; ++d) {
                const int digit = HexDigitValue(section[d]);
                value = digit < 0 ? -1 : value * 16 + digit;
            }
            const auto found = value < 0 ? replacements_.cend()
                                         : replacements_.constFind(static_cast<char16_t>(value));
            if (found != replacements_.cend()) {
                for (int d = 0; d < 4; ++d) {
                    section[i + 1 + d] = kHex[(found.value() >> (12 - 4 * d)) & 0xF];
                }
            }
        }
        i = close;
    }
    return section;
}

}  // namespace kelmo
