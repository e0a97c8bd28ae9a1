#include "core/AviPatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Errors.h"
#include "core/IntegerText.h"
#include "core/Paths.h"
#include "core/PosixFile.h"

namespace kelmo {
namespace {

// Bytes 112..115 must exist for the FourCC to be read at all.
constexpr std::int64_t kMinimumReadableSize = avi::kStreamHandlerOffset + 4;

std::uint32_t readLE32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

bool hasTag(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::string_view tag) {
    return std::memcmp(bytes.data() + offset, tag.data(), 4) == 0;
}

FourCC fourCCAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    FourCC result{};
    std::memcpy(result.data(), bytes.data() + offset, 4);
    return result;
}

// Opens for patching; a closed file when it cannot be patched. Only regular files are patched,
// and a file without any write permission bit counts as read-only for every user, root
// included, as the read-only attribute does elsewhere. O_NONBLOCK keeps a FIFO or device
// named *.avi from blocking the open; such files are refused just after it.
PosixFile openForPatching(const std::string& path, PatchMode mode) {
    const int flags = (mode == PatchMode::Write ? O_RDWR : O_RDONLY) | O_NOCTTY | O_NONBLOCK;
    PosixFile file = PosixFile::tryOpen(path, flags);
    if (!file.isOpen()) {
        return file;
    }
    struct stat st {};
    const bool patchable = ::fstat(file.fd(), &st) == 0 && S_ISREG(st.st_mode) &&
                           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
                           (mode == PatchMode::Write || ::access(path.c_str(), W_OK) == 0);
    if (!patchable) {
        return PosixFile();
    }
    // O_NONBLOCK stays: it has no effect on the reads and writes of a regular file.
    return file;
}

std::uint8_t bitCountFrom(const std::string& text, const std::string& path) {
    const std::optional<std::int32_t> value = ParseInteger(text);
    if (!value) {
        throw ConversionError(text, path);
    }
    // The low 8 bits of the two's complement value: 300 -> 0x2C, -1 -> 0xFF.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) & 0xFFu);
}

// The header as far as the file has it, at most the bytes the layout check looks at. The
// stream handler is read from it; fewer than four bytes at 112 (a file shorter than 116
// bytes) is a read past the end, before anything else happens.
std::vector<std::uint8_t> readHeader(const PosixFile& file, FourCC& handler) {
    std::vector<std::uint8_t> header(avi::kHeaderSize);
    header.resize(file.readAt(0, header.data(), header.size()));
    if (header.size() < static_cast<std::size_t>(kMinimumReadableSize)) {
        throw FileError(100, file.path());
    }
    handler = fourCCAt(header, avi::kStreamHandlerOffset);
    return header;
}

}  // namespace

std::optional<std::string> CheckHeaderLayout(const std::vector<std::uint8_t>& header) {
    if (header.size() < avi::kHeaderSize) {
        return "the file is shorter than its AVI header (" + std::to_string(header.size()) +
               " of " + std::to_string(avi::kHeaderSize) + " bytes)";
    }
    struct Tag {
        std::size_t offset;
        std::string_view tag;
    };
    static constexpr Tag kTags[] = {
        {0, "RIFF"},  {8, "AVI "},  {12, "LIST"},  {20, "hdrl"},  {24, "avih"},
        {88, "LIST"}, {96, "strl"}, {100, "strh"}, {108, "vids"}, {164, "strf"},
    };
    for (const Tag& t : kTags) {
        if (!hasTag(header, t.offset, t.tag)) {
            return "no \"" + std::string(t.tag) + "\" at offset " + std::to_string(t.offset);
        }
    }
    if (readLE32(header, 28) != 56) {
        return "the main header (avih) is not 56 bytes long";
    }
    if (readLE32(header, 104) != 56) {
        return "the stream header (strh) is not 56 bytes long";
    }
    if (readLE32(header, 168) < 40) {
        return "the stream format (strf) is shorter than a bitmap header";
    }
    return std::nullopt;
}

PatchResult PatchAviFile(const std::string& path, const PatchSettings& settings,
                         PatchReporter& reporter, PatchMode mode) {
    PatchResult result;
    PosixFile file = openForPatching(path, mode);
    if (!file.isOpen()) {
        result.outcome = PatchOutcome::CannotOpen;
        reporter.error(std::string(patch_text::kCannotOpen), path);
        return result;
    }
    const std::vector<std::uint8_t> header = readHeader(file, result.oldHandler);
    result.family = ClassifyFourCC(result.oldHandler);

    const auto reportUnrecognised = [&] {
        result.outcome = PatchOutcome::Unrecognised;
        // The file stays open while the warning is up.
        reporter.warning(UnrecognisedFourCCMessage(result.oldHandler), path);
        file.close();
        return result;
    };
    if (result.family == CodecFamily::Unrecognised) {
        return reportUnrecognised();
    }
    if (result.family == CodecFamily::DivX3 && !settings.ForceMSMP4()) {
        result.outcome = PatchOutcome::LeftAlone;
        file.close();
        return result;
    }

    // Nothing is written into a file whose header is not laid out as the offsets assume:
    // a RIFF WAVE file or a truncated AVI can carry a known FourCC at 112 by chance.
    if (const std::optional<std::string> problem = CheckHeaderLayout(header)) {
        result.outcome = PatchOutcome::UnexpectedHeader;
        result.headerProblem = *problem;
        reporter.warning(std::string(patch_text::kUnexpectedHeader), path);
        file.close();
        return result;
    }
    const FourCC oldCompression = fourCCAt(header, avi::kCompressionOffset);
    result.oldCompression = oldCompression;
    result.oldBitCount = header[avi::kBitCountOffset];

    const bool write = mode == PatchMode::Write;
    FourCC handler = result.oldHandler;
    FourCC compression = oldCompression;

    switch (result.family) {
        case CodecFamily::XviD:
            if (settings.ChangeVideoSample()) {
                const std::uint8_t bitCount = bitCountFrom(settings.VideoSample(), path);
                if (write) {
                    file.writeAt(avi::kBitCountOffset, &bitCount, 1);
                }
                result.newBitCount = bitCount;
            }
            handler = OverlayFourCC(handler, settings.DescCode1());
            if (write) {
                file.writeAt(avi::kStreamHandlerOffset, handler.data(), handler.size());
            }
            // A short code is completed with the bytes already in the file, as at 112.
            compression = OverlayFourCC(compression, settings.UsedCode1());
            break;
        case CodecFamily::Mpeg4:
            handler = OverlayFourCC(handler, settings.DescCode2());
            if (write) {
                file.writeAt(avi::kStreamHandlerOffset, handler.data(), handler.size());
            }
            compression = OverlayFourCC(compression, settings.UsedCode2());
            break;
        case CodecFamily::DivX3: {
            handler = compression = MsMpeg4CodeFor(result.oldHandler);
            if (write) {
                file.writeAt(avi::kStreamHandlerOffset, handler.data(), handler.size());
            }
            break;
        }
        case CodecFamily::Unrecognised:
            break;
    }
    result.newHandler = handler;
    if (write) {
        file.writeAt(avi::kCompressionOffset, compression.data(), compression.size());
    }
    result.newCompression = compression;
    result.outcome = PatchOutcome::Patched;
    file.close();
    return result;
}

void PatchAviFiles(const std::vector<std::string>& files, const PatchSettings& settings,
                   PatchReporter& reporter) {
    for (const std::string& file : files) {
        if (HasAviExtension(file)) {
            PatchAviFile(file, settings, reporter);
        }
    }
}

AviInspection InspectAviFile(const std::string& path) {
    PosixFile file = PosixFile::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    const struct stat st = file.status();
    if (!S_ISREG(st.st_mode)) {
        throw FileError::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    }
    AviInspection inspection;
    const std::vector<std::uint8_t> header = readHeader(file, inspection.handler);
    inspection.family = ClassifyFourCC(inspection.handler);
    if (const std::optional<std::string> problem = CheckHeaderLayout(header)) {
        inspection.headerProblem = *problem;
    } else {
        inspection.compression = fourCCAt(header, avi::kCompressionOffset);
        inspection.bitCount = header[avi::kBitCountOffset];
    }
    file.close();
    return inspection;
}

}  // namespace kelmo
