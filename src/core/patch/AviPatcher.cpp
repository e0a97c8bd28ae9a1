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

// Everything up to the write, on the file `opened` already (opened here when it is not),
// with `relabel(result, after)` working out the new fields of a file whose header led to its
// video stream: it sets `after` and returns true, or sets the result's outcome, reports it and
// returns false when the file is not to be written. It may throw; nothing has been written
// then.
template <typename Relabel>
PreparedPatch prepare(const std::string& path, PatchReporter& reporter, PatchMode mode,
                      const BeforeRead& beforeRead, OpenedFile& opened, const Relabel& relabel) {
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
    if (beforeRead) {
        beforeRead(st);
    }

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

    FieldSpan after = before;
    // The file stays open while a warning is up.
    if (!relabel(result, after)) {
        file.close();
        return prepared;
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

// The family a code outside the codec table has through the further codes of the settings:
// XviD's are looked at first. A list is read only when the table does not know the code.
CodecFamily furtherFamily(const PatchSettings& settings, const FourCC& handler,
                          const std::string& path) {
    const std::string code(handler.begin(), handler.end());
    if (CodeListHas(ParseCodeList(CheckedSetting(settings, PatchSetting::XvidAlso, path)).codes,
                    code)) {
        return CodecFamily::XviD;
    }
    if (CodeListHas(ParseCodeList(CheckedSetting(settings, PatchSetting::Mpeg4Also, path)).codes,
                    code)) {
        return CodecFamily::Mpeg4;
    }
    return CodecFamily::Unrecognised;
}

CodecFamily familyOf(const FourCC& handler, const PatchSettings& settings,
                     const std::string& path) {
    const CodecFamily family = ClassifyFourCC(handler);
    return family == CodecFamily::Unrecognised ? furtherFamily(settings, handler, path) : family;
}

// A checked code as the four bytes it writes.
FourCC codeSetting(const PatchSettings& settings, PatchSetting setting, const std::string& path) {
    return FourCCOf(CheckedSetting(settings, setting, path));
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

PreparedPatch PreparePatch(const std::string& path, const PatchSettings& settings,
                           PatchReporter& reporter, PatchMode mode, const BeforeRead& beforeRead,
                           OpenedFile opened) {
    const auto relabel = [&](PatchResult& result, FieldSpan& after) {
        result.family = familyOf(result.oldHandler, settings, path);
        if (result.family == CodecFamily::Unrecognised) {
            result.outcome = PatchOutcome::Unrecognised;
            std::string message = UnrecognisedFourCCMessage(result.oldHandler);
            if (IsOtherMpeg4Label(result.oldHandler)) {
                message += '\n' + OtherMpeg4LabelHint(result.oldHandler);
            }
            reporter.warning(message, path, {});
            return false;
        }
        if (result.family == CodecFamily::DivX3 && !settings.divx3ToMsMpeg4()) {
            result.outcome = PatchOutcome::LeftAlone;
            return false;
        }
        // Each setting is read, and checked, only in the branch that uses it.
        switch (result.family) {
            case CodecFamily::XviD:
                if (settings.xvidSetsBitCount()) {
                    const std::uint8_t bitCount =
                        *BitCountOf(CheckedSetting(settings, PatchSetting::XvidBitCount, path));
                    after.setBitCount(bitCount);
                    result.newBitCount = bitCount;
                }
                after.setHandler(codeSetting(settings, PatchSetting::XvidHandler, path));
                after.setCompression(codeSetting(settings, PatchSetting::XvidCompression, path));
                break;
            case CodecFamily::Mpeg4:
                after.setHandler(codeSetting(settings, PatchSetting::Mpeg4Handler, path));
                after.setCompression(codeSetting(settings, PatchSetting::Mpeg4Compression, path));
                break;
            case CodecFamily::DivX3: {
                const FourCC msMpeg4 = MsMpeg4CodeFor(result.oldHandler);
                after.setHandler(msMpeg4);
                after.setCompression(msMpeg4);
                break;
            }
            case CodecFamily::Unrecognised:
                break;
        }
        return true;
    };
    return prepare(path, reporter, mode, beforeRead, opened, relabel);
}

std::optional<ChosenCodes> ChosenCodesOf(const std::optional<std::string>& handler,
                                         const std::optional<std::string>& compression,
                                         const std::optional<std::string>& bitCount) {
    ChosenCodes chosen;
    for (const auto& [typed, into] :
         {std::pair{&handler, &chosen.handler}, std::pair{&compression, &chosen.compression}}) {
        if (*typed) {
            if (!CodeProblem(**typed).empty()) {
                return std::nullopt;
            }
            *into = FourCCOf(**typed);
        }
    }
    if (bitCount) {
        chosen.bitCount = BitCountOf(*bitCount);
        if (!chosen.bitCount) {
            return std::nullopt;
        }
    }
    if (!chosen.handler && !chosen.compression && !chosen.bitCount) {
        return std::nullopt;
    }
    return chosen;
}

PreparedPatch PreparePatch(const std::string& path, const ChosenCodes& codes,
                           PatchReporter& reporter, PatchMode mode, const BeforeRead& beforeRead,
                           OpenedFile opened) {
    const auto relabel = [&](PatchResult& result, FieldSpan& after) {
        result.family = ClassifyFourCC(result.oldHandler);
        if (codes.handler) {
            after.setHandler(*codes.handler);
        }
        if (codes.compression) {
            after.setCompression(*codes.compression);
        }
        if (codes.bitCount) {
            after.setBitCount(*codes.bitCount);
            result.newBitCount = codes.bitCount;
        }
        return true;
    };
    return prepare(path, reporter, mode, beforeRead, opened, relabel);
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

AviInspection InspectAviFile(const std::string& path, const PatchSettings& settings) {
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
        inspection.family = familyOf(inspection.handler, settings, path);
        inspection.compression = header.span->compression();
        inspection.bitCount = header.span->bitCount();
    } else {
        inspection.headerProblem = avi::DescribeHeaderProblem(header.walk);
    }
    file.close();
    return inspection;
}

}  // namespace kelmo
