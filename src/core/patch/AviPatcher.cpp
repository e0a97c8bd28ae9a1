#include "core/patch/AviPatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Errors.h"
#include "core/avi/FileByteReader.h"
#include "core/i18n/Translation.h"
#include "core/patch/ContainerFormat.h"
#include "core/settings/CodeRules.h"
#include "core/system/Paths.h"
#include "core/system/SystemFile.h"

namespace kelmo {
namespace {

// The bytes from the handler to the end of the compression code, as the file holds them and
// as the patch would leave them. Only the three fields ever differ.
class FieldSpan {
public:
    FieldSpan(const LabelFields& fields, std::vector<std::uint8_t> bytes)
        : fields_(fields), bytes_(std::move(bytes)) {}

    std::int64_t offset() const { return fields_.spanBegin(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    FourCC handler() const { return fourCCAt(fields_.handler); }
    FourCC compression() const { return fourCCAt(fields_.compression); }
    std::uint8_t bitCount() const { return bytes_[index(fields_.bitCount)]; }

    void setHandler(const FourCC& code) { put(fields_.handler, code); }
    void setCompression(const FourCC& code) { put(fields_.compression, code); }
    void setBitCount(std::uint8_t value) { bytes_[index(fields_.bitCount)] = value; }

    // The span with the codes of `codes` written in, the others kept.
    FieldSpan relabelled(const ChosenCodes& codes) const {
        FieldSpan after = *this;
        if (codes.handler) {
            after.setHandler(*codes.handler);
        }
        if (codes.compression) {
            after.setCompression(*codes.compression);
        }
        if (codes.bitCount) {
            after.setBitCount(*codes.bitCount);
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

// Opens for patching (or takes the file `opened` already, with its status where known); a
// closed file, with errno kept, when it cannot be patched. Only regular files are patched,
// and a file without any write permission bit counts as read-only for every user, root
// included, as the read-only attribute does elsewhere.
// O_NONBLOCK keeps a FIFO or device named *.avi from blocking the open; such files are
// refused just after it (O_NONBLOCK has no effect on a regular file's reads and writes).
SystemFile openForPatching(const std::string& path, PatchMode mode, FileStatus& st,
                           OpenedFile& opened) {
    const bool given = opened.file.isOpen();
    SystemFile file =
        given ? std::move(opened.file) : SystemFile::tryOpen(path, PatchOpenFlags(mode));
    if (!file.isOpen()) {
        return file;
    }
    try {
        st = given && opened.status ? *opened.status : file.status();
    } catch (const FileError&) {
        return SystemFile();
    }
    int refusal = 0;
    if (st.isFolder()) {
        refusal = EISDIR;
    } else if (!st.isRegular()) {
        refusal = EINVAL;
    } else if (!st.writable || (mode == PatchMode::DryRun && !MayWrite(path))) {
        refusal = EACCES;
    }
    if (refusal != 0) {
        file = SystemFile();
        errno = refusal;
    }
    return file;
}

std::string openFailureReason(int err) {
    switch (err) {
        case EISDIR:
            return Tr("a folder, not a file");
        case EINVAL:
            return Tr("not a regular file");
        case EACCES:
            return Tr("the file is read-only");
        default:
            return SystemErrorText(err);
    }
}

// The label fields of the file's video stream, as its format places them, and their span as
// the file holds it; or why there are none. A file shorter than the common layout's handler
// field is a read past the end.
struct ReadHeader {
    std::optional<LabelFields> fields;
    std::optional<FieldSpan> span;
    std::string problem;
};

ReadHeader readHeader(const SystemFile& file, std::int64_t size,
                      const std::optional<std::span<const std::uint8_t>>& head = std::nullopt) {
    if (size < kMinimumAviFileSize) {
        throw FileError(FileError::kReadPastEnd, file.path());
    }
    avi::FileByteReader reader(file, size, head);
    ReadHeader header;
    header.fields = ContainerFormatOf(reader).findLabels(reader, header.problem);
    if (header.fields) {
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(header.fields->spanEnd() - header.fields->spanBegin()));
        if (reader.readAt(header.fields->spanBegin(), bytes.data(), bytes.size()) != bytes.size()) {
            throw FileError(FileError::kReadPastEnd, file.path());
        }
        header.span.emplace(*header.fields, std::move(bytes));
    }
    return header;
}

// The file open for patching, or why not: reported, with the result's outcome set.
SystemFile openReporting(const std::string& path, PatchMode mode, FileStatus& st,
                         OpenedFile& opened, PatchResult& result, PatchReporter& reporter) {
    SystemFile file = openForPatching(path, mode, st, opened);
    if (!file.isOpen()) {
        const std::string reason = openFailureReason(errno);
        result.outcome = PatchOutcome::CannotOpen;
        reporter.error(std::string(patch_text::kCannotOpen), path, reason);
    }
    return file;
}

}  // namespace

unsigned PatchOpenFlags(PatchMode mode) {
    return (mode == PatchMode::Write ? file_open::kReadWrite : file_open::kReadOnly) |
           file_open::kNoTerminal | file_open::kNonBlocking | file_open::kNoAccessTime |
           file_open::kLinkToFileOnly;
}

PreparedPatch PreparePatch(const std::string& path, const PatchPlan& plan, PatchReporter& reporter,
                           PatchMode mode, OpenedFile opened) {
    PreparedPatch prepared;
    PatchResult& result = prepared.result;
    FileStatus st;
    SystemFile file = openReporting(path, mode, st, opened, result, reporter);
    if (!file.isOpen()) {
        return prepared;
    }
    prepared.identity = st.identity;
    const ReadHeader header = readHeader(file, st.size, opened.head);
    if (!header.span) {
        // Nothing is written into a file whose header leads to no video stream: a RIFF WAVE
        // file or a truncated AVI can carry a known FourCC where a handler would be.
        result.outcome = PatchOutcome::UnexpectedHeader;
        result.headerProblem = header.problem;
        reporter.warning(std::string(patch_text::kUnexpectedHeader), path, result.headerProblem);
        return prepared;
    }
    const FieldSpan& before = *header.span;
    result.fields = header.fields;
    result.oldHandler = before.handler();
    result.oldCompression = before.compression();
    result.oldBitCount = before.bitCount();

    // The file stays open while a warning is up.
    PatchPlan::Refusal refusal = PatchPlan::Refusal::None;
    const std::optional<ChosenCodes> codes =
        plan.codesFor(result.oldHandler, path, reporter, result.family, refusal);
    if (!codes) {
        result.outcome = refusal == PatchPlan::Refusal::LeftAlone ? PatchOutcome::LeftAlone
                                                                  : PatchOutcome::Unrecognised;
        return prepared;
    }
    const FieldSpan after = before.relabelled(*codes);
    result.newHandler = after.handler();
    result.newCompression = after.compression();
    result.newBitCount = codes->bitCount;
    // Already labelled: no write, so the file's modification time stays.
    result.outcome =
        after.bytes() == before.bytes() ? PatchOutcome::Unchanged : PatchOutcome::Patched;
    if (result.outcome == PatchOutcome::Patched && mode == PatchMode::Write) {
        prepared.write.emplace(std::move(file), st, before.offset(), before.bytes(), after.bytes(),
                               result.fields->ranges());
    }
    return prepared;
}

AviInspection InspectAviFile(const std::string& path, const PatchPlan& plan) {
    SystemFile file =
        SystemFile::tryOpen(path, file_open::kReadOnly | file_open::kNoTerminal |
                                      file_open::kNonBlocking | file_open::kLinkToFileOnly);
    int refusal = file.isOpen() ? 0 : errno;
    FileStatus st;
    if (file.isOpen()) {
        st = file.status();
        refusal = st.isFolder() ? EISDIR : st.isRegular() ? 0 : EINVAL;
    }
    if (refusal == EISDIR || refusal == EINVAL) {
        throw Error(std::string(patch_text::kCannotRead), path + "\n" + openFailureReason(refusal));
    }
    if (refusal != 0) {
        throw FileError::fromErrno(refusal, path);
    }
    AviInspection inspection;
    const ReadHeader header = readHeader(file, st.size);
    if (header.span) {
        inspection.handler = header.span->handler();
        inspection.family = plan.familyOf(inspection.handler, path);
        inspection.compression = header.span->compression();
        inspection.bitCount = header.span->bitCount();
    } else {
        inspection.headerProblem = header.problem;
    }
    file.close();
    return inspection;
}

}  // namespace kelmo
