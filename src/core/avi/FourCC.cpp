#include "core/avi/FourCC.h"

#include <algorithm>
#include <cstring>

#include "core/AsciiText.h"
#include "core/i18n/Translation.h"

namespace kelmo {
namespace {

// Twelve entries of four characters, back to back. A key is classified by the position
// (from 1) of its first occurrence; only the start of an entry selects a family, so a
// key straddling two entries ("VIDD" at 2) or matching inside one ("IV2" at 10) does not.
constexpr std::string_view kFourCCTable = "XVIDDIVX3IV23IVXRMP4DM4VWV1FFMP4HDX4DIV1DIV2DIV3";
constexpr int kFirstDivX3Position = 37;

// The codes that ffmpeg, and the players built on it, decode as MPEG-4 Visual video
// (ISO/IEC 14496-2), less those of the table and those that are not printable. DIV4, DIV5 and
// DIV6 are left out on purpose: they are DivX ;-) codes, MS-MPEG4 v3 video, and a DivX/MPEG-4
// label would have them decoded as something they are not.
constexpr std::string_view kOtherMpeg4Labels[] = {
    "BLZ0", "DCOD", "DIGI", "DMK2", "DREX", "DX50", "DXGM", "EM4A", "EPHV", "FFDS",
    "FVFW", "GEOV", "GEOX", "GLV4", "GMP4", "GTM4", "M4CC", "M4S2", "M4T3", "MNM4",
    "MP4S", "MP4V", "MVXM", "PLV1", "PM4V", "QMP4", "SEDG", "SIPP", "SM4V", "SMP4",
    "SN40", "ULDX", "UMP4", "VIDM", "VSPX", "WAWV", "XVIX", "ZMP4",
};

}  // namespace

int FindFourCCPosition(const FourCC& fourcc) {
    std::string key;
    for (std::uint8_t byte : fourcc) {
        if (byte == 0) {
            break;
        }
        char c = static_cast<char>(byte);
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        key.push_back(c);
    }
    if (key.empty()) {
        return 0;
    }
    const std::size_t found = kFourCCTable.find(key);
    return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

CodecFamily ClassifyFourCC(const FourCC& fourcc) {
    switch (FindFourCCPosition(fourcc)) {
        case 1:
            return CodecFamily::XviD;
        case 5:
        case 9:
        case 13:
        case 17:
        case 21:
        case 25:
        case 29:
        case 33:
            return CodecFamily::Mpeg4;
        case 37:
        case 41:
        case 45:
            return CodecFamily::DivX3;
        default:
            return CodecFamily::Unrecognised;
    }
}

const char* FamilyName(CodecFamily family) {
    switch (family) {
        case CodecFamily::XviD:
            return "XviD";
        case CodecFamily::Mpeg4:
            return Tr("DivX/other MPEG-4");
        case CodecFamily::DivX3:
            return "DivX ;-)";
        case CodecFamily::Hevc:
            return "HEVC";
        case CodecFamily::Avc:
            return "AVC";
        case CodecFamily::Unrecognised:
            break;
    }
    return Tr("unrecognised");
}

FourCC MsMpeg4CodeFor(const FourCC& divx3Code) {
    static constexpr std::string_view kMsMpeg4[] = {"MP41", "MP42", "MP43"};
    const int which = (FindFourCCPosition(divx3Code) - kFirstDivX3Position) / 4;
    return FourCCOf(kMsMpeg4[std::clamp(which, 0, 2)]);
}

FourCC FourCCOf(std::string_view text) {
    FourCC code{};
    std::memcpy(code.data(), text.data(), std::min<std::size_t>(text.size(), code.size()));
    return code;
}

std::string FourCCText(const FourCC& fourcc) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : fourcc) {
        if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(static_cast<char>(byte));
        } else {
            text += "\\x";
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 0x0F]);
        }
    }
    return text;
}

std::string UnrecognisedFourCCMessage(const FourCC& fourcc) {
    return FormatText(
        Tr("FourCC \"%s\" cannot be processed. If it is DivX or XviD data, please let us know."),
        {FourCCText(fourcc)});
}

bool IsOtherMpeg4Label(const FourCC& fourcc) {
    const std::string_view code(reinterpret_cast<const char*>(fourcc.data()), fourcc.size());
    return std::any_of(
        std::begin(kOtherMpeg4Labels), std::end(kOtherMpeg4Labels),
        [code](std::string_view label) { return EqualsIgnoringAsciiCase(label, code); });
}

std::string OtherMpeg4LabelHint(const FourCC& fourcc) {
    const std::string code = FourCCText(fourcc);
    return FormatText(Tr("\"%s\" labels MPEG-4 video: to have such files patched, add %s to the "
                         "Further Codes of DivX/Other MPEG4 in the settings, or give kelmo-cli "
                         "--mpeg4-also %s."),
                      {code, code, code});
}

}  // namespace kelmo
