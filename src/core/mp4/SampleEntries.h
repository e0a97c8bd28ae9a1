#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/avi/ByteReader.h"
#include "core/avi/FourCC.h"

namespace kelmo::mp4 {

// The video tracks of an ISO base media file (ISO/IEC 14496-12: MP4, M4V, 3GP; QuickTime
// MOV), as far as a relabel of their sample entries needs them. Every offset is a file
// offset that the walk found inside the box that holds it and inside the file.

// Whether the first bytes of a file (at least 8 of them) are those of a box that may start an
// ISO base media or QuickTime file: "ftyp", "styp", "moov", "mdat", "free", "skip", "wide",
// "pnot" or "uuid", with a size that fits (0, 1 or at least 8).
bool LooksLikeIsoMedia(const std::uint8_t* head, std::size_t size);

// One parameter set array of a decoder configuration record.
struct ParameterSetArray {
    std::uint8_t nalType = 0;  // 32 VPS, 33 SPS, 34 PPS, 39/40 SEI (hvcC); 7 SPS, 8 PPS, 13 (avcC)
    // The byte whose top bit is the array's array_completeness (hvcC); -1 for avcC, which has
    // no such bit.
    std::int64_t completenessOffset = -1;
    bool complete = false;                         // that bit, as the file holds it
    std::vector<std::vector<std::uint8_t>> units;  // the parameter sets, as stored
};

enum class DecoderConfig {
    None,  // no hvcC or avcC box in the entry
    Hevc,  // an hvcC box (HEVCDecoderConfigurationRecord)
    Avc,   // an avcC box (AVCDecoderConfigurationRecord)
};

// One entry of a video track's sample description box ("stsd").
struct SampleEntry {
    std::uint32_t index = 0;        // 1-based, as samples name it (sample_description_index)
    FourCC format{};                // the entry's type as the file holds it
    std::int64_t formatOffset = 0;  // where those 4 bytes lie
    // An encrypted entry ("encv", ...): the original format its "sinf/frma" holds, and where.
    std::optional<FourCC> originalFormat;
    std::int64_t originalFormatOffset = -1;
    DecoderConfig config = DecoderConfig::None;
    int nalLengthSize = 0;                  // bytes of a NAL unit's length in a sample: 1, 2 or 4
    std::vector<ParameterSetArray> arrays;  // in the record's order
    bool dolbyVisionConfig = false;         // a "dvcC", "dvvC" or "dvwC" box in the entry

    // The format the codec is known by: the original format of an encrypted entry, else the
    // entry's type.
    FourCC codec() const { return originalFormat ? *originalFormat : format; }
};

// Where a track's samples lie, as the sample table boxes of "stbl" place them: each box's
// entries are read when a sample is looked for, never copied whole.
struct SampleTable {
    std::int64_t syncOffset = -1;  // the first entry of "stss"; -1 without one (all are sync)
    std::uint32_t syncCount = 0;
    std::int64_t sizesOffset = -1;  // the first entry of "stsz" (-1 when all have one size)
    std::uint32_t uniformSize = 0;  // stsz's sample_size
    int sizeBits = 32;              // bits of a size entry: 32 ("stsz"), or 4, 8 or 16 ("stz2")
    std::uint32_t sampleCount = 0;
    std::int64_t chunksOffset = -1;  // the first entry of "stsc"
    std::uint32_t chunkRunCount = 0;
    std::int64_t chunkOffsetsOffset = -1;  // the first entry of "stco" or "co64"
    std::uint32_t chunkCount = 0;
    bool chunkOffsets64 = false;  // "co64"
};

struct VideoTrack {
    std::uint32_t trackId = 0;  // tkhd's track_ID
    std::vector<SampleEntry> entries;
    SampleTable samples;  // empty for a fragmented file's track (its samples are in "moof")
    // A fragmented file's defaults for the track's samples ("mvex/trex"), which a fragment's
    // "tfhd" may override.
    std::uint32_t fragmentDescriptionIndex = 1;
    std::uint32_t fragmentSampleSize = 0;
};

struct Movie {
    std::vector<VideoTrack> videoTracks;  // "hdlr" "vide" tracks, in file order
    bool fragmented = false;              // "moov" holds "mvex"
    std::int64_t moovOffset = 0;
    std::int64_t moovSize = 0;
};

// Walks the boxes of the file behind `reader` (32-bit and 64-bit sizes, a last box running to
// the end of the file, "moov" anywhere at the top level, QuickTime "wide" atoms and version-1
// sample descriptions, "free"/"skip"/"uuid"/"meta" boxes passed over) to the sample entries of
// its video tracks. Anything inconsistent (a box past its parent or the file's end, an "stsd"
// whose count does not match its entries, a configuration record shorter than its arrays say,
// no "moov", or no video track) gives nothing, with `problem` saying why in the user's
// language. Reads only through `reader`; allocates nothing from a size read from the file
// beyond fixed bounds. Throws FileError for a failed read.
std::optional<Movie> ReadMovie(avi::ByteReader& reader, std::string& problem);

// What the parameter sets carried in band in a track's sync samples say of its
// configuration record.
enum class InBandVerdict {
    Consistent,  // every parameter set found in band is one of the record's (or none found)
    Differs,     // one differs from all of the record's of its NAL type
    Unreadable,  // a sample lies outside the file, or its NAL units overrun it
};

struct InBandCheck {
    InBandVerdict verdict = InBandVerdict::Consistent;
    int samplesRead = 0;  // the sync samples looked at
};

// How far the in-band check reads: the sync samples it looks at, spread evenly over the track
// (the first and the last among them), and the bytes it reads from the start of each.
struct InBandBudget {
    int samples = 32;
    std::size_t bytesPerSample = 64 * 1024;
};

// Reads the parameter sets (HEVC NAL types 32-34, AVC 7 and 8) at the start of the track's
// sync samples described by `entry`, up to their first picture data, and compares each with
// the record's arrays of its type. An entry without a configuration record gives Consistent
// having read nothing: there is neither a NAL length nor a set to compare with. For a
// fragmented file the first sample of the track in each of the first `budget.samples` movie
// fragments is read.
InBandCheck CheckInBandParameterSets(avi::ByteReader& reader, const Movie& movie,
                                     const VideoTrack& track, const SampleEntry& entry,
                                     const InBandBudget& budget = {});

}  // namespace kelmo::mp4
