#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/avi/ByteReader.h"

namespace kelmo::avi {

// Where the fields the patcher rewrites lie in one file, as absolute offsets: the video
// stream header's fccHandler, the low byte of its bitmap header's biBitCount, and the
// bitmap header's biCompression. The handler comes first and the compression last, so one
// write of [handlerOffset, spanEnd()) can carry all three.
struct VideoFields {
    std::int64_t handlerOffset = 0;
    std::int64_t bitCountOffset = 0;
    std::int64_t compressionOffset = 0;

    std::int64_t spanEnd() const { return compressionOffset + 4; }
    std::size_t spanSize() const { return static_cast<std::size_t>(spanEnd() - handlerOffset); }

    bool operator==(const VideoFields&) const = default;
};

// Why a file's header does not lead to a video stream's fields.
enum class HeaderProblem {
    None,
    NotRiff,               // the file does not start with a "RIFF" chunk header
    NotAvi,                // a RIFF file of another form ("WAVE", ...)
    ChunkPastFile,         // a chunk runs past the end of the file
    ChunkPastParent,       // a chunk runs past the list that holds it
    ListTooShort,          // a LIST too short to hold its list type
    MoviBeforeHeaderList,  // the movie data comes before any header list
    NoHeaderList,
    NoMainHeader,  // the header list does not start with "avih"
    MainHeaderTooShort,
    NoStreamHeader,  // a stream list does not start with "strh"
    StreamHeaderTooShort,
    NoVideoStream,
    NoStreamFormat,  // the video stream header is not followed by "strf"
    StreamFormatTooShort,
    TooManyChunks,
    FieldSpanTooLarge,
};

struct HeaderWalk {
    std::optional<VideoFields> fields;  // set exactly when problem is None
    HeaderProblem problem = HeaderProblem::None;
    std::int64_t problemOffset = 0;  // file offset of the chunk at fault
};

// A walk reads at most this many chunk headers, so that a file of tiny chunks costs no more
// than a few reads of a window.
inline constexpr int kMaxChunksVisited = 4096;

// The largest field span, [handlerOffset, spanEnd()), a walk accepts. The patcher rewrites
// the span with one positioned write, so that the handler and the compression change
// together or not at all, and it holds the span in memory to do so; a stream header whose
// extra bytes push the format this far away is refused rather than read into a large buffer.
inline constexpr std::size_t kMaxFieldSpan = 64 * 1024;

// Walks the RIFF structure from the start of the file to the first video stream's header and
// format, skipping every other chunk by its size; the bytes read are those of chunk headers
// and list types only. Bad structure is returned as a problem, never thrown; a failed read
// throws (FileError from the reader).
HeaderWalk FindVideoFields(ByteReader& reader);

// A short English reason for a failed walk, e.g. "the chunk at offset 4096 runs past its
// parent list"; empty for HeaderProblem::None.
std::string DescribeHeaderProblem(const HeaderWalk& walk);

}  // namespace kelmo::avi
