#include "gui/results/ResultColumns.h"

#include <QStringList>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/avi/FourCC.h"
#include "core/i18n/TranslatableText.h"
#include "core/i18n/Translation.h"
#include "gui/results/VisibleText.h"

namespace kelmo {
namespace {

// The words of the outcomes, in the order of FileResult; an undo leaves a file alone too.
constexpr TranslatableText kResultWords[] = {
    TranslatableText{N_("patched")},    TranslatableText{N_("would patch")},
    TranslatableText{N_("unchanged")},  TranslatableText{N_("left alone")},
    TranslatableText{N_("skipped")},    TranslatableText{N_("refused")},
    TranslatableText{N_("failed")},     TranslatableText{N_("restored")},
    TranslatableText{N_("left alone")},
};
static_assert(std::size(kResultWords) == static_cast<std::size_t>(FileResult::NotRestored) + 1);

// Why a file was passed over, in the results window and on the second line, in the order
// of SkipReason.
constexpr TranslatableText kSkipReasons[] = {
    TranslatableText{N_("not an AVI file")},
    TranslatableText{N_("not an AVI, MP4 or MOV file")},
    TranslatableText{N_("a symbolic link: links in a folder are not followed")},
};
static_assert(std::size(kSkipReasons) == static_cast<std::size_t>(SkipReason::LinkNotFollowed) + 1);

// The families as the results window names them, in the order of CodecFamily. (kelmo-cli's
// listing keeps its own names, which scripts read.)
constexpr TranslatableText kFamilyWords[] = {
    TranslatableText{N_("not in the table")},
    TranslatableText{N_("XviD")},
    TranslatableText{N_("DivX, MPEG-4")},
    TranslatableText{N_("DivX ;-)")},
    TranslatableText{N_("HEVC")},
    TranslatableText{N_("AVC (H.264)")},
};
static_assert(std::size(kFamilyWords) == static_cast<std::size_t>(CodecFamily::Avc) + 1);

// The titles of the columns, in the order of ResultColumn.
constexpr TranslatableText kColumnTitles[] = {
    TranslatableText{N_("Name")},   TranslatableText{N_("Folder")}, TranslatableText{N_("Family")},
    TranslatableText{N_("Before")}, TranslatableText{N_("After")},  TranslatableText{N_("Outcome")},
    TranslatableText{N_("Reason")},
};
static_assert(std::size(kColumnTitles) == static_cast<std::size_t>(ResultColumn::Count));

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// An AVI file's handler and compression ("XVID/XVID"); an MP4 file's sample entry ("hvc1").
QString codesText(const FourCC& handler, const std::optional<FourCC>& compression,
                  std::optional<std::uint8_t> bitCount) {
    const QString codes = compression
                              ? text(FourCCText(handler)) + u'/' + text(FourCCText(*compression))
                              : text(FourCCText(handler));
    if (!bitCount) {
        return codes;
    }
    // TRANSLATORS: the codes of a file with its bit count: "XVID/XVID, 24 bits".
    const char* format = Tr("%1$s, %2$d bits");
    return text(FormatText(format, {codes.toStdString(), std::to_string(*bitCount)}));
}

// The bit counts are shown only where one changes.
bool bitCountShown(const PatchResult& codes, BitCounts bitCounts) {
    return bitCounts == BitCounts::WhereOneChanges && codes.newBitCount && codes.oldBitCount &&
           *codes.newBitCount != *codes.oldBitCount;
}

// An AVI file's header was read when its codes were; an MP4 file's structure when it led to the
// sample entries' fields, or (an undo's row) to a label.
bool headerRead(const PatchResult& codes) {
    return codes.oldCompression.has_value() || !codes.fields.empty() ||
           (codes.container == Container::Mp4 && codes.newHandler.has_value());
}

}  // namespace

QString ResultColumnTitle(ResultColumn column) {
    const auto index = static_cast<std::size_t>(column);
    return index < std::size(kColumnTitles) ? text(kColumnTitles[index]) : QString();
}

QString ResultWord(FileResult result) {
    return text(kResultWords[static_cast<std::size_t>(result)]);
}

QString CodesBeforeText(const ResultRow& row, BitCounts bitCounts) {
    if (!headerRead(row.codes)) {
        return {};
    }
    return codesText(row.codes.oldHandler, row.codes.oldCompression,
                     bitCountShown(row.codes, bitCounts) ? row.codes.oldBitCount : std::nullopt);
}

QString CodesAfterText(const ResultRow& row, BitCounts bitCounts) {
    if (!row.codes.newHandler) {
        return {};
    }
    return codesText(*row.codes.newHandler, row.codes.newCompression,
                     bitCountShown(row.codes, bitCounts) ? row.codes.newBitCount : std::nullopt);
}

QString ChangeArrow() {
    return QStringLiteral(" \u2192 ");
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
            parts << VisibleLine(part);
        }
        return parts.join(u' ');
    }
    switch (row.result) {
        case FileResult::LeftAlone:
            return text(Tr("a DivX ;-) code, and the MS-MPEG4 option is off"));
        case FileResult::Skipped:
            return SkipReasonText(row.skipped);
        default:
            return {};
    }
}

QString SkipReasonText(SkipReason reason) {
    return QString::fromUtf8(kSkipReasons[static_cast<std::size_t>(reason)].c_str());
}

}  // namespace kelmo
