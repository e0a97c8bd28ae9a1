#pragma once

// Synthetic ISO base media files (ISO/IEC 14496-12) for the tests and the fuzz seeds: boxes,
// sample entries with their HEVC and AVC configuration records, the sample tables, whole
// movies whose tables place their samples in "mdat", and fragmented movies. Every size a box
// carries is the length of what follows it, and every table matches the samples, so a file
// built here is well formed unless a test breaks it on purpose afterwards (putBE32).
// Standard library only: the fuzz build has neither Qt nor GoogleTest.
//
//   Bytes file = fixtures::mp4::smallHevcMovie({.inBand = true});
//   Bytes two = fixtures::mp4::movie({.tracks = {hevcTrack({}, 1), hevcTrack({}, 2)}});

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

namespace mp4 {

// Big-endian fields in file order.
class BoxFields {
public:
    BoxFields& u8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    BoxFields& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(v & 0xff); }
    BoxFields& u24(std::uint32_t v) {
        return u8(static_cast<std::uint8_t>(v >> 16)).u16(static_cast<std::uint16_t>(v));
    }
    BoxFields& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v));
    }
    BoxFields& u64(std::uint64_t v) {
        return u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v));
    }
    BoxFields& fourcc(std::string_view code) {
        for (std::size_t i = 0; i < 4; ++i) {
            u8(i < code.size() ? static_cast<std::uint8_t>(code[i]) : 0);
        }
        return *this;
    }
    BoxFields& fill(std::size_t count, std::uint8_t value = 0) {
        bytes_.insert(bytes_.end(), count, value);
        return *this;
    }
    BoxFields& append(const Bytes& data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

inline void putBE32(Bytes& b, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[offset + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

inline std::uint32_t be32At(const Bytes& b, std::size_t offset) {
    return static_cast<std::uint32_t>(b[offset]) << 24 |
           static_cast<std::uint32_t>(b[offset + 1]) << 16 |
           static_cast<std::uint32_t>(b[offset + 2]) << 8 | b[offset + 3];
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline Bytes join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A box with a 32-bit size.
inline Bytes box(std::string_view type, const Bytes& payload) {
    return BoxFields()
        .u32(static_cast<std::uint32_t>(8 + payload.size()))
        .fourcc(type)
        .append(payload)
        .take();
}

inline Bytes box(std::string_view type, std::initializer_list<Bytes> children) {
    return box(type, join(children));
}

// A box with size 1 and a 64-bit largesize.
inline Bytes largeBox(std::string_view type, const Bytes& payload) {
    return BoxFields().u32(1).fourcc(type).u64(16 + payload.size()).append(payload).take();
}

// A box with size 0: it runs to the end of the file.
inline Bytes openBox(std::string_view type, const Bytes& payload) {
    return BoxFields().u32(0).fourcc(type).append(payload).take();
}

inline Bytes fullBox(std::string_view type, std::uint8_t version, std::uint32_t flags,
                     const Bytes& payload) {
    return box(type, BoxFields().u8(version).u24(flags).append(payload).take());
}

inline Bytes ftyp(std::string_view major = "isom") {
    return box("ftyp", BoxFields().fourcc(major).u32(0x200).fourcc(major).fourcc("mp41").take());
}

// NAL units: the HEVC header is 2 bytes (type in bits 1-6 of the first), the AVC one 1 byte
// (nal_ref_idc 3, type in the low 5 bits).
inline Bytes hevcNal(std::uint8_t type, const Bytes& payload) {
    return join({Bytes{static_cast<std::uint8_t>(type << 1), 0x01}, payload});
}

inline Bytes avcNal(std::uint8_t type, const Bytes& payload) {
    return join({Bytes{static_cast<std::uint8_t>(0x60 | type)}, payload});
}

// A sample: each unit after its length in `lengthSize` bytes.
inline Bytes lengthPrefixed(const std::vector<Bytes>& units, int lengthSize = 4) {
    BoxFields out;
    for (const Bytes& unit : units) {
        for (int i = lengthSize - 1; i >= 0; --i) {
            out.u8(static_cast<std::uint8_t>(unit.size() >> (8 * i)));
        }
        out.append(unit);
    }
    return out.take();
}

struct NalArray {
    std::uint8_t type = 0;
    std::vector<Bytes> units;
    bool complete = true;
};

// HEVCDecoderConfigurationRecord: 22 bytes of fixed fields (Main profile, level 3.1), then
// the arrays.
inline Bytes hvcC(const std::vector<NalArray>& arrays, int lengthSize = 4) {
    BoxFields f;
    f.u8(1).u8(0x01).u32(0x60000000).fill(6).u8(93).u16(0xf000).u8(0xfc).u8(0xfd);
    f.u8(0xf8).u8(0xf8).u16(0).u8(static_cast<std::uint8_t>(0x0c | (lengthSize - 1)));
    f.u8(static_cast<std::uint8_t>(arrays.size()));
    for (const NalArray& array : arrays) {
        f.u8(static_cast<std::uint8_t>((array.complete ? 0x80 : 0) | array.type));
        f.u16(static_cast<std::uint16_t>(array.units.size()));
        for (const Bytes& unit : array.units) {
            f.u16(static_cast<std::uint16_t>(unit.size())).append(unit);
        }
    }
    return box("hvcC", f.take());
}

// AVCDecoderConfigurationRecord; `extension` adds the High profiles' trailing fields with
// these SPS extensions.
inline Bytes avcC(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, int lengthSize = 4,
                  std::uint8_t profile = 66, const std::vector<Bytes>* extension = nullptr) {
    BoxFields f;
    f.u8(1).u8(profile).u8(0).u8(30).u8(static_cast<std::uint8_t>(0xfc | (lengthSize - 1)));
    f.u8(static_cast<std::uint8_t>(0xe0 | sps.size()));
    for (const Bytes& unit : sps) {
        f.u16(static_cast<std::uint16_t>(unit.size())).append(unit);
    }
    f.u8(static_cast<std::uint8_t>(pps.size()));
    for (const Bytes& unit : pps) {
        f.u16(static_cast<std::uint16_t>(unit.size())).append(unit);
    }
    if (extension != nullptr) {
        f.u8(0xfd).u8(0xf8).u8(0xf8).u8(static_cast<std::uint8_t>(extension->size()));
        for (const Bytes& unit : *extension) {
            f.u16(static_cast<std::uint16_t>(unit.size())).append(unit);
        }
    }
    return box("avcC", f.take());
}

// A VisualSampleEntry of `format` with its 78 bytes of fields, then `children`.
inline Bytes visualEntry(std::string_view format, const std::vector<Bytes>& children,
                         std::uint16_t width = 64, std::uint16_t height = 64) {
    BoxFields f;
    f.fill(6).u16(1).fill(16).u16(width).u16(height).u32(0x00480000).u32(0x00480000);
    f.u32(0).u16(1).fill(32).u16(24).u16(0xffff);
    return box(format, f.append(join(children)).take());
}

// "sinf" of an encrypted entry: the original format and a "cenc" scheme.
inline Bytes sinf(std::string_view originalFormat) {
    return box("sinf", {box("frma", BoxFields().fourcc(originalFormat).take()),
                        fullBox("schm", 0, 0, BoxFields().fourcc("cenc").u32(0x10000).take())});
}

inline Bytes stsd(const std::vector<Bytes>& entries) {
    return fullBox(
        "stsd", 0, 0,
        BoxFields().u32(static_cast<std::uint32_t>(entries.size())).append(join(entries)).take());
}

inline Bytes u32Table(std::string_view type, const std::vector<std::uint32_t>& values) {
    BoxFields f;
    f.u32(static_cast<std::uint32_t>(values.size()));
    for (std::uint32_t v : values) {
        f.u32(v);
    }
    return fullBox(type, 0, 0, f.take());
}

// The parameter sets of a small HEVC stream, as bytes that only look the part: `variant`
// changes one byte of the SPS, so that an in-band SPS can differ from the record's.
struct HevcParameterSets {
    Bytes vps, sps, pps;
    std::vector<NalArray> arrays() const { return {{32, {vps}}, {33, {sps}}, {34, {pps}}}; }
};

inline HevcParameterSets hevcParameterSets(std::uint8_t variant = 0) {
    return {hevcNal(32, {0x0c, 0x01, 0xff, 0xff, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00}),
            hevcNal(33, {0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, variant, 0x5d, 0xa0}),
            hevcNal(34, {0xc1, 0x72, 0xb4, 0x62, 0x40})};
}

// A track of a movie: its entries, its samples (each already length-prefixed), which are
// sync samples and which entry describes each chunk.
struct Track {
    std::uint32_t id = 1;
    std::string handler = "vide";
    std::vector<Bytes> entries;
    std::vector<Bytes> samples;
    std::vector<std::uint32_t> sync;  // 1-based; empty: no "stss" (every sample is sync)
    std::uint32_t samplesPerChunk = 2;
    std::vector<std::uint32_t> chunkEntries;  // 1-based entry of each chunk; empty: all 1
    bool co64 = false;
    int sizeBits = 32;  // 32: "stsz"; 8 or 16: "stz2"
};

struct MovieLayout {
    std::vector<Track> tracks;
    bool moovFirst = true;       // "moov" before "mdat", as -movflags +faststart
    bool largeMdat = false;      // "mdat" with a 64-bit size
    std::string brand = "isom";  // empty: no "ftyp" (an old QuickTime file)
};

namespace detail {

inline Bytes sampleSizes(const Track& t) {
    if (t.sizeBits == 32) {
        BoxFields f;
        f.u32(0).u32(static_cast<std::uint32_t>(t.samples.size()));
        for (const Bytes& s : t.samples) {
            f.u32(static_cast<std::uint32_t>(s.size()));
        }
        return fullBox("stsz", 0, 0, f.take());
    }
    BoxFields f;
    f.u24(0).u8(static_cast<std::uint8_t>(t.sizeBits));
    f.u32(static_cast<std::uint32_t>(t.samples.size()));
    for (const Bytes& s : t.samples) {
        t.sizeBits == 16 ? f.u16(static_cast<std::uint16_t>(s.size()))
                         : f.u8(static_cast<std::uint8_t>(s.size()));
    }
    return fullBox("stz2", 0, 0, f.take());
}

inline std::size_t chunkCount(const Track& t) {
    return (t.samples.size() + t.samplesPerChunk - 1) / t.samplesPerChunk;
}

// The "stsc" runs: a new one where the samples per chunk (the last chunk may hold fewer) or
// the entry change.
inline Bytes chunkRuns(const Track& t) {
    BoxFields runs;
    std::uint32_t count = 0;
    std::uint32_t lastSamples = 0, lastEntry = 0;
    for (std::size_t c = 0; c < chunkCount(t); ++c) {
        const auto samples = static_cast<std::uint32_t>(
            std::min<std::size_t>(t.samplesPerChunk, t.samples.size() - c * t.samplesPerChunk));
        const std::uint32_t entry = c < t.chunkEntries.size() ? t.chunkEntries[c] : 1;
        if (samples != lastSamples || entry != lastEntry) {
            runs.u32(static_cast<std::uint32_t>(c + 1)).u32(samples).u32(entry);
            ++count;
            lastSamples = samples;
            lastEntry = entry;
        }
    }
    return fullBox("stsc", 0, 0, BoxFields().u32(count).append(runs.take()).take());
}

inline Bytes chunkOffsets(const Track& t, std::uint64_t dataStart) {
    BoxFields f;
    f.u32(static_cast<std::uint32_t>(chunkCount(t)));
    std::uint64_t at = dataStart;
    for (std::size_t i = 0; i < t.samples.size(); ++i) {
        if (i % t.samplesPerChunk == 0) {
            t.co64 ? f.u64(at) : f.u32(static_cast<std::uint32_t>(at));
        }
        at += t.samples[i].size();
    }
    return fullBox(t.co64 ? "co64" : "stco", 0, 0, f.take());
}

inline Bytes trak(const Track& t, const Bytes& tables) {
    const Bytes tkhd =
        fullBox("tkhd", 0, 3,
                BoxFields().u32(0).u32(0).u32(t.id).fill(68).u32(64 << 16).u32(64 << 16).take());
    const Bytes mdhd =
        fullBox("mdhd", 0, 0, BoxFields().u32(0).u32(0).u32(1000).u32(0).u32(0x55c40000).take());
    const Bytes hdlr =
        fullBox("hdlr", 0, 0, BoxFields().u32(0).fourcc(t.handler).fill(12).u8(0).take());
    return box(
        "trak",
        {tkhd, box("mdia", {mdhd, hdlr, box("minf", {box("stbl", {stsd(t.entries), tables})})})});
}

}  // namespace detail

// A movie whose tracks' samples lie in one "mdat", track after track, each track's chunks of
// `samplesPerChunk` samples.
inline Bytes movie(const MovieLayout& layout) {
    const Bytes head = layout.brand.empty() ? Bytes{} : ftyp(layout.brand);
    Bytes data;
    for (const Track& t : layout.tracks) {
        for (const Bytes& s : t.samples) {
            data.insert(data.end(), s.begin(), s.end());
        }
    }
    auto moovAt = [&](std::uint64_t dataStart) {
        std::vector<Bytes> traks;
        for (const Track& t : layout.tracks) {
            Bytes tables =
                join({t.sync.empty() ? Bytes{} : u32Table("stss", t.sync), detail::sampleSizes(t),
                      detail::chunkRuns(t), detail::chunkOffsets(t, dataStart)});
            traks.push_back(detail::trak(t, tables));
            dataStart += join(t.samples).size();
        }
        const Bytes mvhd = fullBox("mvhd", 0, 0, BoxFields().fill(96).take());
        return box("moov", join({mvhd, join(traks)}));
    };
    const std::size_t mdatHeader = layout.largeMdat ? 16 : 8;
    const std::size_t moovSize = moovAt(0).size();  // the offsets do not change its size
    const std::uint64_t dataStart = head.size() + (layout.moovFirst ? moovSize : 0) + mdatHeader;
    const Bytes moov = moovAt(dataStart);
    const Bytes mdat = layout.largeMdat ? largeBox("mdat", data) : box("mdat", data);
    return layout.moovFirst ? join({head, moov, mdat}) : join({head, mdat, moov});
}

// A fragmented movie of one track: "moov" with "mvex" and empty tables, then a "moof" and an
// "mdat" for each `samplesPerFragment` samples. Each "tfhd" says default-base-is-moof, or
// gives base_data_offset when `explicitBase`.
inline Bytes fragmentedMovie(const Track& track, std::size_t samplesPerFragment,
                             bool explicitBase = false) {
    Track empty = track;
    empty.samples.clear();
    empty.sync.clear();
    const Bytes tables = join(
        {detail::sampleSizes(empty), detail::chunkRuns(empty), detail::chunkOffsets(empty, 0)});
    const Bytes trex =
        fullBox("trex", 0, 0, BoxFields().u32(track.id).u32(1).u32(0).u32(0).u32(0).take());
    Bytes out =
        join({ftyp("iso6"), box("moov", {fullBox("mvhd", 0, 0, BoxFields().fill(96).take()),
                                         detail::trak(empty, tables), box("mvex", {trex})})});
    std::uint32_t sequence = 1;
    for (std::size_t first = 0; first < track.samples.size(); first += samplesPerFragment) {
        const std::size_t end = std::min(track.samples.size(), first + samplesPerFragment);
        const std::vector<Bytes> samples(track.samples.begin() + static_cast<std::ptrdiff_t>(first),
                                         track.samples.begin() + static_cast<std::ptrdiff_t>(end));
        auto moofWith = [&](std::uint64_t moofOffset, std::uint32_t dataOffset) {
            BoxFields tfhd;
            tfhd.u32(track.id);
            if (explicitBase) {
                tfhd.u64(moofOffset);
            }
            BoxFields trun;
            trun.u32(static_cast<std::uint32_t>(samples.size())).u32(dataOffset);
            for (const Bytes& s : samples) {
                trun.u32(static_cast<std::uint32_t>(s.size()));
            }
            return box(
                "moof",
                {fullBox("mfhd", 0, 0, BoxFields().u32(sequence).take()),
                 box("traf", {fullBox("tfhd", 0, explicitBase ? 0x000001 : 0x020000, tfhd.take()),
                              fullBox("trun", 0, 0x000201, trun.take())})});
        };
        const std::size_t moofSize = moofWith(0, 0).size();
        out = join({out, moofWith(out.size(), static_cast<std::uint32_t>(moofSize + 8)),
                    box("mdat", join(samples))});
        ++sequence;
    }
    return out;
}

// A small HEVC stream in the shape ffmpeg writes: 6 samples, sync samples 1 and 4, whose
// samples may carry the parameter sets in band (an SEI, then VPS, SPS and PPS) before the
// picture data.
struct HevcMovieOptions {
    std::string format = "hev1";
    bool inBand = true;
    bool inBandSpsDiffers = false;  // the in-band SPS of the last sync sample differs
    bool fragmented = false;        // one fragment per sync sample
    bool moovFirst = true;
};

inline Track hevcTrack(const HevcMovieOptions& options, std::uint32_t id = 1) {
    const HevcParameterSets sets = hevcParameterSets();
    Track t;
    t.id = id;
    t.entries = {visualEntry(options.format, {hvcC(sets.arrays())})};
    t.sync = {1, 4};
    for (std::uint32_t n = 1; n <= 6; ++n) {
        std::vector<Bytes> units;
        const bool sync = n == 1 || n == 4;
        if (sync && options.inBand) {
            const HevcParameterSets inBand =
                hevcParameterSets(options.inBandSpsDiffers && n == 4 ? 1 : 0);
            units = {hevcNal(39, {0x05, 0x02, 0xaa, 0x80}), inBand.vps, inBand.sps, inBand.pps};
        }
        units.push_back(hevcNal(sync ? 19 : 1, Bytes(24, static_cast<std::uint8_t>(n))));
        t.samples.push_back(lengthPrefixed(units));
    }
    return t;
}

inline Bytes smallHevcMovie(const HevcMovieOptions& options = {}) {
    const Track track = hevcTrack(options);
    if (options.fragmented) {
        return fragmentedMovie(track, 3);
    }
    return movie({.tracks = {track}, .moovFirst = options.moovFirst});
}

}  // namespace mp4
}  // namespace fixtures
