// The ISO base media walk over bytes in memory, and the in-band check of every entry it finds.
//
// Invariants: the walk gives a movie exactly when it names no problem; then "moov" lies in
// the file where the movie says, the bounds hold (tracks, entries), every offset the patcher
// would write at lies inside the file and holds what the walk says it holds: the entry's type
// at formatOffset, the original format at originalFormatOffset, and an hvcC array's first
// byte (completeness bit, NAL type) at completenessOffset. The in-band check never reads more
// samples than its budget, and never crashes.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "core/avi/MemoryByteReader.h"
#include "core/mp4/SampleEntries.h"

namespace {

using kelmo::mp4::DecoderConfig;

bool bytesAt(std::span<const std::uint8_t> bytes, std::int64_t offset, const std::uint8_t* what,
             std::size_t n) {
    return offset >= 0 && static_cast<std::uint64_t>(offset) + n <= bytes.size() &&
           std::memcmp(bytes.data() + offset, what, n) == 0;
}

void checkEntry(const kelmo::mp4::SampleEntry& e, std::span<const std::uint8_t> bytes) {
    FUZZ_CHECK(bytesAt(bytes, e.formatOffset, e.format.data(), 4),
               "the entry's type lies at its offset");
    FUZZ_CHECK(e.originalFormat.has_value() == (e.originalFormatOffset >= 0),
               "an original format exactly with its offset");
    if (e.originalFormat) {
        FUZZ_CHECK(bytesAt(bytes, e.originalFormatOffset, e.originalFormat->data(), 4),
                   "the original format lies at its offset");
    }
    FUZZ_CHECK((e.config == DecoderConfig::None) == (e.nalLengthSize == 0) &&
                   (e.nalLengthSize == 0 || e.nalLengthSize == 1 || e.nalLengthSize == 2 ||
                    e.nalLengthSize == 4),
               "a NAL length size of 1, 2 or 4 exactly with a record");
    for (const kelmo::mp4::ParameterSetArray& array : e.arrays) {
        if (e.config != DecoderConfig::Hevc) {
            FUZZ_CHECK(array.completenessOffset == -1, "only hvcC arrays have a completeness");
            continue;
        }
        FUZZ_CHECK(array.completenessOffset >= 0 &&
                       static_cast<std::uint64_t>(array.completenessOffset) < bytes.size(),
                   "the completeness byte lies in the file");
        const std::uint8_t head = bytes[static_cast<std::size_t>(array.completenessOffset)];
        FUZZ_CHECK((head & 0x3f) == array.nalType && ((head & 0x80) != 0) == array.complete,
                   "the completeness byte holds the array's type and bit");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    kelmo::avi::MemoryByteReader reader(bytes);
    std::string problem;
    const std::optional<kelmo::mp4::Movie> movie = kelmo::mp4::ReadMovie(reader, problem);
    FUZZ_CHECK(movie.has_value() == problem.empty(), "a movie exactly when there is no problem");
    if (!movie) {
        return 0;
    }
    static const std::uint8_t kMoov[] = {'m', 'o', 'o', 'v'};
    FUZZ_CHECK(bytesAt(bytes, movie->moovOffset + 4, kMoov, 4) && movie->moovSize >= 8 &&
                   static_cast<std::uint64_t>(movie->moovOffset + movie->moovSize) <= size,
               "the movie box lies in the file");
    FUZZ_CHECK(!movie->videoTracks.empty() && movie->videoTracks.size() <= 64,
               "one to 64 video tracks");
    for (const kelmo::mp4::VideoTrack& track : movie->videoTracks) {
        FUZZ_CHECK(track.entries.size() <= 16, "at most 16 entries");
        for (std::size_t i = 0; i < track.entries.size(); ++i) {
            const kelmo::mp4::SampleEntry& entry = track.entries[i];
            FUZZ_CHECK(entry.index == i + 1, "entries numbered from 1 in order");
            checkEntry(entry, bytes);
            for (const kelmo::mp4::InBandBudget budget :
                 {kelmo::mp4::InBandBudget{}, kelmo::mp4::InBandBudget{3, 16}}) {
                const kelmo::mp4::InBandCheck check =
                    kelmo::mp4::CheckInBandParameterSets(reader, *movie, track, entry, budget);
                FUZZ_CHECK(check.samplesRead >= 0 && check.samplesRead <= budget.samples,
                           "the check keeps to its budget");
            }
        }
    }
    return 0;
}
