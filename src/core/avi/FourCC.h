#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmo {

using FourCC = std::array<std::uint8_t, 4>;

enum class CodecFamily {
    Unrecognised,
    XviD,   // "XVID"
    Mpeg4,  // "DIVX", "3IV2", "3IVX", "RMP4", "DM4V", "WV1F", "FMP4", "HDX4"
    DivX3,  // "DIV1", "DIV2", "DIV3": the old DivX ;-) codes
    Hevc,   // MP4 sample entries "hvc1", "hev1", "dvh1", "dvhe"
    Avc,    // MP4 sample entries "avc1", "avc3", "dva1", "dvav"
};

// The 1-based position of the FourCC's key in the codec table, 0 when absent. The key is
// the FourCC with ASCII letters upper-cased, ending at its first zero byte.
int FindFourCCPosition(const FourCC& fourcc);
CodecFamily ClassifyFourCC(const FourCC& fourcc);
const char* FamilyName(CodecFamily family);

// The MS-MPEG4 code that replaces a DivX ;-) code ("DIV1" -> "MP41", and so on).
FourCC MsMpeg4CodeFor(const FourCC& divx3Code);

// The first four bytes of `text`, zero-padded.
FourCC FourCCOf(std::string_view text);

// The four bytes as text, with bytes outside printable ASCII as "\xNN", so that zero bytes
// and stray bytes stay visible in a message.
std::string FourCCText(const FourCC& fourcc);

// The warning text for an unrecognised FourCC.
std::string UnrecognisedFourCCMessage(const FourCC& fourcc);

// Whether players decode a stream labelled `fourcc` as MPEG-4 Visual (ISO/IEC 14496-2) video
// although the codec table does not hold the code (DX50, MP4V, M4S2...), in any letter case.
bool IsOtherMpeg4Label(const FourCC& fourcc);

// The line that follows the warning for such a code: what it is and how to have files with
// it patched (as further codes of the DivX/other MPEG-4 family).
std::string OtherMpeg4LabelHint(const FourCC& fourcc);

}  // namespace kelmo
