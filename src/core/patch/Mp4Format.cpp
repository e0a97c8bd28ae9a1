#include "core/patch/Mp4Format.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "core/Errors.h"
#include "core/i18n/Translation.h"
#include "core/mp4/SampleEntries.h"
#include "core/patch/Patcher.h"

namespace kelmo {
namespace {

using mp4::DecoderConfig;
using mp4::Movie;
using mp4::ParameterSetArray;
using mp4::SampleEntry;
using mp4::VideoTrack;

// A sample entry type KELMO moves between, with its codec and where it wants the parameter
// sets (ISO/IEC 14496-15; Dolby's document on Dolby Vision in ISO base media files for the
// "dv" ones).
struct Label {
    FourCC code;
    CodecFamily family;
    bool dolbyVision;
    // Every parameter set is in the sample entry's configuration record: "hvc1" (14496-15
    // clause 8.4.1.1), "avc1" (clause 5.4.2.1). The other label of the codec lets them come in
    // band as well ("hev1", "avc3").
    bool outOfBand;
};

constexpr Label kLabels[] = {
    {{'h', 'v', 'c', '1'}, CodecFamily::Hevc, false, true},
    {{'h', 'e', 'v', '1'}, CodecFamily::Hevc, false, false},
    {{'d', 'v', 'h', '1'}, CodecFamily::Hevc, true, true},
    {{'d', 'v', 'h', 'e'}, CodecFamily::Hevc, true, false},
    {{'a', 'v', 'c', '1'}, CodecFamily::Avc, false, true},
    {{'a', 'v', 'c', '3'}, CodecFamily::Avc, false, false},
    {{'d', 'v', 'a', '1'}, CodecFamily::Avc, true, true},
    {{'d', 'v', 'a', 'v'}, CodecFamily::Avc, true, false},
};

const Label* labelOf(const FourCC& code) {
    const auto it = std::find_if(std::begin(kLabels), std::end(kLabels),
                                 [&](const Label& label) { return label.code == code; });
    return it == std::end(kLabels) ? nullptr : &*it;
}

// The label of the same codec that Apple's players take: parameter sets out of band.
const Label& appleLabelOf(const Label& label) {
    const auto it = std::find_if(std::begin(kLabels), std::end(kLabels), [&](const Label& other) {
        return other.family == label.family && other.dolbyVision == label.dolbyVision &&
               other.outOfBand;
    });
    return *it;
}

bool sameCodec(const Label& a, const Label& b) {
    return a.family == b.family && a.dolbyVision == b.dolbyVision;
}

bool isHevcParameterSet(std::uint8_t nalType) {
    return nalType >= 32 && nalType <= 34;  // VPS, SPS, PPS
}

// The parameter sets a configuration record must hold for a label that keeps them all there.
struct NeededSet {
    std::uint8_t nalType;
    const char* name;
};
constexpr NeededSet kHevcSets[] = {{32, "VPS"}, {33, "SPS"}, {34, "PPS"}};
constexpr NeededSet kAvcSets[] = {{7, "SPS"}, {8, "PPS"}};

bool holds(const SampleEntry& entry, std::uint8_t nalType) {
    return std::any_of(entry.arrays.begin(), entry.arrays.end(), [&](const ParameterSetArray& a) {
        return a.nalType == nalType && !a.units.empty();
    });
}

// One entry's relabel: its label field and the completeness bits it sets (or clears).
struct EntryChange {
    const SampleEntry* entry = nullptr;
    const Label* from = nullptr;
    const Label* to = nullptr;
    std::int64_t labelOffset = 0;
    std::vector<std::int64_t> completeness;  // the bytes whose top bit becomes to->outOfBand
};

// Why `entry` of `track` cannot be labelled `to`, empty when it can.
std::string relabelProblem(avi::ByteReader& reader, const Movie& movie, const VideoTrack& track,
                           const SampleEntry& entry, const Label& to) {
    const std::string code = FourCCText(to.code);
    if (to.dolbyVision && !entry.dolbyVisionConfig) {
        // TRANSLATORS: %s is a sample entry label ("dvh1").
        return FormatText(Tr("no Dolby Vision configuration box (dvcC or dvvC): %s needs one"),
                          {code});
    }
    if (!to.outOfBand) {
        // Parameter sets may come in band or in the record: any stream qualifies.
        return {};
    }
    const bool hevc = to.family == CodecFamily::Hevc;
    if (entry.config != (hevc ? DecoderConfig::Hevc : DecoderConfig::Avc)) {
        return hevc ? Tr("no HEVC configuration box (hvcC) in the sample entry")
                    : Tr("no AVC configuration box (avcC) in the sample entry");
    }
    for (const NeededSet& set :
         hevc ? std::span<const NeededSet>(kHevcSets) : std::span<const NeededSet>(kAvcSets)) {
        if (!holds(entry, set.nalType)) {
            // TRANSLATORS: "the hvcC box holds no VPS, so players that need hvc1 would find
            // none".
            return FormatText(Tr("the %s box holds no %s, so players that need %s would find none"),
                              {hevc ? "hvcC" : "avcC", set.name, code});
        }
    }
    // Identical copies in band are harmless, a decoder takes them again; a different one
    // means the stream changes its parameters mid-way, which a label that promises they are
    // all in the record would hide from the player.
    switch (mp4::CheckInBandParameterSets(reader, movie, track, entry).verdict) {
        case mp4::InBandVerdict::Consistent:
            return {};
        case mp4::InBandVerdict::Differs:
            return Tr("parameter sets change inside the stream: relabelling would break playback");
        case mp4::InBandVerdict::Unreadable:
            break;
    }
    return Tr(
        "a sample lies outside the file or its NAL units run past it, so the stream "
        "cannot be checked");
}

// The label `rule` gives an entry labelled `from` (nothing: the entry keeps its own), or why
// none can be given.
const Label* targetOf(const Mp4Rule& rule, const Label* from, const FourCC& codec,
                      std::string& problem) {
    switch (rule.kind) {
        case Mp4Rule::Kind::Off:
            problem = Tr("MP4/MOV relabelling is off");
            return nullptr;
        case Mp4Rule::Kind::AppleLabels:
            return from != nullptr ? &appleLabelOf(*from) : nullptr;
        case Mp4Rule::Kind::Chosen:
            break;
    }
    if (codec == rule.label) {
        return nullptr;
    }
    const Label* to = labelOf(rule.label);
    if (from == nullptr || to == nullptr || !sameCodec(*from, *to)) {
        // TRANSLATORS: "mp4v cannot become xvid: ...".
        problem = FormatText(Tr("%s cannot become %s: an MP4 relabel moves only between the "
                                "labels of one codec, and never changes or adds a box"),
                             {FourCCText(codec), FourCCText(rule.label)});
        return nullptr;
    }
    return to;
}

// The entry's label fields: its type (or original format) and the completeness bits of its
// parameter set arrays.
void addFields(const SampleEntry& entry, std::vector<ByteRange>& fields) {
    fields.push_back({entry.formatOffset, 4});
    if (entry.originalFormat && entry.originalFormatOffset >= 0) {
        fields.push_back({entry.originalFormatOffset, 4});
    }
    for (const ParameterSetArray& array : entry.arrays) {
        if (array.completenessOffset >= 0) {
            fields.push_back({array.completenessOffset, 1});
        }
    }
}

std::optional<Movie> readMovie(avi::ByteReader& reader, std::string& problem) {
    std::optional<Movie> movie = mp4::ReadMovie(reader, problem);
    return movie;
}

}  // namespace

std::optional<std::vector<ByteRange>> Mp4Format::labelFields(avi::ByteReader& reader,
                                                             std::string& problem) const {
    const std::optional<Movie> movie = readMovie(reader, problem);
    if (!movie) {
        return std::nullopt;
    }
    std::vector<ByteRange> fields;
    for (const VideoTrack& track : movie->videoTracks) {
        for (const SampleEntry& entry : track.entries) {
            addFields(entry, fields);
        }
    }
    return fields;
}

std::optional<LabelChange> Mp4Format::plan(avi::ByteReader& reader, const PatchPlan& plan,
                                           const std::string& path, PatchReporter& reporter,
                                           PatchResult& result) const {
    result.container = Container::Mp4;
    std::string problem;
    const std::optional<Movie> movie = readMovie(reader, problem);
    if (!movie) {
        result.outcome = PatchOutcome::UnexpectedHeader;
        result.headerProblem = problem;
        reporter.warning(std::string(patch_text::kUnexpectedMovie), path, problem);
        return std::nullopt;
    }
    for (const VideoTrack& track : movie->videoTracks) {
        for (const SampleEntry& entry : track.entries) {
            addFields(entry, result.fields);
        }
    }
    // The entry a refusal or a change is told by.
    const auto tell = [&](const SampleEntry& entry) {
        const Label* label = labelOf(entry.codec());
        result.family = label != nullptr ? label->family : CodecFamily::Unrecognised;
        result.oldHandler = entry.codec();
    };
    const auto refuse = [&](const std::string& reason) -> std::optional<LabelChange> {
        result.outcome = PatchOutcome::Refused;
        result.headerProblem = reason;
        reporter.warning(std::string(patch_text::kRelabelRefused), path, reason);
        return std::nullopt;
    };

    // Every entry is worked out before anything is planned: a file is relabelled whole or
    // not at all.
    std::vector<EntryChange> changes;
    const SampleEntry* first = nullptr;
    // A chosen label goes into the entries of its codec; a file with none of them is refused
    // with the first entry's reason.
    bool anyTakesLabel = false;
    std::string mismatch;
    for (const VideoTrack& track : movie->videoTracks) {
        for (const SampleEntry& entry : track.entries) {
            first = first != nullptr ? first : &entry;
            const FourCC codec = entry.codec();
            const Label* from = labelOf(codec);
            problem.clear();
            const Label* to = targetOf(plan.mp4(), from, codec, problem);
            if (plan.mp4().kind == Mp4Rule::Kind::Off) {
                tell(entry);
                return refuse(problem);
            }
            if (!problem.empty()) {
                mismatch = mismatch.empty() ? problem : mismatch;
                continue;
            }
            anyTakesLabel = true;
            if (to == nullptr || to == from) {
                continue;
            }
            problem = relabelProblem(reader, *movie, track, entry, *to);
            if (!problem.empty()) {
                tell(entry);
                return refuse(problem);
            }
            EntryChange& change = changes.emplace_back();
            change.entry = &entry;
            change.from = from;
            change.to = to;
            change.labelOffset = entry.originalFormat && entry.originalFormatOffset >= 0
                                     ? entry.originalFormatOffset
                                     : entry.formatOffset;
            // 14496-15 clause 8.3.3.1: with "hvc1" the array_completeness of the parameter set
            // arrays is 1, mandatorily; with "hev1" it defaults to 0. (A remux that only
            // changes the tag leaves it 0.) The other arrays keep theirs.
            if (to->family == CodecFamily::Hevc) {
                for (const ParameterSetArray& array : entry.arrays) {
                    if (array.completenessOffset >= 0 && isHevcParameterSet(array.nalType)) {
                        change.completeness.push_back(array.completenessOffset);
                    }
                }
            }
        }
    }
    if (first == nullptr) {
        return refuse(Tr("the video track has no sample entry"));
    }
    if (!anyTakesLabel) {
        tell(*first);
        return refuse(mismatch);
    }
    if (changes.size() > kMaxRelabelledSampleEntries) {
        return refuse(FormatText(Tr("more than %d video sample entries to relabel"),
                                 {std::to_string(kMaxRelabelledSampleEntries)}));
    }
    const SampleEntry& told = changes.empty() ? *first : *changes.front().entry;
    tell(told);
    result.newHandler = changes.empty() ? told.codec() : changes.front().to->code;

    LabelChange change;
    for (const EntryChange& entry : changes) {
        change.fields.push_back({entry.labelOffset, 4});
        for (std::int64_t offset : entry.completeness) {
            change.fields.push_back({offset, 1});
        }
    }
    for (const ByteRange& range : SpansOf(change.fields)) {
        SpanChange& span = change.spans.emplace_back();
        span.offset = range.offset;
        span.before.resize(static_cast<std::size_t>(range.size));
        if (reader.readAt(range.offset, span.before.data(), span.before.size()) !=
            span.before.size()) {
            throw FileError(FileError::kReadPastEnd, path);
        }
        span.after = span.before;
        for (const EntryChange& entry : changes) {
            const auto inSpan = [&](std::int64_t offset, std::int64_t size) {
                return offset >= range.offset && offset + size <= range.end();
            };
            if (inSpan(entry.labelOffset, 4)) {
                std::memcpy(span.after.data() + (entry.labelOffset - range.offset),
                            entry.to->code.data(), 4);
            }
            for (std::int64_t offset : entry.completeness) {
                if (inSpan(offset, 1)) {
                    std::uint8_t& byte =
                        span.after[static_cast<std::size_t>(offset - range.offset)];
                    byte = entry.to->outOfBand ? byte | 0x80U : byte & 0x7FU;
                }
            }
        }
    }
    result.outcome = change.changes() ? PatchOutcome::Patched : PatchOutcome::Unchanged;
    return change;
}

std::optional<ShownLabels> Mp4Format::shownLabels(avi::ByteReader& reader) const {
    std::string problem;
    const std::optional<Movie> movie = readMovie(reader, problem);
    if (!movie) {
        return std::nullopt;
    }
    std::optional<ShownLabels> shown;
    for (const VideoTrack& track : movie->videoTracks) {
        for (const SampleEntry& entry : track.entries) {
            const Label* label = labelOf(entry.codec());
            if (!shown || (shown->family == CodecFamily::Unrecognised && label != nullptr)) {
                shown = ShownLabels{Container::Mp4,
                                    label != nullptr ? label->family : CodecFamily::Unrecognised,
                                    entry.codec(), std::nullopt};
            }
        }
    }
    return shown;
}

void Mp4Format::inspect(avi::ByteReader& reader, const PatchPlan&, const std::string&,
                        FileInspection& inspection) const {
    inspection.container = Container::Mp4;
    const std::optional<Movie> movie = readMovie(reader, inspection.headerProblem);
    if (!movie) {
        return;
    }
    for (const VideoTrack& track : movie->videoTracks) {
        for (const SampleEntry& entry : track.entries) {
            SampleEntryInspection& listed = inspection.entries.emplace_back();
            listed.trackId = track.trackId;
            listed.format = entry.format;
            listed.originalFormat = entry.originalFormat;
            const Label* label = labelOf(entry.codec());
            if (label == nullptr) {
                continue;
            }
            listed.family = label->family;
            const Label& apple = appleLabelOf(*label);
            listed.appleLabel = apple.code;
            listed.appleProblem = relabelProblem(reader, *movie, track, entry, apple);
        }
    }
}

}  // namespace kelmo
