#include "core/patch/AviPatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Errors.h"
#include "core/IntegerText.h"
#include "core/avi/FileByteReader.h"
#include "core/i18n/Translation.h"
#include "core/system/Paths.h"
#include "core/system/PosixFile.h"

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

// Opens for patching; a closed file, with errno kept, when it cannot be patched. Only
// regular files are patched, and a file without any write permission bit counts as
// read-only for every user, root included, as the read-only attribute does elsewhere.
// O_NONBLOCK keeps a FIFO or device named *.avi from blocking the open; such files are
// refused just after it (O_NONBLOCK has no effect on a regular file's reads and writes).
PosixFile openForPatching(const std::string& path, PatchMode mode, struct stat& st) {
    const int flags = (mode == PatchMode::Write ? O_RDWR : O_RDONLY) | O_NOCTTY | O_NONBLOCK;
    PosixFile file = PosixFile::tryOpen(path, flags);
    if (!file.isOpen()) {
        return file;
    }
    if (::fstat(file.fd(), &st) != 0) {
        return PosixFile();
    }
    int refusal = 0;
    if (S_ISDIR(st.st_mode)) {
        refusal = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        refusal = EINVAL;
    } else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
               (mode == PatchMode::DryRun && ::access(path.c_str(), W_OK) != 0)) {
        refusal = EACCES;
    }
    if (refusal != 0) {
        file = PosixFile();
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
            return std::strerror(err);
    }
}

std::uint8_t bitCountFrom(const std::string& text, const std::string& path) {
    const std::optional<std::int32_t> value = ParseInteger(text);
    if (!value) {
        throw ConversionError(text, path);
    }
    // The low 8 bits of the two's complement value: 300 -> 0x2C, -1 -> 0xFF.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) & 0xFFu);
}

// The walk to the video stream and the span of its fields as the file holds them. A file
// shorter than the common layout's handler field is a read past the end.
struct ReadHeader {
    avi::HeaderWalk walk;
    std::optional<FieldSpan> span;
};

ReadHeader readHeader(const PosixFile& file, std::int64_t size) {
    if (size < kMinimumAviFileSize) {
        throw FileError(FileError::kReadPastEnd, file.path());
    }
    avi::FileByteReader reader(file, size);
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

PreparedPatch PreparePatch(const std::string& path, const PatchSettings& settings,
                           PatchReporter& reporter, PatchMode mode) {
    PreparedPatch prepared;
    PatchResult& result = prepared.result;
    struct stat st {};
    PosixFile file = openForPatching(path, mode, st);
    if (!file.isOpen()) {
        const std::string reason = openFailureReason(errno);
        result.outcome = PatchOutcome::CannotOpen;
        reporter.error(std::string(patch_text::kCannotOpen), path, reason);
        return prepared;
    }

    const ReadHeader header = readHeader(file, st.st_size);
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
    result.family = ClassifyFourCC(result.oldHandler);

    if (result.family == CodecFamily::Unrecognised) {
        result.outcome = PatchOutcome::Unrecognised;
        // The file stays open while the warning is up.
        reporter.warning(UnrecognisedFourCCMessage(result.oldHandler), path, {});
        file.close();
        return prepared;
    }
    if (result.family == CodecFamily::DivX3 && !settings.divx3ToMsMpeg4()) {
        result.outcome = PatchOutcome::LeftAlone;
        file.close();
        return prepared;
    }

    // Each setting is read only in the branch that uses it; a short code is completed with
    // the bytes already in the file.
    FieldSpan after = before;
    switch (result.family) {
        case CodecFamily::XviD:
            if (settings.xvidSetsBitCount()) {
                const std::uint8_t bitCount = bitCountFrom(settings.xvidBitCount(), path);
                after.setBitCount(bitCount);
                result.newBitCount = bitCount;
            }
            after.setHandler(OverlayFourCC(before.handler(), settings.xvidHandler()));
            after.setCompression(OverlayFourCC(before.compression(), settings.xvidCompression()));
            break;
        case CodecFamily::Mpeg4:
            after.setHandler(OverlayFourCC(before.handler(), settings.mpeg4Handler()));
            after.setCompression(OverlayFourCC(before.compression(), settings.mpeg4Compression()));
            break;
        case CodecFamily::DivX3: {
            const FourCC msMpeg4 = MsMpeg4CodeFor(before.handler());
            after.setHandler(msMpeg4);
            after.setCompression(msMpeg4);
            break;
        }
        case CodecFamily::Unrecognised:
            break;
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
                                   after.bytes());
            return prepared;
        }
    }
    file.close();
    return prepared;
}

PatchResult PatchAviFile(const std::string& path, const PatchSettings& settings,
                         PatchReporter& reporter, PatchMode mode) {
    PreparedPatch prepared = PreparePatch(path, settings, reporter, mode);
    if (prepared.write) {
        prepared.write->apply();
        prepared.write->close();
    }
    return prepared.result;
}

AviInspection InspectAviFile(const std::string& path) {
    PosixFile file = PosixFile::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    const struct stat st = file.status();
    if (!S_ISREG(st.st_mode)) {
        throw FileError::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    }
    AviInspection inspection;
    const ReadHeader header = readHeader(file, st.st_size);
    if (header.span) {
        inspection.handler = header.span->handler();
        inspection.family = ClassifyFourCC(inspection.handler);
        inspection.compression = header.span->compression();
        inspection.bitCount = header.span->bitCount();
    } else {
        inspection.headerProblem = avi::DescribeHeaderProblem(header.walk);
    }
    file.close();
    return inspection;
}

}  // namespace kelmo
