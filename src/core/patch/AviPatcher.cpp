#include "core/patch/AviPatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Errors.h"
#include "core/avi/FileByteReader.h"
#include "core/i18n/Translation.h"
#include "core/settings/CodeRules.h"
#include "core/system/Paths.h"
#include "core/system/SystemFile.h"

namespace kelmo {
namespace {

// The bytes from the handler to the end of the compression code, as the file holds them and
// as the patch would leave them. Only the three fields ever differ.
class FieldSpan {
public:
    FieldSpan(const avi::VideoFields& fields, std::vector<std::uint8_t> bytes)
        : fields_(fields), bytes_(std::move(bytes)) {}

    std::int64_t offset() const { return fields_.handlerOffset; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    FourCC handler() const { return fourCCAt(fields_.handlerOffset); }
    FourCC compression() const { return fourCCAt(fields_.compressionOffset); }
    std::uint8_t bitCount() const { return bytes_[index(fields_.bitCountOffset)]; }

    void setHandler(const FourCC& code) { put(fields_.handlerOffset, code); }
    void setCompression(const FourCC& code) { put(fields_.compressionOffset, code); }
    void setBitCount(std::uint8_t value) { bytes_[index(fields_.bitCountOffset)] = value; }

private:
    std::size_t index(std::int64_t fileOffset) const {
        return static_cast<std::size_t>(fileOffset - fields_.handlerOffset);
    }
    FourCC fourCCAt(std::int64_t fileOffset) const {
        FourCC code{};
        std::memcpy(code.data(), bytes_.data() + index(fileOffset), code.size());
        return code;
    }
    void put(std::int64_t fileOffset, const FourCC& code) {
        std::memcpy(bytes_.data() + index(fileOffset), code.data(), code.size());
    }

    avi::VideoFields fields_;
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

// The walk to the video stream and the span of its fields as the file holds them. A file
// shorter than the common layout's handler field is a read past the end.
struct ReadHeader {
    avi::HeaderWalk walk;
    std::optional<FieldSpan> span;
};

ReadHeader readHeader(const SystemFile& file, std::int64_t size,
                      const std::optional<std::span<const std::uint8_t>>& head = std::nullopt) {
    if (size < kMinimumAviFileSize) {
        throw FileError(FileError::kReadPastEnd, file.path());
    }
    avi::FileByteReader reader(file, size, head);
    ReadHeader header{avi::FindVideoFields(reader), std::nullopt};
    if (header.walk.fields) {
        const avi::VideoFields& fields = *header.walk.fields;
        std::vector<std::uint8_t> bytes(fields.spanSize());
        if (reader.readAt(fields.handlerOffset, bytes.data(), bytes.size()) != bytes.size()) {
            throw FileError(FileError::kReadPastEnd, file.path());
        }
        header.span.emplace(fields, std::move(bytes));
    }
    return header;
}

}  // namespace

unsigned PatchOpenFlags(PatchMode mode) {
    return (mode == PatchMode::Write ? file_open::kReadWrite : file_open::kReadOnly) |
           file_open::kNoTerminal | file_open::kNonBlocking | file_open::kNoAccessTime |
           file_open::kLinkToFileOnly;
}

std::vector<ByteRange> LabelFieldsOf(const avi::VideoFields& fields) {
    return {{fields.handlerOffset, 4}, {fields.bitCountOffset, 2}, {fields.compressionOffset, 4}};
}

PreparedPatch PreparePatch(const std::string& path, const PatchPlan& plan, PatchReporter& reporter,
                           PatchMode mode, OpenedFile opened) {
    PreparedPatch prepared;
    PatchResult& result = prepared.result;
    FileStatus st;
    SystemFile file = openForPatching(path, mode, st, opened);
    if (!file.isOpen()) {
        const std::string reason = openFailureReason(errno);
        result.outcome = PatchOutcome::CannotOpen;
        reporter.error(std::string(patch_text::kCannotOpen), path, reason);
        return prepared;
    }
    prepared.identity = st.identity;

    const ReadHeader header = readHeader(file, st.size, opened.head);
    if (!header.span) {
        // Nothing is written into a file whose header leads to no video stream: a RIFF WAVE
        // file or a truncated AVI can carry a known FourCC where a handler would be.
        result.outcome = PatchOutcome::UnexpectedHeader;
        result.headerProblem = avi::DescribeHeaderProblem(header.walk);
        reporter.warning(std::string(patch_text::kUnexpectedHeader), path, result.headerProblem);
        file.close();
        return prepared;
    }
    const FieldSpan& before = *header.span;
    result.fields = header.walk.fields;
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
        file.close();
        return prepared;
    }
    FieldSpan after = before;
    if (codes->handler) {
        after.setHandler(*codes->handler);
    }
    if (codes->compression) {
        after.setCompression(*codes->compression);
    }
    if (codes->bitCount) {
        after.setBitCount(*codes->bitCount);
        result.newBitCount = codes->bitCount;
    }
    result.newHandler = after.handler();
    result.newCompression = after.compression();

    if (after.bytes() == before.bytes()) {
        // Already labelled: no write, so the file's modification time stays.
        result.outcome = PatchOutcome::Unchanged;
    } else {
        result.outcome = PatchOutcome::Patched;
        if (mode == PatchMode::Write) {
            prepared.write.emplace(std::move(file), st, before.offset(), before.bytes(),
                                   after.bytes(), LabelFieldsOf(*result.fields));
            return prepared;
        }
    }
    file.close();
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
        inspection.headerProblem = avi::DescribeHeaderProblem(header.walk);
    }
    file.close();
    return inspection;
}

}  // namespace kelmo
