// CheckInBandParameterSets: the parameter sets a track's sync samples carry, against the
// configuration record of their sample entry.

#include <algorithm>
#include <vector>

#include "core/mp4/SampleEntries.h"
#include "core/mp4/SampleLocator.h"

namespace kelmo::mp4 {
namespace {

// The most read from one sample, whatever the budget says: parameter sets come first in a
// sample and are small.
constexpr std::size_t kMaxBytesPerSample = 1 << 20;

// Scans the length-prefixed NAL units (ISO/IEC 14496-15 clause 4.3.2) at the start of samples.
class ParameterSetScan {
public:
    explicit ParameterSetScan(const SampleEntry& entry) : entry_(entry) {}

    // `bytes` are the first of a sample of `sampleSize` bytes.
    InBandVerdict scan(const std::vector<std::uint8_t>& bytes, std::int64_t sampleSize) const {
        const auto length = static_cast<std::size_t>(entry_.nalLengthSize);
        const auto size = static_cast<std::uint64_t>(sampleSize);
        for (std::size_t at = 0; at < bytes.size();) {
            if (size - at < length) {
                return InBandVerdict::Unreadable;  // a length cut by the sample's end
            }
            if (bytes.size() - at < length) {
                return InBandVerdict::Consistent;  // the rest lies past what was read
            }
            std::uint64_t unitSize = 0;
            for (std::size_t i = 0; i < length; ++i) {
                unitSize = unitSize << 8 | bytes[at + i];
            }
            at += length;
            if (unitSize > size - at) {
                return InBandVerdict::Unreadable;
            }
            if (unitSize > bytes.size() - at) {
                return InBandVerdict::Consistent;
            }
            if (unitSize == 0) {
                continue;
            }
            const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at);
            const std::vector<std::uint8_t> unit(first,
                                                 first + static_cast<std::ptrdiff_t>(unitSize));
            at += static_cast<std::size_t>(unitSize);
            const std::uint8_t type = nalType(unit[0]);
            if (isPicture(type)) {
                return InBandVerdict::Consistent;
            }
            if (isParameterSet(type) && !inRecord(type, unit)) {
                return InBandVerdict::Differs;
            }
        }
        return InBandVerdict::Consistent;
    }

private:
    bool hevc() const { return entry_.config == DecoderConfig::Hevc; }

    // nal_unit_type: 6 bits after the forbidden zero bit in HEVC (ITU-T H.265 clause
    // 7.3.1.2), the low 5 bits in AVC (ITU-T H.264 clause 7.3.1).
    std::uint8_t nalType(std::uint8_t header) const {
        return hevc() ? (header >> 1) & 0x3f : header & 0x1f;
    }
    // VCL units: HEVC 0-31; AVC 1-5, the coded slices.
    bool isPicture(std::uint8_t type) const { return hevc() ? type < 32 : type >= 1 && type <= 5; }
    // VPS, SPS, PPS (32-34); SPS, PPS (7, 8).
    bool isParameterSet(std::uint8_t type) const {
        return hevc() ? type >= 32 && type <= 34 : type == 7 || type == 8;
    }

    bool inRecord(std::uint8_t type, const std::vector<std::uint8_t>& unit) const {
        return std::any_of(
            entry_.arrays.begin(), entry_.arrays.end(), [&](const ParameterSetArray& array) {
                return array.nalType == type &&
                       std::find(array.units.begin(), array.units.end(), unit) != array.units.end();
            });
    }

    const SampleEntry& entry_;
};

}  // namespace

InBandCheck CheckInBandParameterSets(avi::ByteReader& reader, const Movie& movie,
                                     const VideoTrack& track, const SampleEntry& entry,
                                     const InBandBudget& budget) {
    InBandCheck check;
    if (entry.config == DecoderConfig::None || budget.samples <= 0) {
        return check;
    }
    SampleLocator locator(reader, track, entry);
    const std::optional<std::vector<SampleSpan>> spans =
        movie.fragmented ? locator.fragmentSamples(budget.samples)
                         : locator.syncSamples(budget.samples);
    if (!spans) {
        check.verdict = InBandVerdict::Unreadable;
        return check;
    }
    const ParameterSetScan scan(entry);
    const std::size_t window = std::min(budget.bytesPerSample, kMaxBytesPerSample);
    std::vector<std::uint8_t> bytes;
    for (const SampleSpan& span : *spans) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(span.size, std::int64_t(window)));
        bytes.resize(want);
        // The span lies inside the file as its size was taken: a short read means it shrank.
        if (want > 0 && reader.readAt(span.offset, bytes.data(), want) != want) {
            check.verdict = InBandVerdict::Unreadable;
            return check;
        }
        ++check.samplesRead;
        const InBandVerdict verdict = scan.scan(bytes, span.size);
        if (verdict != InBandVerdict::Consistent) {
            check.verdict = verdict;
            return check;
        }
    }
    return check;
}

}  // namespace kelmo::mp4
