// The RIFF header walk over bytes in memory, and the whole patch of a file holding the same
// bytes with the settings dialog's design values.
//
// Invariants: the walk names fields exactly when it names no problem, and then they lie
// inside the file, in the order the patcher's one write needs, at a "strh" chunk of a "vids"
// stream and its "strf" chunk; the patcher reading the file finds the same fields; the patch
// never changes the file's size or any byte outside the handler (4 bytes), the bit count
// (1 byte) and the compression (4 bytes); a patched file reads back the new codes and a
// second patch leaves it alone. The listing of the file agrees with the walk.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "PatchFiles.h"
#include "ScratchFolder.h"
#include "core/Errors.h"
#include "core/avi/AviHeader.h"
#include "core/avi/MemoryByteReader.h"
#include "core/mp4/SampleEntries.h"
#include "core/patch/Patcher.h"
#include "core/settings/SettingsSchema.h"

namespace {

using kelmo::avi::HeaderProblem;
using kelmo::avi::HeaderWalk;
using kelmo::avi::VideoFields;

class SilentReporter final : public kelmo::PatchReporter {
public:
    void warning(const std::string&, const std::string&, const std::string&) override {}
    void error(const std::string&, const std::string&, const std::string&) override {}
    void failed(const kelmo::Error&, const std::string&) override {}
};

bool tagAt(std::span<const std::uint8_t> bytes, std::int64_t offset, const char (&tag)[5]) {
    return offset >= 0 && static_cast<std::size_t>(offset) + 4 <= bytes.size() &&
           std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

void checkWalk(const HeaderWalk& walk, std::span<const std::uint8_t> bytes) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    FUZZ_CHECK(walk.fields.has_value() == (walk.problem == HeaderProblem::None),
               "fields exactly when there is no problem");
    FUZZ_CHECK(kelmo::avi::DescribeHeaderProblem(walk).empty() == walk.fields.has_value(),
               "a reason exactly for a problem");
    FUZZ_CHECK(walk.problemOffset >= 0 && (walk.problemOffset == 0 || walk.problemOffset < size),
               "the chunk at fault lies in the file");
    if (!walk.fields) {
        return;
    }
    const VideoFields& f = *walk.fields;
    FUZZ_CHECK(f.handlerOffset >= 0 && f.handlerOffset + 4 <= f.bitCountOffset &&
                   f.bitCountOffset + 2 == f.compressionOffset && f.spanEnd() <= size,
               "the fields lie in the file in order");
    FUZZ_CHECK(f.spanSize() <= kelmo::avi::kMaxFieldSpan, "the span is bounded");
    FUZZ_CHECK(
        tagAt(bytes, f.handlerOffset - 12, "strh") && tagAt(bytes, f.handlerOffset - 4, "vids"),
        "the handler is that of a video stream header");
    FUZZ_CHECK(tagAt(bytes, f.bitCountOffset - 22, "strf"),
               "the bit count and compression are those of the stream's format");
}

// Every byte but those of the three fields.
bool sameOutsideFields(const std::vector<std::uint8_t>& a, std::span<const std::uint8_t> b,
                       const VideoFields& f) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto at = static_cast<std::int64_t>(i);
        const bool field = (at >= f.handlerOffset && at < f.handlerOffset + 4) ||
                           at == f.bitCountOffset ||
                           (at >= f.compressionOffset && at < f.compressionOffset + 4);
        if (!field && a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

bool fourCCAt(const std::vector<std::uint8_t>& bytes, std::int64_t offset,
              const kelmo::FourCC& code) {
    return std::memcmp(bytes.data() + offset, code.data(), code.size()) == 0;
}

// The listing reads the same header: a reason exactly when the walk has one, else the codes
// at the fields.
void checkInspection(const std::string& path, const HeaderWalk& walk,
                     std::span<const std::uint8_t> bytes) {
    kelmo::FileInspection info;
    try {
        info = kelmo::InspectFile(path, kelmo::PatchPlan(kelmo::settings_schema::DesignDefaults()));
    } catch (const kelmo::FileError& e) {
        FUZZ_CHECK(static_cast<std::int64_t>(bytes.size()) < kelmo::kMinimumAviFileSize &&
                       e.code() == kelmo::FileError::kTooShort,
                   "only a short file cannot be listed");
        return;
    }
    FUZZ_CHECK(info.headerProblem == kelmo::avi::DescribeHeaderProblem(walk),
               "the listing gives the walk's reason");
    if (walk.fields) {
        const VideoFields& f = *walk.fields;
        FUZZ_CHECK(
            std::memcmp(info.handler.data(), bytes.data() + f.handlerOffset, 4) == 0 &&
                std::memcmp(info.compression->data(), bytes.data() + f.compressionOffset, 4) == 0 &&
                *info.bitCount == bytes[static_cast<std::size_t>(f.bitCountOffset)],
            "the listing shows the codes at the fields");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (kelmo::mp4::LooksLikeIsoMedia(data, size)) {
        return 0;  // an MP4 file's patch is the MP4 walk fuzzer's
    }
    kelmo::avi::MemoryByteReader reader(bytes);
    const HeaderWalk walk = kelmo::avi::FindVideoFields(reader);
    checkWalk(walk, bytes);

    static const std::string path = ScratchFolder::instance().path("patch.avi");
    ScratchFolder::write(path, bytes);
    checkInspection(path, walk, bytes);
    const kelmo::FixedPatchSettings settings = kelmo::settings_schema::DesignDefaults();
    SilentReporter reporter;
    kelmo::PatchResult result;
    try {
        result = kelmo::PatchAviFile(path, settings, reporter);
    } catch (const kelmo::FileError& e) {
        // Only a file too short for the common layout's handler fails before its walk.
        FUZZ_CHECK(static_cast<std::int64_t>(size) < kelmo::kMinimumAviFileSize &&
                       e.code() == kelmo::FileError::kTooShort,
                   "only a short file fails");
        FUZZ_CHECK(
            ScratchFolder::read(path) == std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            "a failed patch writes nothing");
        return 0;
    }
    FUZZ_CHECK(static_cast<std::int64_t>(size) >= kelmo::kMinimumAviFileSize,
               "a short file is too short");
    const std::vector<kelmo::ByteRange> walkFields =
        walk.fields ? std::vector<kelmo::ByteRange>{{walk.fields->handlerOffset, 4},
                                                    {walk.fields->bitCountOffset, 2},
                                                    {walk.fields->compressionOffset, 4}}
                    : std::vector<kelmo::ByteRange>{};
    FUZZ_CHECK(result.fields == walkFields, "the file's reader finds the same fields");
    FUZZ_CHECK((result.outcome == kelmo::PatchOutcome::UnexpectedHeader) == !walk.fields,
               "a file without fields is refused, and only such a file");

    const std::vector<std::uint8_t> after = ScratchFolder::read(path);
    if (result.outcome != kelmo::PatchOutcome::Patched) {
        FUZZ_CHECK(after == std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                   "a file not patched is not written");
        return 0;
    }
    const VideoFields f{result.fields[0].offset, result.fields[1].offset, result.fields[2].offset};
    FUZZ_CHECK(sameOutsideFields(after, bytes, f), "only the three fields change");
    FUZZ_CHECK(fourCCAt(after, f.handlerOffset, *result.newHandler) &&
                   fourCCAt(after, f.compressionOffset, *result.newCompression),
               "the file holds the new codes");

    const kelmo::PatchResult again = kelmo::PatchAviFile(path, settings, reporter);
    FUZZ_CHECK(again.outcome == kelmo::PatchOutcome::Unchanged, "a second patch finds the codes");
    FUZZ_CHECK(ScratchFolder::read(path) == after, "a second patch writes nothing");
    return 0;
}
