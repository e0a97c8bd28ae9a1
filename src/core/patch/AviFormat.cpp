#include "core/patch/AviFormat.h"

#include <algorithm>
#include <cstring>

#include "core/Errors.h"
#include "core/avi/AviHeader.h"
#include "core/patch/Patcher.h"

namespace kelmo {
namespace {

// Where the label fields of the first video stream lie.
struct LabelFields {
    std::int64_t handler = 0;      // the stream handler, 4 bytes
    std::int64_t bitCount = 0;     // the bit count, 2 bytes, of which the low one is written
    std::int64_t compression = 0;  // the compression code, 4 bytes

    std::int64_t spanBegin() const { return std::min({handler, bitCount, compression}); }
    std::int64_t spanEnd() const { return std::max({handler + 4, bitCount + 2, compression + 4}); }
    // In the order PatchResult::fields keeps them.
    std::vector<ByteRange> ranges() const {
        return {{handler, 4}, {bitCount, 2}, {compression, 4}};
    }
};

std::optional<LabelFields> findLabels(avi::ByteReader& reader, std::string& problem) {
    const avi::HeaderWalk walk = avi::FindVideoFields(reader);
    if (!walk.fields) {
        problem = avi::DescribeHeaderProblem(walk);
        return std::nullopt;
    }
    return LabelFields{walk.fields->handlerOffset, walk.fields->bitCountOffset,
                       walk.fields->compressionOffset};
}

// The bytes from the handler to the end of the compression code, as the file holds them and
// as the patch would leave them. Only the three fields ever differ.
class FieldSpan {
public:
    FieldSpan(const LabelFields& fields, std::vector<std::uint8_t> bytes)
        : fields_(fields), bytes_(std::move(bytes)) {}

    const LabelFields& fields() const { return fields_; }
    std::int64_t offset() const { return fields_.spanBegin(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    FourCC handler() const { return fourCCAt(fields_.handler); }
    FourCC compression() const { return fourCCAt(fields_.compression); }
    std::uint8_t bitCount() const { return bytes_[index(fields_.bitCount)]; }

    // The span with the codes of `codes` written in, the others kept.
    FieldSpan relabelled(const ChosenCodes& codes) const {
        FieldSpan after = *this;
        if (codes.handler) {
            after.put(fields_.handler, *codes.handler);
        }
        if (codes.compression) {
            after.put(fields_.compression, *codes.compression);
        }
        if (codes.bitCount) {
            after.bytes_[index(fields_.bitCount)] = *codes.bitCount;
        }
        return after;
    }

private:
    std::size_t index(std::int64_t fileOffset) const {
        return static_cast<std::size_t>(fileOffset - fields_.spanBegin());
    }
    FourCC fourCCAt(std::int64_t fileOffset) const {
        FourCC code{};
        std::memcpy(code.data(), bytes_.data() + index(fileOffset), code.size());
        return code;
    }
    void put(std::int64_t fileOffset, const FourCC& code) {
        std::memcpy(bytes_.data() + index(fileOffset), code.data(), code.size());
    }

    LabelFields fields_;
    std::vector<std::uint8_t> bytes_;
};

// The span of the label fields as the file holds it; or why there is none.
std::optional<FieldSpan> readSpan(avi::ByteReader& reader, const std::string& path,
                                  std::string& problem) {
    const std::optional<LabelFields> fields = findLabels(reader, problem);
    if (!fields) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(fields->spanEnd() - fields->spanBegin()));
    if (reader.readAt(fields->spanBegin(), bytes.data(), bytes.size()) != bytes.size()) {
        throw FileError(FileError::kReadPastEnd, path);
    }
    return FieldSpan(*fields, std::move(bytes));
}

}  // namespace

std::optional<std::vector<ByteRange>> AviFormat::labelFields(avi::ByteReader& reader,
                                                             std::string& problem) const {
    const std::optional<LabelFields> fields = findLabels(reader, problem);
    if (!fields) {
        return std::nullopt;
    }
    return fields->ranges();
}

std::optional<LabelChange> AviFormat::plan(avi::ByteReader& reader, const PatchPlan& plan,
                                           const std::string& path, PatchReporter& reporter,
                                           PatchResult& result) const {
    result.container = Container::Avi;
    std::string problem;
    const std::optional<FieldSpan> before = readSpan(reader, path, problem);
    if (!before) {
        // Nothing is written into a file whose header leads to no video stream: a RIFF WAVE
        // file or a truncated AVI can carry a known FourCC where a handler would be.
        result.outcome = PatchOutcome::UnexpectedHeader;
        result.headerProblem = problem;
        reporter.warning(std::string(patch_text::kUnexpectedHeader), path, problem);
        return std::nullopt;
    }
    result.fields = before->fields().ranges();
    result.oldHandler = before->handler();
    result.oldCompression = before->compression();
    result.oldBitCount = before->bitCount();

    // The file stays open while a warning is up.
    PatchPlan::Refusal refusal = PatchPlan::Refusal::None;
    const std::optional<ChosenCodes> codes =
        plan.codesFor(result.oldHandler, path, reporter, result.family, refusal);
    if (!codes) {
        result.outcome = refusal == PatchPlan::Refusal::LeftAlone ? PatchOutcome::LeftAlone
                                                                  : PatchOutcome::Unrecognised;
        return std::nullopt;
    }
    const FieldSpan after = before->relabelled(*codes);
    result.newHandler = after.handler();
    result.newCompression = after.compression();
    result.newBitCount = codes->bitCount;
    // Already labelled: no write, so the file's modification time stays.
    result.outcome =
        after.bytes() == before->bytes() ? PatchOutcome::Unchanged : PatchOutcome::Patched;
    LabelChange change;
    change.fields = result.fields;
    change.spans.push_back({before->offset(), before->bytes(), after.bytes()});
    return change;
}

std::optional<ShownLabels> AviFormat::shownLabels(avi::ByteReader& reader) const {
    std::string problem;
    const std::optional<FieldSpan> span = readSpan(reader, {}, problem);
    if (!span) {
        return std::nullopt;
    }
    return ShownLabels{Container::Avi, ClassifyFourCC(span->handler()), span->handler(),
                       span->compression()};
}

void AviFormat::inspect(avi::ByteReader& reader, const PatchPlan& plan, const std::string& path,
                        FileInspection& inspection) const {
    inspection.container = Container::Avi;
    const std::optional<FieldSpan> span = readSpan(reader, path, inspection.headerProblem);
    if (span) {
        inspection.handler = span->handler();
        inspection.family = plan.familyOf(inspection.handler, path);
        inspection.compression = span->compression();
        inspection.bitCount = span->bitCount();
    }
}

}  // namespace kelmo
