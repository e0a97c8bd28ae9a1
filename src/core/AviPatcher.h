#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FourCC.h"
#include "core/PatchSettings.h"

namespace kelmo {

// Header offsets of an AVI file in the common layout: header list first, a 56-byte main
// header, then the first stream list with a 56-byte stream header and its format chunk.
namespace avi {
inline constexpr std::int64_t kStreamHandlerOffset = 112;  // strh fccHandler
inline constexpr std::int64_t kBitCountOffset = 186;       // strf biBitCount, low byte
inline constexpr std::int64_t kCompressionOffset = 188;    // strf biCompression
// The bytes read from the start of a file: everything the layout check looks at.
inline constexpr std::size_t kHeaderSize = 212;
}  // namespace avi

// The user-facing texts of the patcher.
namespace patch_text {
inline constexpr std::string_view kCannotOpen =
    "読み取り専用属性などが原因でファイルが開けません。";
inline constexpr std::string_view kUnexpectedHeader =
    "AVIヘッダーの構造が想定と異なるため、ファイルを変更しませんでした。";
}  // namespace patch_text

// How the patcher tells the user about a file it leaves alone and goes on. The GUI shows
// message boxes, the command line tool prints lines, the tests record the calls.
class PatchReporter {
public:
    virtual ~PatchReporter() = default;
    // "警告" box: an unrecognised FourCC, or a header that is not in the expected layout.
    virtual void warning(const std::string& message, const std::string& path) = 0;
    // "エラー" box: the file cannot be opened for patching.
    virtual void error(const std::string& message, const std::string& path) = 0;
};

// Why the first 212 bytes are not an AVI header in the layout the patch offsets assume;
// nothing when they are. `header` may be shorter than 212 bytes (then it is refused).
std::optional<std::string> CheckHeaderLayout(const std::vector<std::uint8_t>& header);

enum class PatchMode {
    Write,   // open read-write and patch
    DryRun,  // open read-only, classify and compute the writes, write nothing
};

enum class PatchOutcome {
    Patched,           // the new codes were written (or would be, in a dry run)
    LeftAlone,         // DivX ;-) with ForceMSMP4 clear: nothing to do by rule
    CannotOpen,        // reported through PatchReporter::error
    Unrecognised,      // reported through PatchReporter::warning
    UnexpectedHeader,  // reported through PatchReporter::warning
};

struct PatchResult {
    PatchOutcome outcome = PatchOutcome::CannotOpen;
    CodecFamily family = CodecFamily::Unrecognised;
    FourCC oldHandler{};  // read at 112
    // What the header held and what was written; set when the header was read.
    std::optional<FourCC> oldCompression;
    std::optional<std::uint8_t> oldBitCount;
    std::optional<FourCC> newHandler;
    std::optional<FourCC> newCompression;
    std::optional<std::uint8_t> newBitCount;
    std::string headerProblem;  // for UnexpectedHeader
};

// Patches one file in place. Reports an unopenable file, an unrecognised FourCC and an
// unexpected header layout through `reporter` and returns; throws FileError for a
// failed read, write or close (a file shorter than 116 bytes gives code 100) and
// ConversionError for a bit-count text that is not an integer. The file is closed on every
// path.
// \warning In PatchMode::Write this changes the file immediately.
PatchResult PatchAviFile(const std::string& path, const PatchSettings& settings,
                         PatchReporter& reporter, PatchMode mode = PatchMode::Write);

// Patches, in list order, every path with the ".avi" extension and skips the others
// silently, as a drop on the window does. An exception from PatchAviFile ends the loop and
// goes to the caller.
void PatchAviFiles(const std::vector<std::string>& files, const PatchSettings& settings,
                   PatchReporter& reporter);

// What the header of a file says, read without opening it for writing (for listing).
struct AviInspection {
    FourCC handler{};
    CodecFamily family = CodecFamily::Unrecognised;
    std::optional<FourCC> compression;
    std::optional<std::uint8_t> bitCount;
    std::string headerProblem;  // empty when the layout is the expected one
};

// Throws FileError when the file cannot be opened or is shorter than 116 bytes.
AviInspection InspectAviFile(const std::string& path);

}  // namespace kelmo
