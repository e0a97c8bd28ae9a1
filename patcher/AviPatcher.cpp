#include "AviPatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "patcher/Errors.h"
#include "patcher/IntegerText.h"

namespace kelmo {
namespace {

// Twelve entries of four characters, back to back. A key is classified by the position
// (from 1) of its first occurrence; only the start of an entry selects a family, so a
// key straddling two entries ("VIDD" at 2) or matching inside one ("IV2" at 10) does not.
constexpr std::string_view kFourCCTable = "XVIDDIVX3IV23IVXRMP4DM4VWV1FFMP4HDX4DIV1DIV2DIV3";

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

// Overlays the first min(length, 4) bytes of `text` on `base`; the rest of `base` stays.
FourCC overlay(FourCC base, const std::string& text) {
    std::memcpy(base.data(), text.data(), std::min<std::size_t>(text.size(), 4));
    return base;
}

FourCC fourCCOf(std::string_view four) {
    FourCC result{};
    std::memcpy(result.data(), four.data(), 4);
    return result;
}

// An open file descriptor that is closed on every path. close() reports a failure as an
// I/O error; the destructor, which runs while another error is on its way, does not.
class PatchFile {
public:
    PatchFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PatchFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PatchFile(const PatchFile&) = delete;
    PatchFile& operator=(const PatchFile&) = delete;

    // Reads up to `size` bytes at `offset`; returns how many arrived (fewer at the end).
    std::size_t readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, buffer + done, size - done,
                                      static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw EInOutError::fromErrno(errno, path_);
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    // Each write goes to the system at once, positioned from the start of the file.
    void writeAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t size) {
        for (;;) {
            const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw EInOutError::fromErrno(errno, path_);
            }
            if (static_cast<std::size_t>(n) != size) {
                throw EInOutError(101, path_);
            }
            return;
        }
    }

    const std::string& path() const { return path_; }

    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            throw EInOutError::fromErrno(errno, path_);
        }
    }

private:
    int fd_;
    std::string path_;
};

// Opens for patching; -1 when the file cannot be patched. Only regular files are patched,
// and a file without any write permission bit counts as read-only for every user, root
// included, as the read-only attribute does elsewhere. O_NONBLOCK keeps a FIFO or device
// named *.avi from blocking the open; such files are refused just after it.
int openForPatching(const std::string& path, PatchMode mode) {
    const int flags =
        (mode == PatchMode::Write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    const bool patchable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
                           (mode == PatchMode::Write || ::access(path.c_str(), W_OK) == 0);
    if (!patchable) {
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK stays: it has no effect on the reads and writes of a regular file.
    return fd;
}

std::uint8_t bitCountFrom(const std::string& text, const std::string& path) {
    const std::optional<std::int32_t> value = ParseInteger(text);
    if (!value) {
        throw EConvertError(text, path);
    }
    // The low 8 bits of the two's complement value: 300 -> 0x2C, -1 -> 0xFF.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) & 0xFFu);
}

// The header as far as the file has it, at most the bytes the layout check looks at. The
// stream handler is read from it; fewer than four bytes at 112 (a file shorter than 116
// bytes) is a read past the end, before anything else happens.
std::vector<std::uint8_t> readHeader(PatchFile& file, FourCC& handler) {
    std::vector<std::uint8_t> header(avi::kHeaderSize);
    header.resize(file.readAt(0, header.data(), header.size()));
    if (header.size() < static_cast<std::size_t>(kMinimumReadableSize)) {
        throw EInOutError(100, file.path());
    }
    handler = fourCCAt(header, avi::kStreamHandlerOffset);
    return header;
}

}  // namespace

bool HasAviExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const std::string_view extension = name.substr(dot);
    constexpr std::string_view kAvi = ".avi";
    if (extension.size() != kAvi.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kAvi.size(); ++i) {
        char c = extension[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kAvi[i]) {
            return false;
        }
    }
    return true;
}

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
            return "DivX/other MPEG-4";
        case CodecFamily::DivX3:
            return "DivX ;-)";
        case CodecFamily::Unrecognised:
            break;
    }
    return "unrecognised";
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
    return "FourCC\"" + FourCCText(fourcc) +
           "\"は処理できないデータです。DivX系やXviD系のデータならば対応したいのでご連絡ください。";
}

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
    const int fd = openForPatching(path, mode);
    if (fd < 0) {
        result.outcome = PatchOutcome::CannotOpen;
        reporter.error(std::string(patch_text::kCannotOpen), path);
        return result;
    }
    PatchFile file(fd, path);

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
            handler = overlay(handler, settings.DescCode1());
            if (write) {
                file.writeAt(avi::kStreamHandlerOffset, handler.data(), handler.size());
            }
            // A short code is completed with the bytes already in the file, as at 112.
            compression = overlay(compression, settings.UsedCode1());
            break;
        case CodecFamily::Mpeg4:
            handler = overlay(handler, settings.DescCode2());
            if (write) {
                file.writeAt(avi::kStreamHandlerOffset, handler.data(), handler.size());
            }
            compression = overlay(compression, settings.UsedCode2());
            break;
        case CodecFamily::DivX3: {
            static constexpr std::string_view kMsMpeg4[] = {"MP41", "MP42", "MP43"};
            const int which = (FindFourCCPosition(result.oldHandler) - 37) / 4;
            handler = compression = fourCCOf(kMsMpeg4[which]);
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

void DropDstFileDrop(const std::vector<std::string>& files, const PatchSettings& settings,
                     PatchReporter& reporter) {
    const std::size_t count = files.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (HasAviExtension(files[i])) {
            PatchAviFile(files[i], settings, reporter);
        }
    }
}

AviInspection InspectAviFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw EInOutError::fromErrno(errno, path);
    }
    PatchFile file(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw EInOutError::fromErrno(errno, path);
    }
    if (!S_ISREG(st.st_mode)) {
        throw EInOutError::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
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
