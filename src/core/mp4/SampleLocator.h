#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/avi/ByteReader.h"
#include "core/mp4/SampleEntries.h"

namespace kelmo::mp4 {

// Where one sample's bytes lie in the file.
struct SampleSpan {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

// Finds samples of one sample entry of a track from the tables the walk found, reading single
// entries of them: what it costs is bounded by fixed constants and the count asked for, never
// by a table's length. Each answer lists spans inside the file, in file order for a track's
// table; nothing (std::nullopt) when a table names a sample it does not place, or places one
// outside the file.
class SampleLocator {
public:
    // At most this many samples are located per call, whatever is asked.
    static constexpr int kMaxSamples = 4096;

    SampleLocator(avi::ByteReader& reader, const VideoTrack& track, const SampleEntry& entry)
        : reader_(reader), track_(track), entry_(entry) {}

    // Up to `count` sync samples of the entry ("stss"; every sample without one), spread
    // evenly over them, the first and the last among them.
    std::optional<std::vector<SampleSpan>> syncSamples(int count);

    // The first sample of the track in each of the first `count` movie fragments ("moof")
    // whose samples the entry describes.
    std::optional<std::vector<SampleSpan>> fragmentSamples(int count);

private:
    // A run of chunks of "stsc" with the samples they hold (1-based sample numbers).
    struct ChunkRun {
        std::uint32_t firstChunk = 0;
        std::uint32_t samplesPerChunk = 0;
        std::uint32_t descriptionIndex = 0;
        std::uint64_t firstSample = 0;
        std::uint64_t endSample = 0;  // past the run's last sample
    };
    // Consecutive runs of the entry, as one span of sample numbers.
    struct SampleRange {
        std::uint64_t first = 0, end = 0;
        std::uint64_t firstSync = 0, syncCount = 0;  // the range's sync samples, by stss index
    };

    template <typename Visit>
    bool forEachRun(Visit&& visit);
    bool sampleRanges(std::vector<SampleRange>& ranges);
    bool syncIndexAtOrAfter(std::uint64_t sample, std::uint64_t& index);
    bool locate(const std::vector<std::uint64_t>& samples, std::vector<SampleSpan>& spans);
    bool sampleSize(std::uint64_t sample, std::uint64_t& size);
    bool entryAt(std::int64_t first, std::uint64_t index, int bytes, std::uint64_t& value);

    avi::ByteReader& reader_;
    const VideoTrack& track_;
    const SampleEntry& entry_;
};

}  // namespace kelmo::mp4
