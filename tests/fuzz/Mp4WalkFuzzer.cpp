// The ISO base media walk over bytes in memory, the in-band check of every entry it finds, and
// the whole relabel of a file holding the same bytes, to the Apple labels and back.
//
// Invariants: the walk gives a movie exactly when it names no problem; then "moov" lies in
// the file where the movie says, the bounds hold (tracks, entries), every offset the patcher
// would write at lies inside the file and holds what the walk says it holds: the entry's type
// at formatOffset, the original format at originalFormatOffset, and an hvcC array's first
// byte (completeness bit, NAL type) at completenessOffset. The in-band check never reads more
// samples than its budget, and never crashes. The relabel plans nothing for a file the walk
// refuses and leaves it as it was; it never changes the file's size or any byte outside the
// label fields the walk names (an entry's type or original format, the top bit of a completeness
// byte); a relabelled file is labelled: a second relabel by the same rule writes nothing.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include <vector>

#include "FuzzCheck.h"
#include "ScratchFolder.h"
#include "core/Errors.h"
#include "core/avi/MemoryByteReader.h"
#include "core/mp4/SampleEntries.h"
#include "core/patch/Patcher.h"
#include "core/settings/SettingsSchema.h"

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

class SilentReporter final : public kelmo::PatchReporter {
public:
    void warning(const std::string&, const std::string&, const std::string&) override {}
    void error(const std::string&, const std::string&, const std::string&) override {}
    void failed(const kelmo::Error&, const std::string&) override {}
};

// Whether byte `at` may change: inside an entry's type or original format, or the top bit of a
// completeness byte (`changedBits` says which bits differ).
bool mayChange(const kelmo::mp4::Movie& movie, std::int64_t at, std::uint8_t changedBits) {
    const auto within = [&](std::int64_t offset) {
        return offset >= 0 && at >= offset && at < offset + 4;
    };
    for (const kelmo::mp4::VideoTrack& track : movie.videoTracks) {
        for (const kelmo::mp4::SampleEntry& e : track.entries) {
            if (within(e.formatOffset) || within(e.originalFormatOffset)) {
                return true;
            }
            for (const kelmo::mp4::ParameterSetArray& array : e.arrays) {
                if (array.completenessOffset == at && changedBits == 0x80) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Relabels the file at `path` by `rule`; the result, or nothing when it failed to read.
std::optional<kelmo::PatchResult> relabel(const std::string& path, const kelmo::Mp4Rule& rule) {
    kelmo::PatchPlan plan(kelmo::settings_schema::DesignDefaults());
    plan.setMp4(rule);
    SilentReporter reporter;
    try {
        kelmo::PreparedPatch prepared =
            kelmo::PreparePatch(path, plan, reporter, kelmo::PatchMode::Write);
        if (prepared.write) {
            prepared.write->apply();
            prepared.write->close();
        }
        return prepared.result;
    } catch (const kelmo::FileError&) {
        return std::nullopt;
    }
}

void checkRelabel(std::span<const std::uint8_t> bytes,
                  const std::optional<kelmo::mp4::Movie>& movie) {
    if (!kelmo::mp4::LooksLikeIsoMedia(bytes.data(), bytes.size()) ||
        static_cast<std::int64_t>(bytes.size()) < kelmo::kMinimumAviFileSize) {
        return;
    }
    static const std::string path = ScratchFolder::instance().path("relabel.mp4");
    const std::vector<std::uint8_t> original(bytes.begin(), bytes.end());
    for (const kelmo::Mp4Rule& rule :
         {kelmo::Mp4Rule{}, kelmo::Mp4Rule{kelmo::Mp4Rule::Kind::Chosen, {'h', 'e', 'v', '1'}}}) {
        ScratchFolder::write(path, bytes);
        const std::optional<kelmo::PatchResult> result = relabel(path, rule);
        const std::vector<std::uint8_t> after = ScratchFolder::read(path);
        FUZZ_CHECK(after.size() == original.size(), "a relabel keeps the file's size");
        if (!result || result->outcome != kelmo::PatchOutcome::Patched) {
            FUZZ_CHECK(after == original, "a file not relabelled is not written");
            FUZZ_CHECK(movie || !result || result->outcome == kelmo::PatchOutcome::UnexpectedHeader,
                       "a file the walk refuses is refused");
            continue;
        }
        FUZZ_CHECK(movie.has_value(), "only a file the walk reads is relabelled");
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] != original[i]) {
                FUZZ_CHECK(mayChange(*movie, static_cast<std::int64_t>(i),
                                     static_cast<std::uint8_t>(after[i] ^ original[i])),
                           "only label fields change");
            }
        }
        const std::optional<kelmo::PatchResult> again = relabel(path, rule);
        FUZZ_CHECK(again && again->outcome == kelmo::PatchOutcome::Unchanged,
                   "a relabelled file is labelled");
        FUZZ_CHECK(ScratchFolder::read(path) == after, "a second relabel writes nothing");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    kelmo::avi::MemoryByteReader reader(bytes);
    std::string problem;
    const std::optional<kelmo::mp4::Movie> movie = kelmo::mp4::ReadMovie(reader, problem);
    FUZZ_CHECK(movie.has_value() == problem.empty(), "a movie exactly when there is no problem");
    checkRelabel(bytes, movie);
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
