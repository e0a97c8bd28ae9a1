#include "core/avi/AviHeader.h"

#include <array>

#include "core/ByteOrder.h"
#include "core/i18n/Translation.h"

namespace kelmo::avi {
namespace {

// A RIFF chunk: a FourCC, a little-endian 32-bit size, then `size` bytes of data and one
// pad byte when the size is odd. A LIST chunk's data starts with its 4-byte list type.
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::uint32_t kListTypeSize = 4;

// The least data each header chunk must carry for the fields read from it or after it:
// MainAVIHeader and AVIStreamHeader are 56 bytes, BITMAPINFOHEADER 40.
constexpr std::uint32_t kMainHeaderSize = 56;
constexpr std::uint32_t kStreamHeaderSize = 56;
constexpr std::uint32_t kBitmapHeaderSize = 40;

// Field positions inside the chunk data.
constexpr std::int64_t kHandlerInStreamHeader = 4;  // AVIStreamHeader.fccHandler
constexpr std::int64_t kBitCountInBitmapHeader = 14;
constexpr std::int64_t kCompressionInBitmapHeader = 16;

constexpr std::uint32_t fourCC(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

struct Chunk {
    std::int64_t offset = 0;  // of the chunk header
    std::uint32_t id = 0;
    std::uint32_t size = 0;

    std::int64_t dataOffset() const { return offset + kChunkHeaderSize; }
    std::int64_t dataEnd() const { return dataOffset() + size; }
};

// One walk over one file. Each step returns false once a problem is recorded.
class Walker {
public:
    explicit Walker(ByteReader& reader) : reader_(reader) {}

    HeaderWalk run() {
        HeaderWalk walk;
        VideoFields fields;
        if (walkRiff(fields)) {
            walk.fields = fields;
        } else {
            walk.problem = problem_;
            walk.problemOffset = problemOffset_;
        }
        return walk;
    }

private:
    bool fail(HeaderProblem problem, std::int64_t offset) {
        problem_ = problem;
        problemOffset_ = offset;
        return false;
    }

    // The four bytes at `offset`, which the caller has checked lie inside the file. A short
    // read here means the file was cut while it was being read.
    bool readTag(std::int64_t offset, std::uint32_t& tag, std::int64_t chunkOffset) {
        std::array<std::uint8_t, 4> bytes{};
        if (reader_.readAt(offset, bytes.data(), bytes.size()) != bytes.size()) {
            return fail(HeaderProblem::ChunkPastFile, chunkOffset);
        }
        tag = ReadLittleEndian32(bytes.data());
        return true;
    }

    // The chunk at `offset`, which must lie wholly before `parentEnd` (its pad byte aside);
    // `pastEnd` is the problem when it does not. The checks subtract from the end, so no size
    // from the file can overflow a sum.
    bool readChunk(std::int64_t offset, std::int64_t parentEnd, Chunk& chunk,
                   HeaderProblem pastEnd = HeaderProblem::ChunkPastParent) {
        if (++visited_ > kMaxChunksVisited) {
            return fail(HeaderProblem::TooManyChunks, offset);
        }
        if (parentEnd - offset < kChunkHeaderSize) {
            return fail(pastEnd, offset);
        }
        std::array<std::uint8_t, kChunkHeaderSize> header{};
        if (reader_.readAt(offset, header.data(), header.size()) != header.size()) {
            return fail(HeaderProblem::ChunkPastFile, offset);
        }
        chunk.offset = offset;
        chunk.id = ReadLittleEndian32(header.data());
        chunk.size = ReadLittleEndian32(header.data() + 4);
        if (chunk.size > parentEnd - chunk.dataOffset()) {
            return fail(pastEnd, offset);
        }
        return true;
    }

    // The type of a LIST chunk (0 for any other chunk, which has none).
    bool readListType(const Chunk& chunk, std::uint32_t& type) {
        type = 0;
        if (chunk.id != fourCC("LIST")) {
            return true;
        }
        if (chunk.size < kListTypeSize) {
            return fail(HeaderProblem::ListTooShort, chunk.offset);
        }
        return readTag(chunk.dataOffset(), type, chunk.offset);
    }

    // Where the chunk after `chunk` starts. Writers that leave out the pad byte of the last
    // chunk in a list are met leniently: nothing follows it inside that list anyway.
    static std::int64_t nextOffset(const Chunk& chunk, std::int64_t parentEnd) {
        const std::int64_t end = chunk.dataEnd();
        return (chunk.size & 1) != 0 && end < parentEnd ? end + 1 : end;
    }

    bool walkRiff(VideoFields& fields) {
        const std::int64_t fileSize = reader_.size();
        std::array<std::uint8_t, kChunkHeaderSize> header{};
        const std::size_t got = reader_.readAt(0, header.data(), header.size());
        if (got < 4 || ReadLittleEndian32(header.data()) != fourCC("RIFF")) {
            return fail(HeaderProblem::NotRiff, 0);
        }
        // The file is the RIFF chunk's parent: a RIFF size beyond the file is a cut file. A
        // file longer than its RIFF chunk (an OpenDML "AVIX" extension) is fine.
        Chunk riff;
        if (!readChunk(0, fileSize, riff, HeaderProblem::ChunkPastFile)) {
            return false;
        }
        if (riff.size < kListTypeSize) {
            return fail(HeaderProblem::ListTooShort, 0);
        }
        std::uint32_t form = 0;
        if (!readTag(riff.dataOffset(), form, 0)) {
            return false;
        }
        if (form != fourCC("AVI ")) {
            return fail(HeaderProblem::NotAvi, riff.dataOffset());
        }
        const std::int64_t riffEnd = riff.dataEnd();
        for (std::int64_t at = riff.dataOffset() + kListTypeSize; at < riffEnd;) {
            Chunk chunk;
            std::uint32_t type = 0;
            if (!readChunk(at, riffEnd, chunk) || !readListType(chunk, type)) {
                return false;
            }
            if (type == fourCC("hdrl")) {
                return walkHeaderList(chunk, fields);
            }
            if (type == fourCC("movi")) {
                return fail(HeaderProblem::MoviBeforeHeaderList, at);
            }
            at = nextOffset(chunk, riffEnd);
        }
        return fail(HeaderProblem::NoHeaderList, 0);
    }

    bool walkHeaderList(const Chunk& hdrl, VideoFields& fields) {
        const std::int64_t end = hdrl.dataEnd();
        const std::int64_t first = hdrl.dataOffset() + kListTypeSize;
        if (first == end) {
            return fail(HeaderProblem::NoMainHeader, hdrl.offset);
        }
        Chunk avih;
        if (!readChunk(first, end, avih)) {
            return false;
        }
        if (avih.id != fourCC("avih")) {
            return fail(HeaderProblem::NoMainHeader, hdrl.offset);
        }
        if (avih.size < kMainHeaderSize) {
            return fail(HeaderProblem::MainHeaderTooShort, avih.offset);
        }
        // Stream lists come in stream order, with JUNK, "LIST odml" and the like between
        // them; only the first video stream counts.
        for (std::int64_t at = nextOffset(avih, end); at < end;) {
            Chunk chunk;
            std::uint32_t type = 0;
            if (!readChunk(at, end, chunk) || !readListType(chunk, type)) {
                return false;
            }
            if (type == fourCC("strl")) {
                bool isVideo = false;
                if (!walkStreamList(chunk, isVideo, fields)) {
                    return false;
                }
                if (isVideo) {
                    return true;
                }
            }
            at = nextOffset(chunk, end);
        }
        return fail(HeaderProblem::NoVideoStream, hdrl.offset);
    }

    // A stream list: "strh", then, for the video stream, "strf" right after it.
    bool walkStreamList(const Chunk& strl, bool& isVideo, VideoFields& fields) {
        const std::int64_t end = strl.dataEnd();
        const std::int64_t first = strl.dataOffset() + kListTypeSize;
        if (first == end) {
            return fail(HeaderProblem::NoStreamHeader, strl.offset);
        }
        Chunk strh;
        if (!readChunk(first, end, strh)) {
            return false;
        }
        if (strh.id != fourCC("strh")) {
            return fail(HeaderProblem::NoStreamHeader, strl.offset);
        }
        if (strh.size < kStreamHeaderSize) {
            return fail(HeaderProblem::StreamHeaderTooShort, strh.offset);
        }
        std::uint32_t streamType = 0;
        if (!readTag(strh.dataOffset(), streamType, strh.offset)) {
            return false;
        }
        isVideo = streamType == fourCC("vids");
        if (!isVideo) {
            return true;
        }
        const std::int64_t formatAt = nextOffset(strh, end);
        if (formatAt == end) {
            return fail(HeaderProblem::NoStreamFormat, strh.offset);
        }
        Chunk strf;
        if (!readChunk(formatAt, end, strf)) {
            return false;
        }
        if (strf.id != fourCC("strf")) {
            return fail(HeaderProblem::NoStreamFormat, strh.offset);
        }
        if (strf.size < kBitmapHeaderSize) {
            return fail(HeaderProblem::StreamFormatTooShort, strf.offset);
        }
        fields.handlerOffset = strh.dataOffset() + kHandlerInStreamHeader;
        fields.bitCountOffset = strf.dataOffset() + kBitCountInBitmapHeader;
        fields.compressionOffset = strf.dataOffset() + kCompressionInBitmapHeader;
        if (fields.spanSize() > kMaxFieldSpan) {
            return fail(HeaderProblem::FieldSpanTooLarge, strh.offset);
        }
        return true;
    }

    ByteReader& reader_;
    int visited_ = 0;
    HeaderProblem problem_ = HeaderProblem::None;
    std::int64_t problemOffset_ = 0;
};

}  // namespace

HeaderWalk FindVideoFields(ByteReader& reader) {
    return Walker(reader).run();
}

std::string DescribeHeaderProblem(const HeaderWalk& walk) {
    const std::string at = std::to_string(walk.problemOffset);
    switch (walk.problem) {
        case HeaderProblem::None:
            return {};
        case HeaderProblem::NotRiff:
            return Tr("the file does not start with a RIFF header");
        case HeaderProblem::NotAvi:
            return Tr("the file is a RIFF file but not an AVI file");
        case HeaderProblem::ChunkPastFile:
            return FormatText(Tr("the chunk at offset %d runs past the end of the file"), {at});
        case HeaderProblem::ChunkPastParent:
            return FormatText(Tr("the chunk at offset %d runs past its parent list"), {at});
        case HeaderProblem::ListTooShort:
            return FormatText(Tr("the list at offset %d is too short to hold its type"), {at});
        case HeaderProblem::MoviBeforeHeaderList:
            return FormatText(Tr("the movie data at offset %d comes before the header list"), {at});
        case HeaderProblem::NoHeaderList:
            return Tr("no header list in the file");
        case HeaderProblem::NoMainHeader:
            return FormatText(
                Tr("the header list at offset %d does not start with the main header"), {at});
        case HeaderProblem::MainHeaderTooShort:
            return FormatText(Tr("the main header at offset %d is shorter than 56 bytes"), {at});
        case HeaderProblem::NoStreamHeader:
            return FormatText(
                Tr("the stream list at offset %d does not start with a stream header"), {at});
        case HeaderProblem::StreamHeaderTooShort:
            return FormatText(Tr("the stream header at offset %d is shorter than 56 bytes"), {at});
        case HeaderProblem::NoVideoStream:
            return Tr("no video stream in the header list");
        case HeaderProblem::NoStreamFormat:
            return FormatText(
                Tr("the video stream header at offset %d is not followed by its format"), {at});
        case HeaderProblem::StreamFormatTooShort:
            return FormatText(Tr("the video format at offset %d is shorter than a bitmap header"),
                              {at});
        case HeaderProblem::TooManyChunks:
            return FormatText(Tr("more than %d chunks before the video stream's format"),
                              {std::to_string(kMaxChunksVisited)});
        case HeaderProblem::FieldSpanTooLarge:
            return FormatText(Tr("the video stream header at offset %d is too large to patch"),
                              {at});
    }
    return {};
}

}  // namespace kelmo::avi
