#include "core/mp4/SampleEntries.h"

#include <algorithm>
#include <array>

#include "core/i18n/Translation.h"
#include "core/mp4/BoxReader.h"

namespace kelmo::mp4 {
namespace {

// Fixed bounds, so that no count or size read from the file decides what is allocated or how
// long the walk runs. Real files stay far below them.
constexpr int kMaxTracks = 64;
constexpr std::uint32_t kMaxEntries = 16;
constexpr std::int64_t kMaxRecordSize = 64 * 1024;

// A full box starts with version(8) and flags(24) (ISO/IEC 14496-12 clause 4.2).
constexpr std::int64_t kFullBoxHeader = 4;

// VisualSampleEntry (ISO/IEC 14496-12 clause 12.1.3; the QuickTime video sample description
// has the same 78 bytes, its version and revision in pre_defined and reserved): reserved(6)
// data_reference_index(2) pre_defined(2) reserved(2) pre_defined(12) width(2) height(2)
// horizresolution(4) vertresolution(4) reserved(4) frame_count(2) compressorname(32)
// depth(2) pre_defined(2), then child boxes.
constexpr std::int64_t kVisualEntrySize = 78;
constexpr std::int64_t kDepthInEntry = 74;
constexpr std::int64_t kColourTableIdInEntry = 76;
// A QuickTime colour table: ctSeed(4) ctFlags(2) ctSize(2), then ctSize + 1 entries of
// value, red, green and blue (2 bytes each).
constexpr std::int64_t kColourTableHeader = 8;
constexpr std::int64_t kColourTableEntry = 8;

// HEVCDecoderConfigurationRecord (ISO/IEC 14496-15 clause 8.3.3.1): 22 bytes of fixed
// fields, lengthSizeMinusOne in the low 2 bits of the last, then numOfArrays.
constexpr std::size_t kHevcFixedSize = 22;
// AVCDecoderConfigurationRecord (ISO/IEC 14496-15 clause 5.3.3.1): configurationVersion,
// AVCProfileIndication, profile_compatibility, AVCLevelIndication, lengthSizeMinusOne (low 2
// bits), numOfSequenceParameterSets (low 5 bits).
constexpr std::size_t kAvcFixedSize = 6;

constexpr std::uint8_t kAvcSps = 7;
constexpr std::uint8_t kAvcPps = 8;
constexpr std::uint8_t kAvcSpsExtension = 13;

const char* const kNoMovie = N_("the file holds no movie box");
const char* const kTwoMovies = N_("the file holds two movie boxes");
const char* const kTooManyTracks = N_("the movie holds more than 64 tracks");
const char* const kNoVideoTrack = N_("the movie holds no video track");
const char* const kTwice = N_("a box that may appear once in its parent appears twice");
const char* const kNoTrackHeader = N_("a video track has no track header");
const char* const kNoSampleDescriptions = N_("a video track has no sample description box");
const char* const kNoSampleTables = N_("a video track lacks the tables that place its samples");
const char* const kTableTooShort = N_("a sample table holds fewer entries than it says");
const char* const kSizeFieldBits = N_("a compact sample size box gives an unknown field size");
const char* const kTooManyEntries = N_("the sample description box holds more than 16 entries");
const char* const kFewerEntries = N_("the sample description box holds fewer entries than it says");
const char* const kMoreEntries = N_("the sample description box holds more than its entries");
const char* const kEntryTooShort = N_("a video sample description is shorter than 78 bytes");
const char* const kColourTable = N_("a video sample description's colour table does not fit in it");
const char* const kRecordTooLarge = N_("a decoder configuration record is larger than 64 KiB");
const char* const kRecordTooShort =
    N_("a decoder configuration record is shorter than its arrays say");
const char* const kLengthSizeThree =
    N_("a decoder configuration record gives NAL unit lengths of 3 bytes");
const char* const kTwoRecords = N_("a sample description holds two decoder configuration records");
const char* const kNoOriginalFormat =
    N_("an encrypted sample description does not name its original format");
const char* const kTwoOriginalFormats =
    N_("an encrypted sample description names two original formats");

// Reads a configuration record from a buffer, every read checked against its end.
class RecordCursor {
public:
    RecordCursor(const std::vector<std::uint8_t>& bytes, std::size_t from)
        : bytes_(bytes), at_(from) {}

    std::size_t position() const { return at_; }
    std::size_t left() const { return bytes_.size() - at_; }
    bool byte(std::uint8_t& value) {
        if (left() < 1) {
            return false;
        }
        value = bytes_[at_++];
        return true;
    }
    bool u16(std::uint16_t& value) {
        if (left() < 2) {
            return false;
        }
        value = ReadBigEndian16(bytes_.data() + at_);
        at_ += 2;
        return true;
    }
    // A unit: its 16-bit length, then its bytes.
    bool unit(std::vector<std::uint8_t>& out) {
        std::uint16_t length = 0;
        if (!u16(length) || left() < length) {
            return false;
        }
        const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(at_);
        out.assign(first, first + length);
        at_ += length;
        return true;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_;
};

struct FragmentDefaults {
    std::uint32_t trackId = 0;
    std::uint32_t descriptionIndex = 1;
    std::uint32_t sampleSize = 0;
};

// One walk over one file. Each step returns false once the reader holds a problem.
class MovieWalk {
public:
    explicit MovieWalk(avi::ByteReader& reader) : boxes_(reader) {}

    std::optional<Movie> run(std::string& problem) {
        Movie movie;
        if (walk(movie)) {
            problem.clear();
            return movie;
        }
        problem = Tr(boxes_.problem());
        return std::nullopt;
    }

private:
    bool fail(const char* problem) { return boxes_.fail(problem); }

    bool walk(Movie& movie) {
        std::optional<Box> moov;
        const bool walked = boxes_.forEachChild(0, boxes_.fileSize(), [&](const Box& box) {
            if (box.type != BoxType("moov")) {
                return true;
            }
            if (moov) {
                return fail(kTwoMovies);
            }
            moov = box;
            return true;
        });
        if (!walked) {
            return false;
        }
        if (!moov) {
            return fail(kNoMovie);
        }
        movie.moovOffset = moov->offset;
        movie.moovSize = moov->size;
        if (!walkMovie(*moov, movie)) {
            return false;
        }
        return movie.videoTracks.empty() ? fail(kNoVideoTrack) : true;
    }

    // The tracks are walked once the whole "moov" is seen: whether the file is fragmented
    // ("mvex", which may follow them) decides whether their sample tables must place samples.
    bool walkMovie(const Box& moov, Movie& movie) {
        std::vector<Box> tracks;
        std::vector<FragmentDefaults> defaults;
        const bool walked = boxes_.forEachChild(moov.payload(), moov.end(), [&](const Box& box) {
            if (box.type == BoxType("trak")) {
                if (tracks.size() == kMaxTracks) {
                    return fail(kTooManyTracks);
                }
                tracks.push_back(box);
            } else if (box.type == BoxType("mvex")) {
                if (movie.fragmented) {
                    return fail(kTwice);
                }
                movie.fragmented = true;
                return readFragmentDefaults(box, defaults);
            }
            return true;
        });
        if (!walked) {
            return false;
        }
        for (const Box& trak : tracks) {
            std::optional<VideoTrack> track;
            if (!walkTrack(trak, movie.fragmented, track)) {
                return false;
            }
            if (!track) {
                continue;
            }
            for (const FragmentDefaults& d : defaults) {
                if (d.trackId == track->trackId) {
                    track->fragmentDescriptionIndex = d.descriptionIndex;
                    track->fragmentSampleSize = d.sampleSize;
                }
            }
            movie.videoTracks.push_back(std::move(*track));
        }
        return true;
    }

    // TrackExtendsBox (ISO/IEC 14496-12 clause 8.8.3): track_ID,
    // default_sample_description_index, default_sample_duration, default_sample_size.
    bool readFragmentDefaults(const Box& mvex, std::vector<FragmentDefaults>& defaults) {
        return boxes_.forEachChild(mvex.payload(), mvex.end(), [&](const Box& box) {
            if (box.type != BoxType("trex") || defaults.size() == kMaxTracks) {
                return true;
            }
            std::array<std::uint8_t, 20> fields{};
            if (!boxes_.read(box.payload(), box.end(), fields.data(), fields.size())) {
                return false;
            }
            defaults.push_back({ReadBigEndian32(fields.data() + 4),
                                ReadBigEndian32(fields.data() + 8),
                                ReadBigEndian32(fields.data() + 16)});
            return true;
        });
    }

    // Finds the box of `type` among the children of `parent`; refuses a second one.
    bool findOnce(const Box& parent, std::uint32_t type, std::optional<Box>& found) {
        return boxes_.forEachChild(parent.payload(), parent.end(), [&](const Box& box) {
            if (box.type != type) {
                return true;
            }
            if (found) {
                return fail(kTwice);
            }
            found = box;
            return true;
        });
    }

    // A track whose media handler is "vide" (ISO/IEC 14496-12 clause 8.4.3; a QuickTime
    // media handler holds component type "mhlr" and subtype "vide" at the same places).
    bool walkTrack(const Box& trak, bool fragmented, std::optional<VideoTrack>& track) {
        std::optional<Box> mdia;
        std::optional<Box> hdlr;
        if (!findOnce(trak, BoxType("mdia"), mdia)) {
            return false;
        }
        if (!mdia) {
            return true;
        }
        if (!findOnce(*mdia, BoxType("hdlr"), hdlr)) {
            return false;
        }
        std::uint32_t handler = 0;
        if (!hdlr || !boxes_.readU32(hdlr->payload() + 8, hdlr->end(), handler)) {
            return !boxes_.failed();
        }
        if (handler != BoxType("vide")) {
            return true;
        }
        track.emplace();
        std::optional<Box> tkhd;
        std::optional<Box> minf;
        std::optional<Box> stbl;
        if (!findOnce(trak, BoxType("tkhd"), tkhd) || !findOnce(*mdia, BoxType("minf"), minf)) {
            return false;
        }
        if (!tkhd) {
            return fail(kNoTrackHeader);
        }
        // TrackHeaderBox: after version and flags, creation_time and modification_time
        // (32 bits each in version 0, 64 bits in version 1), then track_ID.
        std::uint8_t version = 0;
        if (!boxes_.read(tkhd->payload(), tkhd->end(), &version, 1) ||
            !boxes_.readU32(tkhd->payload() + (version == 1 ? 20 : 12), tkhd->end(),
                            track->trackId)) {
            return false;
        }
        if (!minf || !findOnce(*minf, BoxType("stbl"), stbl)) {
            return minf ? false : fail(kNoSampleDescriptions);
        }
        if (!stbl) {
            return fail(kNoSampleDescriptions);
        }
        return walkSampleTable(*stbl, fragmented, *track);
    }

    bool walkSampleTable(const Box& stbl, bool fragmented, VideoTrack& track) {
        std::optional<Box> stsd, stss, sizes, stsc, chunks;
        const bool walked = boxes_.forEachChild(stbl.payload(), stbl.end(), [&](const Box& box) {
            std::optional<Box>* slot = nullptr;
            switch (box.type) {
                case BoxType("stsd"):
                    slot = &stsd;
                    break;
                case BoxType("stss"):
                    slot = &stss;
                    break;
                case BoxType("stsz"):
                case BoxType("stz2"):
                    slot = &sizes;
                    break;
                case BoxType("stsc"):
                    slot = &stsc;
                    break;
                case BoxType("stco"):
                case BoxType("co64"):
                    slot = &chunks;
                    break;
                default:
                    return true;
            }
            if (*slot) {
                return fail(kTwice);
            }
            *slot = box;
            return true;
        });
        if (!walked) {
            return false;
        }
        if (!stsd) {
            return fail(kNoSampleDescriptions);
        }
        if (!readSampleDescriptions(*stsd, track)) {
            return false;
        }
        // A fragmented file's samples are placed by its fragments; what "stbl" says of any
        // others is not needed.
        if (fragmented) {
            return true;
        }
        if (!sizes || !stsc || !chunks) {
            return fail(kNoSampleTables);
        }
        SampleTable& table = track.samples;
        if (stss && !readTable(*stss, 4, table.syncOffset, table.syncCount)) {
            return false;
        }
        if (!readSizes(*sizes, table)) {
            return false;
        }
        table.chunkOffsets64 = chunks->type == BoxType("co64");
        return readTable(*stsc, 12, table.chunksOffset, table.chunkRunCount) &&
               readTable(*chunks, table.chunkOffsets64 ? 8 : 4, table.chunkOffsetsOffset,
                         table.chunkCount);
    }

    // A table of entry_count entries of `entrySize` bytes after the full box header: where
    // its first entry lies, once all of them are found inside the box.
    bool readTable(const Box& box, std::int64_t entrySize, std::int64_t& first,
                   std::uint32_t& count) {
        if (!boxes_.readU32(box.payload() + kFullBoxHeader, box.end(), count)) {
            return false;
        }
        first = box.payload() + kFullBoxHeader + 4;
        if ((box.end() - first) / entrySize < count) {
            return fail(kTableTooShort);
        }
        return true;
    }

    // SampleSizeBox: sample_size, sample_count, then a size per sample when sample_size is 0.
    // CompactSampleSizeBox: reserved(24) field_size(8) sample_count, then sizes of 4, 8 or
    // 16 bits (ISO/IEC 14496-12 clause 8.7.3).
    bool readSizes(const Box& box, SampleTable& table) {
        std::array<std::uint8_t, 8> fields{};
        if (!boxes_.read(box.payload() + kFullBoxHeader, box.end(), fields.data(), fields.size())) {
            return false;
        }
        table.sampleCount = ReadBigEndian32(fields.data() + 4);
        const std::int64_t first = box.payload() + kFullBoxHeader + 8;
        const std::int64_t room = box.end() - first;
        if (box.type == BoxType("stsz")) {
            table.uniformSize = ReadBigEndian32(fields.data());
            if (table.uniformSize != 0) {
                return true;
            }
            table.sizesOffset = first;
            return room / 4 >= table.sampleCount ? true : fail(kTableTooShort);
        }
        table.sizeBits = fields[3];
        if (table.sizeBits != 4 && table.sizeBits != 8 && table.sizeBits != 16) {
            return fail(kSizeFieldBits);
        }
        table.sizesOffset = first;
        const std::int64_t bits = static_cast<std::int64_t>(table.sampleCount) * table.sizeBits;
        return (bits + 7) / 8 <= room ? true : fail(kTableTooShort);
    }

    // SampleDescriptionBox (ISO/IEC 14496-12 clause 8.5.2): entry_count, then the entries,
    // each a box, which fill it.
    bool readSampleDescriptions(const Box& stsd, VideoTrack& track) {
        std::uint32_t count = 0;
        if (!boxes_.readU32(stsd.payload() + kFullBoxHeader, stsd.end(), count)) {
            return false;
        }
        if (count > kMaxEntries) {
            return fail(kTooManyEntries);
        }
        std::int64_t at = stsd.payload() + kFullBoxHeader + 4;
        for (std::uint32_t index = 1; index <= count; ++index) {
            Box box;
            if (at >= stsd.end()) {
                return fail(kFewerEntries);
            }
            if (!boxes_.readBox(at, stsd.end(), box)) {
                return false;
            }
            SampleEntry entry;
            entry.index = index;
            if (!readEntry(box, entry)) {
                return false;
            }
            track.entries.push_back(std::move(entry));
            at = box.end();
        }
        if (at < stsd.end() && !boxes_.isPadding(at, stsd.end())) {
            return fail(kMoreEntries);
        }
        return true;
    }

    bool readEntry(const Box& box, SampleEntry& entry) {
        entry.formatOffset = box.offset + 4;
        if (!boxes_.read(entry.formatOffset, box.end(), entry.format.data(), 4)) {
            return false;
        }
        if (box.payloadSize() < kVisualEntrySize) {
            return fail(kEntryTooShort);
        }
        std::array<std::uint8_t, kVisualEntrySize> fields{};
        if (!boxes_.read(box.payload(), box.end(), fields.data(), fields.size())) {
            return false;
        }
        std::int64_t children = box.payload() + kVisualEntrySize;
        // QuickTime: a colour table id of 0 with a palette depth means the table follows
        // the description (QuickTime File Format, "Video sample description"); ISO files
        // always hold -1 there.
        const std::uint16_t depth = ReadBigEndian16(fields.data() + kDepthInEntry);
        const std::uint16_t colourTable = ReadBigEndian16(fields.data() + kColourTableIdInEntry);
        if (colourTable == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) {
            std::array<std::uint8_t, kColourTableHeader> header{};
            if (box.end() - children < kColourTableHeader ||
                !boxes_.read(children, box.end(), header.data(), header.size())) {
                return fail(kColourTable);
            }
            const std::int64_t entries = ReadBigEndian16(header.data() + 6) + 1;
            if ((box.end() - children - kColourTableHeader) / kColourTableEntry < entries) {
                return fail(kColourTable);
            }
            children += kColourTableHeader + entries * kColourTableEntry;
        }
        bool protectedEntry = false;
        const bool walked = boxes_.forEachChild(children, box.end(), [&](const Box& child) {
            switch (child.type) {
                case BoxType("hvcC"):
                case BoxType("avcC"):
                    if (entry.config != DecoderConfig::None) {
                        return fail(kTwoRecords);
                    }
                    return readRecord(child, entry);
                case BoxType("dvcC"):
                case BoxType("dvvC"):
                case BoxType("dvwC"):
                    entry.dolbyVisionConfig = true;
                    return true;
                case BoxType("sinf"):
                    protectedEntry = true;
                    return readProtection(child, entry);
                default:
                    return true;
            }
        });
        if (!walked) {
            return false;
        }
        if ((protectedEntry || entry.format == FourCCOf("encv")) && !entry.originalFormat) {
            return fail(kNoOriginalFormat);
        }
        return true;
    }

    // ProtectionSchemeInfoBox (ISO/IEC 14496-12 clause 8.12): its "frma" holds the format
    // the entry had before it was encrypted. Several "sinf" boxes (one per scheme) must
    // agree on it; the patcher relabels one place only.
    bool readProtection(const Box& sinf, SampleEntry& entry) {
        return boxes_.forEachChild(sinf.payload(), sinf.end(), [&](const Box& box) {
            if (box.type != BoxType("frma")) {
                return true;
            }
            if (entry.originalFormat) {
                return fail(kTwoOriginalFormats);
            }
            FourCC format{};
            if (!boxes_.read(box.payload(), box.end(), format.data(), format.size())) {
                return false;
            }
            entry.originalFormat = format;
            entry.originalFormatOffset = box.payload();
            return true;
        });
    }

    bool readRecord(const Box& box, SampleEntry& entry) {
        if (box.payloadSize() > kMaxRecordSize) {
            return fail(kRecordTooLarge);
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(box.payloadSize()));
        if (!boxes_.read(box.payload(), box.end(), bytes.data(), bytes.size())) {
            return false;
        }
        const bool hevc = box.type == BoxType("hvcC");
        const bool parsed =
            hevc ? parseHevcRecord(bytes, box.payload(), entry) : parseAvcRecord(bytes, entry);
        if (!parsed) {
            return fail(kRecordTooShort);
        }
        entry.config = hevc ? DecoderConfig::Hevc : DecoderConfig::Avc;
        if (entry.nalLengthSize == 3) {
            return fail(kLengthSizeThree);
        }
        return true;
    }

    // numOfArrays, then per array: array_completeness(1) reserved(1) NAL_unit_type(6),
    // numNalus(16), and each unit. Bytes after the last array are left alone.
    static bool parseHevcRecord(const std::vector<std::uint8_t>& bytes, std::int64_t offset,
                                SampleEntry& entry) {
        if (bytes.size() < kHevcFixedSize) {
            return false;
        }
        entry.nalLengthSize = (bytes[kHevcFixedSize - 1] & 0x03) + 1;
        RecordCursor cursor(bytes, kHevcFixedSize);
        std::uint8_t arrays = 0;
        if (!cursor.byte(arrays)) {
            return false;
        }
        for (int i = 0; i < arrays; ++i) {
            ParameterSetArray array;
            array.completenessOffset = offset + static_cast<std::int64_t>(cursor.position());
            std::uint8_t head = 0;
            std::uint16_t count = 0;
            if (!cursor.byte(head) || !cursor.u16(count)) {
                return false;
            }
            array.complete = (head & 0x80) != 0;
            array.nalType = head & 0x3f;
            array.units.resize(std::min<std::size_t>(count, cursor.left() / 2));
            if (array.units.size() < count) {
                return false;  // each unit needs at least its length
            }
            for (std::vector<std::uint8_t>& unit : array.units) {
                if (!cursor.unit(unit)) {
                    return false;
                }
            }
            entry.arrays.push_back(std::move(array));
        }
        return true;
    }

    static bool readUnits(RecordCursor& cursor, std::uint8_t nalType, int count,
                          ParameterSetArray& array) {
        array.nalType = nalType;
        array.units.resize(static_cast<std::size_t>(count));
        return std::all_of(array.units.begin(), array.units.end(),
                           [&](std::vector<std::uint8_t>& unit) { return cursor.unit(unit); });
    }

    // The sequence and picture parameter sets; for the High profiles (100, 110, 122, 144)
    // chroma_format, the bit depths and the SPS extensions may follow. Writers that leave
    // them out, or cut them short, are met leniently: they say nothing the check needs.
    static bool parseAvcRecord(const std::vector<std::uint8_t>& bytes, SampleEntry& entry) {
        if (bytes.size() < kAvcFixedSize) {
            return false;
        }
        entry.nalLengthSize = (bytes[4] & 0x03) + 1;
        RecordCursor cursor(bytes, kAvcFixedSize);
        ParameterSetArray sps, pps;
        std::uint8_t ppsCount = 0;
        if (!readUnits(cursor, kAvcSps, bytes[5] & 0x1f, sps) || !cursor.byte(ppsCount) ||
            !readUnits(cursor, kAvcPps, ppsCount, pps)) {
            return false;
        }
        entry.arrays.push_back(std::move(sps));
        entry.arrays.push_back(std::move(pps));
        const std::uint8_t profile = bytes[1];
        std::array<std::uint8_t, 4> fields{};  // chroma_format, two bit depths, the count
        if ((profile == 100 || profile == 110 || profile == 122 || profile == 144) &&
            std::all_of(fields.begin(), fields.end(),
                        [&](std::uint8_t& field) { return cursor.byte(field); })) {
            ParameterSetArray extensions;
            if (readUnits(cursor, kAvcSpsExtension, fields[3], extensions) && fields[3] > 0) {
                entry.arrays.push_back(std::move(extensions));
            }
        }
        return true;
    }

    BoxReader boxes_;
};

}  // namespace

bool LooksLikeIsoMedia(const std::uint8_t* head, std::size_t size) {
    if (size < 8) {
        return false;
    }
    const std::uint32_t boxSize = ReadBigEndian32(head);
    const std::uint32_t type = ReadBigEndian32(head + 4);
    constexpr std::array kTypes = {BoxType("ftyp"), BoxType("styp"), BoxType("moov"),
                                   BoxType("mdat"), BoxType("free"), BoxType("skip"),
                                   BoxType("wide"), BoxType("pnot"), BoxType("uuid")};
    return (boxSize == 0 || boxSize == 1 || boxSize >= 8) &&
           std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

std::optional<Movie> ReadMovie(avi::ByteReader& reader, std::string& problem) {
    return MovieWalk(reader).run(problem);
}

}  // namespace kelmo::mp4
