/*
 * Finds the file offsets and sizes of samples of one track that use one sample entry. For a track
 * with sample tables, syncSamples picks sync samples spread over the entry's sample ranges and
 * locate turns their numbers into spans; both rest on forEachRun, which converts chunk runs to
 * sample numbers. For a fragmented file, fragmentSamples walks the movie fragments instead and
 * takes at most one sample from each. Table entries are read from the file one at a time as
 * needed. Contradictory or unreadable data gives nullopt, while finding no fitting sample gives an
 * empty vector.
 */
#include "core/mp4/SampleLocator.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/mp4/BoxReader.h"

namespace kelmo::mp4 {
namespace {

// "stsc" runs read per pass: a track whose samples per chunk change often has many, yet a
// table past this is made to waste time; its later samples are not looked at.
constexpr std::uint32_t kMaxChunkRuns = 1u << 20;
// Spans of the entry's samples kept: a track alternates between its entries rarely.
constexpr std::size_t kMaxRanges = 1024;
// The sizes summed to find a sample inside its chunk; a sample further in is not looked at.
constexpr std::uint64_t kMaxSamplesBeforeInChunk = 1u << 16;

// TrackFragmentHeaderBox flags (ISO/IEC 14496-12 clause 8.8.7).
constexpr std::uint32_t kBaseDataOffsetPresent = 0x000001;
constexpr std::uint32_t kDescriptionIndexPresent = 0x000002;
// The duration itself is not used; the flag matters because the field, when present, pushes the
// default size 4 bytes further.
constexpr std::uint32_t kDefaultDurationPresent = 0x000008;
constexpr std::uint32_t kDefaultSizePresent = 0x000010;
// Makes the "moof" start the base of the data offsets, so a "traf" after the first can be placed
// without knowing where the one before it ended.
constexpr std::uint32_t kDefaultBaseIsMoof = 0x020000;
// TrackRunBox flags (clause 8.8.8).
constexpr std::uint32_t kDataOffsetPresent = 0x000001;
constexpr std::uint32_t kFirstSampleFlagsPresent = 0x000004;
constexpr std::uint32_t kSampleDurationPresent = 0x000100;
// Per-sample flags and composition offsets come after the size in a "trun" entry, so their flags
// do not affect where the first size lies.
constexpr std::uint32_t kSampleSizePresent = 0x000200;

// Compares by subtraction so that a huge offset or size cannot wrap around. With a file of 100
// bytes, offset 96 and size 8 fail because 8 is more than the 4 bytes left.
bool insideFile(std::uint64_t offset, std::uint64_t size, std::int64_t fileSize) {
    const auto end = static_cast<std::uint64_t>(fileSize);
    return offset <= end && size <= end - offset;
}

}  // namespace

// Reads big-endian entry `index` (0-based) of a table whose entries are `bytes` wide; `bytes` must
// not exceed the 8-byte buffer. A short read gives false and leaves `value` as it was.
bool SampleLocator::entryAt(std::int64_t first, std::uint64_t index, int bytes,
                            std::uint64_t& value) {
    std::array<std::uint8_t, 8> b{};
    const auto n = static_cast<std::size_t>(bytes);
    const std::int64_t at = first + static_cast<std::int64_t>(index) * bytes;
    if (reader_.readAt(at, b.data(), n) != n) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        value = value << 8 | b[i];
    }
    return true;
}

// Calls `visit(run)` for each run of "stsc" in order, with the samples it holds, until it
// returns false or the samples of "stsz" are all placed. False when the runs contradict the
// chunk table (ISO/IEC 14496-12 clause 8.7.4: first_chunk starts at 1 and grows).
template <typename Visit>
bool SampleLocator::forEachRun(Visit&& visit) {
    const SampleTable& table = track_.samples;
    const std::uint32_t runs = std::min(table.chunkRunCount, kMaxChunkRuns);
    // One past the last 1-based sample number, in 64 bits so that the largest 32-bit count does
    // not wrap to 0.
    const std::uint64_t samplesEnd = std::uint64_t{table.sampleCount} + 1;
    std::uint64_t sample = 1;
    ChunkRun run;
    // A run ends where the next one starts, so `run` stays one entry behind `next`, and an extra
    // turn with i == runs closes the last run at chunkCount + 1. An empty table visits nothing and
    // still gives true.
    for (std::uint32_t i = 0; i <= runs && sample < samplesEnd; ++i) {
        ChunkRun next;
        std::uint64_t nextFirstChunk = std::uint64_t{table.chunkCount} + 1;
        if (i < runs) {
            std::array<std::uint64_t, 3> fields{};
            for (std::size_t f = 0; f < fields.size(); ++f) {
                // An entry is three 4-byte fields, so field f of entry i is reached by shifting
                // the base 4 * f bytes and stepping 3 * i words: i = 2, f = 1 reads 28 bytes past
                // the table's first entry.
                if (!entryAt(table.chunksOffset + 4 * static_cast<std::int64_t>(f),
                             std::uint64_t{i} * 3, 4, fields[f])) {
                    return false;
                }
            }
            next.firstChunk = static_cast<std::uint32_t>(fields[0]);
            next.samplesPerChunk = static_cast<std::uint32_t>(fields[1]);
            next.descriptionIndex = static_cast<std::uint32_t>(fields[2]);
            // Growing first chunks keep the subtraction below from going negative, and the
            // chunkCount limit keeps later chunk lookups inside the chunk offset table.
            if ((i == 0 && next.firstChunk != 1) || (i > 0 && next.firstChunk <= run.firstChunk) ||
                next.firstChunk > table.chunkCount) {
                return false;
            }
            nextFirstChunk = next.firstChunk;
        } else if (table.chunkRunCount > runs) {
            return true;  // where the last run read ends is not known
        }
        if (i > 0) {
            run.firstSample = sample;
            // With runs (first chunk 1, 3 samples each) and (5, 2 each) and 6 chunks, the first
            // run holds samples 1 to 12 (endSample 13) and the second 13 to 16 (endSample 17). The
            // arithmetic is 64-bit, and the result is cut at the track's sample count.
            run.endSample = std::min(
                sample + (nextFirstChunk - run.firstChunk) * run.samplesPerChunk, samplesEnd);
            sample = run.endSample;
            // A visitor that stops the walk still yields true, so one that finds an error has to
            // record it itself, as locate does with `consistent`.
            if (!visit(run)) {
                return true;
            }
        }
        run = next;
    }
    return true;
}

// Collects the entry's samples as half-open ranges in ascending order, joining runs that touch.
// Reaching the range limit ends the collection without failing, so later samples are simply not
// considered.
bool SampleLocator::sampleRanges(std::vector<SampleRange>& ranges) {
    return forEachRun([&](const ChunkRun& run) {
        if (run.descriptionIndex != entry_.index || run.endSample == run.firstSample) {
            return true;
        }
        if (!ranges.empty() && ranges.back().end == run.firstSample) {
            ranges.back().end = run.endSample;
            return true;
        }
        if (ranges.size() == kMaxRanges) {
            return false;
        }
        ranges.push_back({run.firstSample, run.endSample});
        return true;
    });
}

// The index of the first "stss" entry naming `sample` or a later one: a binary search, as the
// entries grow (clause 8.6.2). Reads about 32 entries at most.
bool SampleLocator::syncIndexAtOrAfter(std::uint64_t sample, std::uint64_t& index) {
    // Keeps the answer within [low, high]; when no entry reaches `sample`, the result is
    // syncCount, one past the last entry.
    std::uint64_t low = 0, high = track_.samples.syncCount;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        std::uint64_t value = 0;
        if (!entryAt(track_.samples.syncOffset, middle, 4, value)) {
            return false;
        }
        if (value < sample) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    index = low;
    return true;
}

std::optional<std::vector<SampleSpan>> SampleLocator::syncSamples(int count) {
    const SampleTable& table = track_.samples;
    std::vector<SampleRange> ranges;
    if (table.chunksOffset < 0 || !sampleRanges(ranges)) {
        return std::nullopt;
    }
    // Without "stss" each sample is a sync sample, so a range's sync count is just its length.
    const bool allSync = table.syncOffset < 0;
    std::uint64_t total = 0;
    for (SampleRange& range : ranges) {
        if (allSync) {
            range.syncCount = range.end - range.first;
        } else {
            std::uint64_t end = 0;
            // An "stss" out of order can make a search land anywhere: such a table is not
            // read further.
            if (!syncIndexAtOrAfter(range.first, range.firstSync) ||
                !syncIndexAtOrAfter(range.end, end) || end < range.firstSync) {
                return std::nullopt;
            }
            // The two searches bracket the entries inside the range. For range 1 to 100 and sync
            // samples 1, 31, 61, 91, 121, they give 0 and 4, hence 4 sync samples.
            range.syncCount = end - range.firstSync;
        }
        total += range.syncCount;
    }
    const std::uint64_t wanted =
        std::min<std::uint64_t>({total, static_cast<std::uint64_t>(std::max(count, 0)),
                                 static_cast<std::uint64_t>(kMaxSamples)});
    std::vector<std::uint64_t> samples;
    for (std::uint64_t i = 0; i < wanted; ++i) {
        // Spreads the picks from the first to the last: 4 wanted of 10 gives ordinals 0, 3, 6 and
        // 9. A single pick is handled apart because wanted - 1 would be a zero divisor; with a
        // total of 0 the loop does not run.
        std::uint64_t ordinal = wanted == 1 ? 0 : i * (total - 1) / (wanted - 1);
        // The ordinal counts sync samples across all ranges, so each range passed over takes its
        // count off until the remainder falls inside one.
        for (const SampleRange& range : ranges) {
            if (ordinal >= range.syncCount) {
                ordinal -= range.syncCount;
                continue;
            }
            std::uint64_t sample = range.first + ordinal;
            if (!allSync && !entryAt(table.syncOffset, range.firstSync + ordinal, 4, sample)) {
                return std::nullopt;
            }
            samples.push_back(sample);
            break;
        }
    }
    // An "stss" out of order gives samples out of order, or of another entry: the pass
    // below takes them in order and leaves out those of other entries.
    std::sort(samples.begin(), samples.end());
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
    // After sorting, the two ends bound all the numbers. Sample 0 must be refused because locate
    // and sampleSize subtract from 1-based numbers and would wrap.
    if (!samples.empty() && (samples.front() == 0 || samples.back() > table.sampleCount)) {
        return std::nullopt;
    }
    std::vector<SampleSpan> spans;
    if (!locate(samples, spans)) {
        return std::nullopt;
    }
    return spans;
}

// `sample` is 1-based and must be at least 1. A negative sizesOffset means that one uniform size
// holds for all samples.
bool SampleLocator::sampleSize(std::uint64_t sample, std::uint64_t& size) {
    const SampleTable& table = track_.samples;
    if (table.sizesOffset < 0) {
        size = table.uniformSize;
        return true;
    }
    if (table.sizeBits != 4) {
        return entryAt(table.sizesOffset, sample - 1, table.sizeBits / 8, size);
    }
    // Two sizes a byte, the first in the high nibble (clause 8.7.3.3).
    if (!entryAt(table.sizesOffset, (sample - 1) / 2, 1, size)) {
        return false;
    }
    // Samples 5 and 6 share the byte at index 2: sample 5 takes the high nibble, sample 6 the low
    // one.
    size = (sample - 1) % 2 == 0 ? size >> 4 : size & 0x0f;
    return true;
}

// Expects `samples` ascending and within 1 to sampleCount, since `next` only moves forward while
// the runs are walked once. Samples of another entry, or too deep in their chunk, are skipped
// without failing, so `spans` can be shorter than `samples`.
bool SampleLocator::locate(const std::vector<std::uint64_t>& samples,
                           std::vector<SampleSpan>& spans) {
    const SampleTable& table = track_.samples;
    const std::int64_t fileSize = reader_.size();
    std::size_t next = 0;
    bool consistent = true;
    const bool walked = forEachRun([&](const ChunkRun& run) {
        for (; next < samples.size() && samples[next] < run.endSample; ++next) {
            const std::uint64_t sample = samples[next];
            if (run.descriptionIndex != entry_.index || run.samplesPerChunk == 0) {
                continue;
            }
            // In a run starting at chunk 5 and sample 13 with 2 samples per chunk, sample 16 is 3
            // into the run: chunk 5 + 3 / 2 = 6, with 1 sample before it in that chunk.
            const std::uint64_t intoRun = sample - run.firstSample;
            const std::uint64_t chunk = run.firstChunk + intoRun / run.samplesPerChunk;
            const std::uint64_t intoChunk = intoRun % run.samplesPerChunk;
            if (intoChunk > kMaxSamplesBeforeInChunk) {
                continue;
            }
            std::uint64_t offset = 0;
            if (!entryAt(table.chunkOffsetsOffset, chunk - 1, table.chunkOffsets64 ? 8 : 4,
                         offset)) {
                consistent = false;
                return false;
            }
            // A chunk's samples lie back to back, so the sizes of those before this one are added
            // to the chunk's offset. Checking each step against the file end also keeps the sum
            // from overflowing.
            for (std::uint64_t before = sample - intoChunk; before < sample; ++before) {
                std::uint64_t size = 0;
                if (!sampleSize(before, size) || !insideFile(offset, size, fileSize)) {
                    consistent = false;
                    return false;
                }
                offset += size;
            }
            std::uint64_t size = 0;
            if (!sampleSize(sample, size) || !insideFile(offset, size, fileSize)) {
                consistent = false;
                return false;
            }
            spans.push_back({static_cast<std::int64_t>(offset), static_cast<std::int64_t>(size)});
        }
        return next < samples.size();
    });
    // `walked` is also true when the visitor stopped on an error, so `consistent` must be checked
    // too.
    return walked && consistent;
}

std::optional<std::vector<SampleSpan>> SampleLocator::fragmentSamples(int count) {
    const std::size_t wanted = static_cast<std::size_t>(std::clamp(count, 0, kMaxSamples));
    std::vector<SampleSpan> spans;
    BoxReader boxes(reader_);
    bool consistent = true;
    // The first "trun" of the track's "traf" in one "moof": where its first sample lies.
    auto readFragment = [&](const Box& moof) {
        bool firstTraf = true;
        return boxes.forEachChild(moof.payload(), moof.end(), [&](const Box& traf) {
            if (traf.type != BoxType("traf")) {
                return true;
            }
            // Cleared for the first "traf" of any track, before the early returns below, because
            // the implicit start of a later one depends on its predecessor whichever track that
            // belongs to.
            const bool first = std::exchange(firstTraf, false);
            std::optional<Box> tfhd, trun;
            if (!boxes.forEachChild(traf.payload(), traf.end(), [&](const Box& box) {
                    if (box.type == BoxType("tfhd") && !tfhd) {
                        tfhd = box;
                    } else if (box.type == BoxType("trun") && !trun) {
                        trun = box;
                    }
                    return true;
                })) {
                return false;
            }
            if (!tfhd || !trun) {
                return true;
            }
            // version/flags, track_ID, then the optional fields in the order of the flags.
            std::array<std::uint8_t, 32> header{};
            const std::size_t headerSize = static_cast<std::size_t>(
                std::min<std::int64_t>(tfhd->payloadSize(), header.size()));
            if (!boxes.read(tfhd->payload(), tfhd->end(), header.data(), headerSize) ||
                headerSize < 8) {
                return boxes.fail(problems::kBoxTooShort);
            }
            const std::uint32_t flags = ReadBigEndian32(header.data()) & 0xffffff;
            if (ReadBigEndian32(header.data() + 4) != track_.trackId) {
                return true;
            }
            std::size_t at = 8;
            // Leaves `value` at its default when the flag is clear, else reads the field and moves
            // `at` past it. The calls must follow the file's field order: flags 0x000012 put the
            // description index at byte 8 and the default size at byte 12.
            auto field = [&](std::uint32_t flag, std::size_t width, std::uint64_t& value) {
                if ((flags & flag) == 0) {
                    return true;
                }
                if (headerSize - at < width) {
                    return false;
                }
                value = width == 8 ? ReadBigEndian64(header.data() + at)
                                   : ReadBigEndian32(header.data() + at);
                at += width;
                return true;
            };
            // These are the values used when "tfhd" has no such field: the start of the "moof" and
            // the track's "trex" defaults.
            std::uint64_t base = static_cast<std::uint64_t>(moof.offset);
            std::uint64_t descriptionIndex = track_.fragmentDescriptionIndex;
            std::uint64_t duration = 0;
            std::uint64_t size = track_.fragmentSampleSize;
            if (!field(kBaseDataOffsetPresent, 8, base) ||
                !field(kDescriptionIndexPresent, 4, descriptionIndex) ||
                !field(kDefaultDurationPresent, 4, duration) ||
                !field(kDefaultSizePresent, 4, size)) {
                return boxes.fail(problems::kBoxTooShort);
            }
            // Without either flag a later "traf" starts where the one before it ended; only
            // the first one's start is known without summing the samples before.
            if (!first && (flags & (kBaseDataOffsetPresent | kDefaultBaseIsMoof)) == 0) {
                return true;
            }
            if (descriptionIndex != entry_.index) {
                return true;
            }
            // version/flags, sample_count, data_offset, first_sample_flags, then per sample
            // duration and size.
            std::array<std::uint8_t, 24> run{};
            const std::size_t runSize =
                static_cast<std::size_t>(std::min<std::int64_t>(trun->payloadSize(), run.size()));
            if (!boxes.read(trun->payload(), trun->end(), run.data(), runSize) || runSize < 8) {
                return boxes.fail(problems::kBoxTooShort);
            }
            const std::uint32_t runFlags = ReadBigEndian32(run.data()) & 0xffffff;
            if (ReadBigEndian32(run.data() + 4) == 0) {
                return true;
            }
            std::size_t runAt = 8;
            std::uint64_t offset = base;
            if ((runFlags & kDataOffsetPresent) != 0) {
                if (runSize - runAt < 4) {
                    return boxes.fail(problems::kBoxTooShort);
                }
                const auto dataOffset =
                    static_cast<std::int32_t>(ReadBigEndian32(run.data() + runAt));
                // The data offset is signed and is sign-extended before the unsigned addition, so
                // base 1000 with -8 gives 992. A result below zero wraps to a huge offset, which
                // insideFile then refuses.
                offset += static_cast<std::uint64_t>(static_cast<std::int64_t>(dataOffset));
                runAt += 4;
            }
            runAt += (runFlags & kFirstSampleFlagsPresent) != 0 ? 4 : 0;
            runAt += (runFlags & kSampleDurationPresent) != 0 ? 4 : 0;
            if ((runFlags & kSampleSizePresent) != 0) {
                // `runAt` was advanced without a bounds check, so it is compared first; otherwise
                // the subtraction could wrap and let a read past the buffer through. With flags
                // 0x000305 the size lies at byte 20.
                if (runSize < runAt || runSize - runAt < 4) {
                    return boxes.fail(problems::kBoxTooShort);
                }
                // The sample's own size takes precedence over the default from "tfhd", which in
                // turn replaced the one from "trex".
                size = ReadBigEndian32(run.data() + runAt);
            }
            if (!insideFile(offset, size, boxes.fileSize())) {
                consistent = false;
                return false;
            }
            spans.push_back({static_cast<std::int64_t>(offset), static_cast<std::int64_t>(size)});
            return false;  // one sample per fragment
        });
    };
    boxes.forEachChild(0, boxes.fileSize(), [&](const Box& box) {
        if (spans.size() == wanted) {
            return false;
        }
        if (box.type == BoxType("moof")) {
            // The return value is not used: errors are seen through `consistent` and
            // boxes.failed(), and a fragment that adds no span just leads on to the next box.
            readFragment(box);
        }
        return consistent && !boxes.failed();
    });
    if (!consistent || boxes.failed()) {
        return std::nullopt;
    }
    return spans;
}

}  // namespace kelmo::mp4
