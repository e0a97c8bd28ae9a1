#pragma once

#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <utility>

namespace kelmo {

// Corrects the code points in the ToUnicode maps of a PDF written by QPdfWriter, so that text
// copied or extracted from the PDF is the text that was drawn.
//
// QPdfWriter does not record which character a glyph was drawn for: it rebuilds the ToUnicode
// map by walking the font's character map from U+0000 upwards and keeping the first code point
// that reaches each glyph. CJK fonts give a Kangxi radical (U+2F00..) or a radical supplement
// form (U+2E80..) the very glyph of the ideograph it looks like, and those blocks come before
// the ideographs, so 小 comes out as ⼩ (U+2F29) and search and copy fail.
class ToUnicodeRepair {
public:
    // Maps every radical that `font` draws with the glyph of an ideograph in `text` back to
    // that ideograph. Radicals that `text` really holds keep their own code point.
    static ToUnicodeRepair forRadicals(const QString& text, const QRawFont& font);

    // Returns `pdf` with the target code points of its ToUnicode maps replaced. Only the
    // targets change and each keeps its length, so stream lengths and the cross-reference
    // offsets stay valid. Maps that are compressed or laid out otherwise are left as they are.
    QByteArray apply(const QByteArray& pdf) const;

private:
    explicit ToUnicodeRepair(QHash<char16_t, char16_t> replacements)
        : replacements_(std::move(replacements)) {}

    QByteArray repairSection(QByteArray section, int sourceCodesPerLine) const;

    QHash<char16_t, char16_t> replacements_;
};

}  // namespace kelmo
