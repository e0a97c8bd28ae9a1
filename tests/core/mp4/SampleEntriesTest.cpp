/*
 * Builds small MP4 and QuickTime files in memory, or has ffmpeg write them, and checks what the
 * movie walk and the in-band parameter set check make of them. ReadMovie turns a reader's bytes
 * into a Movie that holds byte offsets into that same file; CheckInBandParameterSets then needs
 * the reader, the Movie, one of its tracks and one of that track's entries to compare the samples
 * with the decoder record. Most tests are tables of named cases run in a loop, where each case
 * changes one property of a good file. The ffmpeg tests need that program with its x264 and x265
 * encoders and fail without it, while the 5 GiB test is skipped if the file cannot be extended.
 */
#include "core/mp4/SampleEntries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AviFixtures.h"
#include "Mp4Builder.h"
#include "core/avi/FileByteReader.h"
#include "core/avi/MemoryByteReader.h"
#include "core/i18n/Translation.h"
#include "core/system/SystemFile.h"

namespace {

using namespace fixtures::mp4;
using fixtures::Bytes;
using kelmo::mp4::DecoderConfig;
using kelmo::mp4::InBandVerdict;
using kelmo::mp4::Movie;

// The reader lives only for this call, so it suits tests that look at the Movie alone. Tests that
// go on to the samples keep a reader of their own for both steps.
std::optional<Movie> read(const Bytes& file, std::string& problem) {
    kelmo::avi::MemoryByteReader reader(file);
    return kelmo::mp4::ReadMovie(reader, problem);
}

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a failure
// the caller gets an empty Movie, so callers assert the number of tracks before they index into
// them.
Movie readOk(const Bytes& file) {
    std::string problem;
    std::optional<Movie> movie = read(file, problem);
    EXPECT_TRUE(movie.has_value()) << problem;
    // A successful read must leave the problem text empty, not just return a movie.
    EXPECT_EQ(problem, "");
    return movie.value_or(Movie{});
}

// Gives the four bytes at an offset, or a text that matches no box type, so that a wrong offset
// fails a comparison and does not read out of bounds. The sign is tested first: -1 cast to
// std::size_t and increased by 4 wraps to 3 and would pass the size test.
std::string fourAt(const Bytes& b, std::int64_t offset) {
    return offset >= 0 && static_cast<std::size_t>(offset) + 4 <= b.size()
               ? std::string(reinterpret_cast<const char*>(b.data() + offset), 4)
               : std::string("(outside)");
}

// Returns the place of the tag's first letter, which is 4 bytes after the start of its box because
// the size comes first; callers subtract 4 to reach the box. The search knows nothing of boxes and
// takes the first match in the raw bytes. If there is none it returns the size of the buffer.
std::size_t find(const Bytes& b, std::string_view tag, std::size_t from = 0) {
    const auto it =
        std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), tag.begin(), tag.end());
    return static_cast<std::size_t>(it - b.begin());
}

// Looks at the first video track only, and counts its entries from 0, while the index stored in an
// entry counts from 1.
InBandVerdict inBand(const Bytes& file, std::size_t entry = 0, kelmo::mp4::InBandBudget budget = {},
                     int* samplesRead = nullptr) {
    kelmo::avi::MemoryByteReader reader(file);
    std::string problem;
    const std::optional<Movie> movie = kelmo::mp4::ReadMovie(reader, problem);
    if (!movie) {
        // The failure is recorded here as well as returned, so a test that expects Unreadable
        // still fails when the movie itself could not be read. The samplesRead target then keeps
        // its old value.
        ADD_FAILURE() << problem;
        return InBandVerdict::Unreadable;
    }
    const auto& track = movie->videoTracks.at(0);
    const kelmo::mp4::InBandCheck check = kelmo::mp4::CheckInBandParameterSets(
        reader, *movie, track, track.entries.at(entry), budget);
    if (samplesRead != nullptr) {
        *samplesRead = check.samplesRead;
    }
    return check.verdict;
}

// The layouts writers use, each read to the same entry: where its type lies, its record.
TEST(Mp4Walk, LayoutsFindTheEntryAndItsRecord) {
    const Bytes hev1 = smallHevcMovie();
    Track track = hevcTrack({});
    struct Case {
        const char* name;
        Bytes file;
    };
    // Several cases move the sample data or drop it without correcting the chunk offsets, which
    // does no harm because only the walk runs here. The 64-bit "moov" case takes the small movie's
    // payload, from just after the "moov" type up to the size field of "mdat", and so relies on
    // "moov" coming before "mdat".
    const Case cases[] = {
        {"moov first", hev1},
        {"moov after mdat", smallHevcMovie({.moovFirst = false})},
        {"64-bit mdat", movie({.tracks = {track}, .largeMdat = true})},
        {"QuickTime without ftyp, wide atom first",
         join({box("wide", Bytes{}), movie({.tracks = {track}, .brand = ""})})},
        {"ftyp qt, free and uuid boxes",
         join({movie({.tracks = {track}, .brand = "qt  "}), box("free", Bytes(5)),
               box("uuid", Bytes(16, 0xab))})},
        {"last box runs to the end", join({hev1, openBox("mdat", Bytes(40, 1))})},
        {"moov with a 64-bit size",
         join({ftyp(), largeBox("moov", Bytes(hev1.begin() + find(hev1, "moov") + 4,
                                              hev1.begin() + find(hev1, "mdat") - 4))})},
        {"fragmented", smallHevcMovie({.fragmented = true})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Movie m = readOk(c.file);
        ASSERT_EQ(m.videoTracks.size(), 1u);
        // The expectation hangs on the case's name, so renaming the fragmented case changes what
        // is tested.
        EXPECT_EQ(m.fragmented, std::string(c.name) == "fragmented");
        // The movie's offset is that of the box's size field, so the type lies 4 bytes further. An
        // entry's formatOffset points at the type itself.
        EXPECT_EQ(fourAt(c.file, m.moovOffset + 4), "moov");
        const auto& t = m.videoTracks[0];
        EXPECT_EQ(t.trackId, 1u);
        ASSERT_EQ(t.entries.size(), 1u);
        const auto& e = t.entries[0];
        EXPECT_EQ(e.index, 1u);
        EXPECT_EQ(fourAt(c.file, e.formatOffset), "hev1");
        EXPECT_EQ(kelmo::FourCCText(e.codec()), "hev1");
        EXPECT_EQ(e.config, DecoderConfig::Hevc);
        EXPECT_EQ(e.nalLengthSize, 4);
        const HevcParameterSets sets = hevcParameterSets();
        ASSERT_EQ(e.arrays.size(), 3u);
        // The arrays keep the record's order of VPS, SPS and PPS, types 32, 33 and 34, so index 1
        // is the SPS.
        EXPECT_EQ(e.arrays[1].nalType, 33);
        EXPECT_EQ(e.arrays[1].units, std::vector<Bytes>{sets.sps});
        // The offset must lead to the byte that opens the array in the file, which has the
        // completeness flag in its top bit and the NAL type in its low six bits. For the SPS array
        // that is 0x80 | 33 = 0xa1.
        for (const auto& array : e.arrays) {
            EXPECT_EQ(c.file.at(static_cast<std::size_t>(array.completenessOffset)),
                      0x80 | array.nalType);
        }
    }
}

// What a sample entry says besides its type, each shown by one entry.
TEST(Mp4Walk, EntryContents) {
    const Bytes sps = avcNal(7, {0x42, 0xc0, 0x1e, 0xd9}), pps = avcNal(8, {0xce, 0x3c, 0x80});
    const std::vector<Bytes> extension = {avcNal(13, {0x01})};
    BoxFields colourTable;  // ctSeed, ctFlags, ctSize 1: two entries
    // A size field of 1 means two entries of 8 bytes, so the table takes 8 + 16 = 24 bytes between
    // the fixed fields and the first child box.
    colourTable.u32(0).u16(0x8000).u16(1).fill(16, 0x77);
    Bytes paletted = visualEntry("rle ", {});
    // The 78 fixed bytes of a visual entry end with a 16-bit depth at 74 and a 16-bit colour table
    // id at 76; the 8 skips the box header. One 32-bit write sets both, and id 0 says that a table
    // follows in the entry.
    putBE32(paletted, 8 + 74, 0x0008'0000);  // depth 8, colour table id 0
    paletted = join({paletted, colourTable.take(), box("pasp", Bytes(8))});
    putBE32(paletted, 0, static_cast<std::uint32_t>(paletted.size()));

    struct Case {
        const char* name;
        Bytes entry;
        std::string codec;
        DecoderConfig config;
        int nalLengthSize;
        // One element for each array, not for each unit: the avc3 case has two PPS units and still
        // expects a single 8.
        std::vector<std::uint8_t> arrayTypes;
        bool dolbyVision = false;
    };
    const HevcParameterSets sets = hevcParameterSets();
    const Case cases[] = {
        {"avcC, 2-byte lengths",
         visualEntry("avc1", {avcC({sps}, {pps}, 2)}),
         "avc1",
         DecoderConfig::Avc,
         2,
         {7, 8}},
        {"avcC of High profile with SPS extensions",
         visualEntry("avc3", {avcC({sps}, {pps, pps}, 4, 100, &extension)}),
         "avc3",
         DecoderConfig::Avc,
         4,
         {7, 8, 13}},
        {"avcC of High profile without its trailing fields",
         visualEntry("avc1", {avcC({sps}, {pps}, 1, 100)}),
         "avc1",
         DecoderConfig::Avc,
         1,
         {7, 8}},
        {"hvcC after unknown boxes, with Dolby Vision",
         visualEntry("dvh1", {box("colr", Bytes(11)), hvcC(sets.arrays(), 2),
                              box("dvvC", Bytes(24)), box("btrt", Bytes(12))}),
         "dvh1",
         DecoderConfig::Hevc,
         2,
         {32, 33, 34},
         true},
        {"encrypted",
         visualEntry("encv", {hvcC(sets.arrays()), sinf("hvc1")}),
         "hvc1",
         DecoderConfig::Hevc,
         4,
         {32, 33, 34}},
        {"QuickTime colour table", paletted, "rle ", DecoderConfig::None, 0, {}},
        {"QuickTime terminator after the children",
         join({visualEntry("avc1", {avcC({sps}, {pps})}), Bytes(4)}),
         "avc1",
         DecoderConfig::Avc,
         4,
         {7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Track track = hevcTrack({});
        Bytes entry = c.entry;
        // Some entries were lengthened by join after their size was written, such as the one with
        // four zero bytes behind its children. The size is set again so that these bytes count as
        // part of the entry.
        putBE32(entry, 0, static_cast<std::uint32_t>(entry.size()));
        track.entries = {entry};
        const Bytes file = movie({.tracks = {track}});
        const Movie m = readOk(file);
        ASSERT_EQ(m.videoTracks.size(), 1u);
        ASSERT_EQ(m.videoTracks[0].entries.size(), 1u);
        const auto& e = m.videoTracks[0].entries[0];
        // For an encrypted entry the codec is the format named inside "sinf", so "encv" is
        // expected to report "hvc1".
        EXPECT_EQ(kelmo::FourCCText(e.codec()), c.codec);
        EXPECT_EQ(e.config, c.config);
        EXPECT_EQ(e.nalLengthSize, c.nalLengthSize);
        EXPECT_EQ(e.dolbyVisionConfig, c.dolbyVision);
        std::vector<std::uint8_t> types;
        for (const auto& array : e.arrays) {
            types.push_back(array.nalType);
            EXPECT_FALSE(array.units.empty());
        }
        EXPECT_EQ(types, c.arrayTypes);
        // Both offsets must stay apart in an encrypted entry: one leads to the "encv" type of the
        // entry, the other to the original format in its child box.
        if (e.originalFormat) {
            EXPECT_EQ(fourAt(file, e.originalFormatOffset), "hvc1");
            EXPECT_EQ(fourAt(file, e.formatOffset), "encv");
        }
    }
}

// Tracks of other media are passed over; video tracks come in file order with their ids,
// each of their entries numbered; the tables place the samples.
TEST(Mp4Walk, TracksAndTheirTables) {
    Track audio = hevcTrack({}, 1);
    audio.handler = "soun";
    // This entry has 28 bytes of payload, below the 78 that a video entry needs. The read succeeds
    // only because entries of a sound track are not held to the video layout.
    audio.entries = {box("mp4a", Bytes(28))};
    Track first = hevcTrack({}, 2);
    first.entries.push_back(visualEntry("hvc1", {hvcC(hevcParameterSets().arrays())}));
    // The entry changes with each chunk, so no two neighbouring chunks can share a run in the
    // chunk table. Three chunks therefore give the three runs expected below.
    first.chunkEntries = {1, 2, 1};
    first.co64 = true;
    Track second = hevcTrack({}, 7);
    second.sizeBits = 16;
    // With no sync samples listed, the walk is expected to report -1 as the offset of the sync
    // table.
    second.sync.clear();
    const Movie m = readOk(movie({.tracks = {audio, first, second}}));
    ASSERT_EQ(m.videoTracks.size(), 2u);
    EXPECT_EQ(m.videoTracks[0].trackId, 2u);
    EXPECT_EQ(m.videoTracks[1].trackId, 7u);
    ASSERT_EQ(m.videoTracks[0].entries.size(), 2u);
    EXPECT_EQ(m.videoTracks[0].entries[1].index, 2u);
    const auto& a = m.videoTracks[0].samples;
    EXPECT_EQ(a.sampleCount, 6u);
    EXPECT_EQ(a.syncCount, 2u);
    EXPECT_EQ(a.chunkCount, 3u);
    EXPECT_EQ(a.chunkRunCount, 3u);
    EXPECT_TRUE(a.chunkOffsets64);
    const auto& b = m.videoTracks[1].samples;
    EXPECT_EQ(b.syncOffset, -1);
    EXPECT_EQ(b.sizeBits, 16);
}

// Broken files give nothing and say why; none crashes the walk.
TEST(Mp4Walk, InconsistentFilesAreRefused) {
    const Bytes good = smallHevcMovie();
    // This is the start of the box, so its size is at +0 and its entry count at +12, after the
    // size, the type and the version and flags. Offsets taken straight from find, as for "stsz"
    // below, are 4 smaller for the same field.
    const std::size_t stsd = find(good, "stsd") - 4;
    const std::size_t hvcCAt = find(good, "hvcC") - 4;
    // Patches four bytes in a copy, so the good movie stays whole for the other cases.
    auto with = [&](std::size_t offset, std::uint32_t value, Bytes file = {}) {
        if (file.empty()) {
            file = good;
        }
        putBE32(file, offset, value);
        return file;
    };
    auto withEntry = [&](const Bytes& entry) {
        Track t = hevcTrack({});
        t.entries = {entry};
        return movie({.tracks = {t}});
    };
    const HevcParameterSets sets = hevcParameterSets();
    Track audio = hevcTrack({});
    audio.handler = "soun";
    Track tooManyEntries = hevcTrack({});
    // One more than the 16 entries the walk accepts.
    tooManyEntries.entries.assign(17, tooManyEntries.entries[0]);
    // The tracks are all sound tracks, so this shows that the limit of 64 counts tracks of other
    // media too and is reported ahead of the missing video track.
    std::vector<Track> manyTracks(65, audio);
    Bytes lengthSizeThree = hevcTrack({}).entries[0];
    // Byte 21 of the record holds the NAL length size minus one in its low two bits. In 0xfe these
    // are 2, which gives lengths of 3 bytes.
    lengthSizeThree[find(lengthSizeThree, "hvcC") + 4 + 21] = 0xfe;
    Bytes stz2 = movie({.tracks = {[] {
                            Track t = hevcTrack({});
                            t.sizeBits = 8;
                            return t;
                        }()}});
    // The field size is the last byte of the word after the version and flags: 4 for the type, 4
    // for those, then 3 reserved bytes makes 11.
    stz2[find(stz2, "stz2") + 11] = 12;
    Bytes twoMoov = join({good, box("moov", Bytes{})});

    struct Case {
        const char* name;
        Bytes file;
        const char* problem;
    };
    // In the case of the array longer than the record, the 8 skips the box header, the 23 the
    // fixed fields with the array count, and the 1 the array's type byte. The write then sets the
    // number of units to 2 and the first unit's length to 12. The AVI file fails as a box past the
    // end because its first four letters, "RIFF", are read as a big-endian size.
    const Case cases[] = {
        {"empty file", {}, "the file holds no movie box"},
        {"no moov", box("mdat", Bytes(30)), "the file holds no movie box"},
        {"two moov", twoMoov, "the file holds two movie boxes"},
        {"cut file", Bytes(good.begin(), good.end() - 1), "a box runs past the end of the file"},
        {"box size under 8", with(stsd, 7), "a box is too short for its fields"},
        {"child past its parent", with(hvcCAt, 4000),
         "a box runs past the end of the box that holds it"},
        {"stsd counts more", with(stsd + 12, 2),
         "the sample description box holds fewer entries than it says"},
        {"stsd counts fewer", with(stsd + 12, 0),
         "the sample description box holds more than its entries"},
        {"stsd counts 17", movie({.tracks = {tooManyEntries}}),
         "the sample description box holds more than 16 entries"},
        {"array longer than the record", with(hvcCAt + 8 + 23 + 1, 0x0002'0000 | 0x0c),
         "a decoder configuration record is shorter than its arrays say"},
        {"empty record", withEntry(visualEntry("hev1", {box("hvcC", Bytes{})})),
         "a decoder configuration record is shorter than its arrays say"},
        {"3-byte NAL lengths", withEntry(lengthSizeThree),
         "a decoder configuration record gives NAL unit lengths of 3 bytes"},
        {"record over 64 KiB", withEntry(visualEntry("hev1", {box("hvcC", Bytes(64 * 1024 + 1))})),
         "a decoder configuration record is larger than 64 KiB"},
        {"two records", withEntry(visualEntry("hev1", {hvcC(sets.arrays()), hvcC(sets.arrays())})),
         "a sample description holds two decoder configuration records"},
        {"short entry", withEntry(box("hev1", Bytes(70))),
         "a video sample description is shorter than 78 bytes"},
        {"encv without frma", withEntry(visualEntry("encv", {hvcC(sets.arrays())})),
         "an encrypted sample description does not name its original format"},
        {"audio only", movie({.tracks = {audio}}), "the movie holds no video track"},
        {"65 tracks", movie({.tracks = manyTracks}), "the movie holds more than 64 tracks"},
        {"stz2 of 12 bits", stz2, "a compact sample size box gives an unknown field size"},
        {"stsz counts more than it holds", with(find(good, "stsz") + 12, 1000),
         "a sample table holds fewer entries than it says"},
        {"AVI file", fixtures::aviHeader("XVID"), "a box runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        EXPECT_FALSE(read(c.file, problem).has_value());
        EXPECT_EQ(problem, std::string(kelmo::Tr(c.problem)));  // in the language of the run
    }
}

// A file cut anywhere inside its "moov" is refused, never read past its end.
TEST(Mp4Walk, EveryCutOfTheMovieIsRefused) {
    // With "moov" last, each shorter length loses at least its final byte. Were it first, a cut
    // would mostly fall in the sample data and test something else.
    const Bytes good = smallHevcMovie({.moovFirst = false});
    // Starts with the empty file and stops one byte short of the whole, which would be accepted.
    for (std::size_t size = 0; size < good.size(); ++size) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        std::string problem;
        EXPECT_EQ(read(cut, problem).has_value(), false) << size;
        EXPECT_NE(problem, "") << size;
    }
}

TEST(Mp4Walk, LooksLikeIsoMedia) {
    struct Case {
        Bytes head;
        bool iso;
    };
    // A head passes with a known type and a possible size. Sizes 0 (to the end of the file) and 1
    // (a 64-bit size follows) are possible, but 4 is not, as a box header alone takes 8 bytes.
    const Case cases[] = {
        {ftyp(), true},
        {box("wide", Bytes{}), true},
        {openBox("mdat", Bytes{}), true},
        {largeBox("moov", Bytes{}), true},
        {BoxFields().u32(4).fourcc("ftyp").take(), false},
        {BoxFields().u32(16).fourcc("RIFF").take(), false},
        {Bytes{0, 0, 0, 8, 'f', 't', 'y'}, false},  // too short to tell
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelmo::mp4::LooksLikeIsoMedia(c.head.data(), c.head.size()), c.iso);
    }
}

// The in-band check over the small movie and fragments of it.
TEST(Mp4InBand, VerdictsOfSmallMovies) {
    struct Case {
        const char* name;
        HevcMovieOptions options;
        InBandVerdict verdict;
        int samplesRead;
    };
    const Case cases[] = {
        {"none in band", {.inBand = false}, InBandVerdict::Consistent, 2},
        {"the record's in band", {}, InBandVerdict::Consistent, 2},
        {"last sync sample's SPS differs", {.inBandSpsDiffers = true}, InBandVerdict::Differs, 2},
        {"fragments, the record's", {.fragmented = true}, InBandVerdict::Consistent, 2},
        {"fragments, one differs",
         {.inBandSpsDiffers = true, .fragmented = true},
         InBandVerdict::Differs,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no check reports, so a count that was never written shows up as a
        // mismatch.
        int read = -1;
        EXPECT_EQ(inBand(smallHevcMovie(c.options), 0, {}, &read), c.verdict);
        EXPECT_EQ(read, c.samplesRead);
    }
}

// The samples looked at spread over the sync samples, the first and the last among them,
// within the budget; only samples of the entry count.
TEST(Mp4InBand, SamplesLookedAt) {
    const HevcParameterSets same = hevcParameterSets(), other = hevcParameterSets(1);
    auto sample = [](const HevcParameterSets& sets) {
        return lengthPrefixed({sets.vps, sets.sps, sets.pps, hevcNal(19, Bytes(8, 1))});
    };
    // Ten sync samples in chunks of three lie as 1 to 3, 4 to 6, 7 to 9 and 10 alone. Only sample
    // 10 differs from the record, so the verdict tells whether it was looked at.
    Track t = hevcTrack({});
    t.samples.assign(10, sample(same));
    t.samples[9] = sample(other);  // the last sync sample
    t.sync = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    t.samplesPerChunk = 3;
    int read = 0;
    // A budget of one sample takes the first and misses the difference. With two, the last is
    // taken as well and the difference is found.
    EXPECT_EQ(inBand(movie({.tracks = {t}}), 0, {.samples = 1}, &read), InBandVerdict::Consistent);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(inBand(movie({.tracks = {t}}), 0, {.samples = 2}, &read), InBandVerdict::Differs);
    EXPECT_EQ(read, 2);

    // Chunks 3 and 4 (samples 7 to 10) are the second entry's: the first entry's look ends
    // at sample 6, and the second entry's reads its own.
    t.entries.push_back(t.entries[0]);
    t.chunkEntries = {1, 1, 2, 2};
    // Sizes of 8 bits put the sample sizes in the compact table, so the check must also find its
    // samples through that form.
    t.sizeBits = 8;
    EXPECT_EQ(inBand(movie({.tracks = {t}}), 0, {}, &read), InBandVerdict::Consistent);
    EXPECT_EQ(read, 6);
    EXPECT_EQ(inBand(movie({.tracks = {t}}), 1, {}, &read), InBandVerdict::Differs);
    EXPECT_EQ(read, 4);
}

// The NAL units of a sample must stay inside it; the read window may cut them.
TEST(Mp4InBand, SamplesThatCannotBeRead) {
    const HevcParameterSets sets = hevcParameterSets();
    struct Case {
        const char* name;
        Bytes sample;
        // How many bytes of each sample may be read, which can be less than the sample holds.
        std::size_t window;
        InBandVerdict verdict;
    };
    const Bytes units = lengthPrefixed({sets.vps, sets.sps, sets.pps, hevcNal(19, Bytes(30))});
    Bytes overrun = units;
    // Overwrites the first unit's 4-byte length, so the unit claims 1000 bytes in a much shorter
    // sample.
    putBE32(overrun, 0, 1000);
    // The second case leaves two bytes after the VPS, too few for a 4-byte length. A unit that
    // only passes the 20-byte window is still inside its sample, so it does not make the sample
    // unreadable, and a unit of length zero is stepped over.
    const Case cases[] = {
        {"unit past the sample", overrun, 64 * 1024, InBandVerdict::Unreadable},
        {"length cut by the sample", join({lengthPrefixed({sets.vps}), Bytes{0, 0}}), 64 * 1024,
         InBandVerdict::Unreadable},
        {"unit past the window only", units, 20, InBandVerdict::Consistent},
        {"zero-length unit", join({Bytes(4), units}), 64 * 1024, InBandVerdict::Consistent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Track t = hevcTrack({});
        t.samples = {c.sample};
        t.sync = {1};
        EXPECT_EQ(inBand(movie({.tracks = {t}}), 0, {.bytesPerSample = c.window}), c.verdict);
    }
    // A chunk placed past the end of the file.
    Bytes file = smallHevcMovie();
    // Skips the type, the version and flags and the entry count to reach the first chunk's offset,
    // and sets it close to 2 GiB.
    putBE32(file, find(file, "stco") + 12, 0x7fff'0000);
    EXPECT_EQ(inBand(file), InBandVerdict::Unreadable);
}

// Files as ffmpeg writes them: the entries found, and the in-band check agrees with the
// record.
TEST(Mp4Ffmpeg, FilesAreReadAndTheirParameterSetsAgree) {
    struct Case {
        const char* name;
        const char* arguments;
        std::vector<std::string> codecs;  // of each video track
        DecoderConfig config;
        bool fragmented;
    };
    // The first input comes before each case's own arguments. This lets the two-track case add a
    // second input ahead of its output options, as ffmpeg expects inputs first.
    const std::string source = "-f lavfi -i testsrc=size=64x64:rate=10 ";
    const Case cases[] = {
        {"hev1.mp4",
         "-c:v libx265 -tag:v hev1 -x265-params log-level=none",
         {"hev1"},
         DecoderConfig::Hevc,
         false},
        {"hvc1.mov",
         "-c:v libx265 -tag:v hvc1 -x265-params log-level=none -f mov",
         {"hvc1"},
         DecoderConfig::Hevc,
         false},
        {"avc1.mp4", "-c:v libx264 -movflags +faststart", {"avc1"}, DecoderConfig::Avc, false},
        {"avc3.mp4",
         "-c:v libx264 -tag:v avc3 -bsf:v dump_extra",
         {"avc3"},
         DecoderConfig::Avc,
         false},
        {"frag.mp4",
         "-c:v libx264 -movflags +frag_keyframe+empty_moov",
         {"avc1"},
         DecoderConfig::Avc,
         true},
        {"two.mp4",
         "-f lavfi -i testsrc2=size=32x32:rate=10 -map 0 -map 1 -c:v libx264 -bsf:v dump_extra",
         {"avc1", "avc1"},
         DecoderConfig::Avc,
         false},
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        // The closing options apply to the whole output: one second at 10 frames per second with a
        // key frame every 5 frames puts key frames at frames 1 and 6. In the fragmented case
        // "moov" lists no samples, so both must be found through the fragments.
        const std::string cmd = "ffmpeg -nostdin -v error -y " + source + c.arguments +
                                " -t 1 -g 5 " + fixtures::shellQuote(path.string());
        ASSERT_EQ(fixtures::run(cmd), 0) << cmd;
        const Bytes file = fixtures::readFile(path);
        kelmo::avi::MemoryByteReader reader(file);
        std::string problem;
        const std::optional<Movie> m = kelmo::mp4::ReadMovie(reader, problem);
        ASSERT_TRUE(m.has_value()) << problem;
        EXPECT_EQ(m->fragmented, c.fragmented);
        ASSERT_EQ(m->videoTracks.size(), c.codecs.size());
        for (std::size_t i = 0; i < c.codecs.size(); ++i) {
            const auto& track = m->videoTracks[i];
            ASSERT_EQ(track.entries.size(), 1u);
            const auto& e = track.entries[0];
            EXPECT_EQ(fourAt(file, e.formatOffset), c.codecs[i]);
            EXPECT_EQ(e.config, c.config);
            EXPECT_EQ(e.nalLengthSize, 4);
            EXPECT_FALSE(e.arrays.empty());
            const kelmo::mp4::InBandCheck check =
                kelmo::mp4::CheckInBandParameterSets(reader, *m, track, e);
            EXPECT_EQ(check.verdict, InBandVerdict::Consistent);
            EXPECT_EQ(check.samplesRead, 2);  // -g 5 over 10 frames
        }
    }
}

// An ffmpeg file whose in-band SPS (dump_extra puts it before each key frame) differs from
// the record's in one byte.
TEST(Mp4Ffmpeg, ChangedInBandSpsDiffers) {
    fixtures::TempDir dir;
    const auto path = dir / "avc3.mp4";
    ASSERT_EQ(fixtures::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x64:rate=10 "
                            "-t 1 -c:v libx264 -tag:v avc3 -bsf:v dump_extra " +
                            fixtures::shellQuote(path.string())),
              0);
    Bytes file = fixtures::readFile(path);
    std::string problem;
    const std::optional<Movie> m = read(file, problem);
    ASSERT_TRUE(m) << problem;
    // In an AVC record the SPS array comes first. The unit is a copy held by the Movie, so the
    // change made to the file below does not reach it.
    const Bytes& sps = m->videoTracks[0].entries[0].arrays[0].units.at(0);
    // The first copy of the SPS in "mdat" is the first key frame's.
    const std::size_t mdat = find(file, "mdat");
    const auto at = std::search(file.begin() + static_cast<std::ptrdiff_t>(mdat), file.end(),
                                sps.begin(), sps.end());
    ASSERT_NE(at, file.end());
    // Flipping one bit keeps the unit's length, so the sample sizes and offsets still hold and the
    // contents are the only difference. The record in "moov" is not touched.
    at[static_cast<std::ptrdiff_t>(sps.size()) - 1] ^= 0x01;
    EXPECT_EQ(inBand(file), InBandVerdict::Differs);
}

// A "moov" past 4 GiB after a 64-bit "mdat", in a sparse file read through the file reader.
TEST(Mp4LargeFiles, MovieBoxPastFourGiB) {
    fixtures::TempDir dir;
    const auto path = dir / "big.mp4";
    // A 32-bit size of 1 announces the 64-bit size after the type. That size of 5 GiB includes
    // this header of 4 + 4 + 8 = 16 bytes.
    const Bytes head = join({ftyp(), BoxFields().u32(1).fourcc("mdat").u64(5ull << 30).take()});
    const Bytes small = smallHevcMovie({.moovFirst = false});
    // The small movie's "moov" after the big "mdat"; only the walk is looked at.
    const Bytes moov(small.begin() + static_cast<std::ptrdiff_t>(find(small, "moov") - 4),
                     small.end());
    fixtures::writeFile(path, head);
    // The head already contains the 16 header bytes that the box's size counts, so they are taken
    // off once. The result is the first byte after "mdat", where the walk looks for the next box.
    const std::int64_t moovAt = static_cast<std::int64_t>(head.size()) + (5ll << 30) - 16;
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Extending the file leaves a hole that reads as zeros, so the 5 GiB need not be written. The
    // descriptor is closed here because the skip returns from the test.
    if (::ftruncate(fd, moovAt) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the file system refuses a file of 5 GiB";
    }
    ASSERT_EQ(::pwrite(fd, moov.data(), moov.size(), moovAt), static_cast<ssize_t>(moov.size()));
    ::close(fd);

    kelmo::SystemFile file = kelmo::SystemFile::open(path.string(), kelmo::file_open::kReadOnly);
    kelmo::avi::FileByteReader reader(file, file.size());
    std::string problem;
    const std::optional<Movie> m = kelmo::mp4::ReadMovie(reader, problem);
    ASSERT_TRUE(m.has_value()) << problem;
    EXPECT_EQ(m->moovOffset, moovAt);
    ASSERT_EQ(m->videoTracks.size(), 1u);
    // An offset beyond 4 GiB shows that positions inside "moov" keep their full width too; cut to
    // 32 bits, it would come out smaller.
    EXPECT_GT(m->videoTracks[0].entries[0].formatOffset, 4ll << 30);
    EXPECT_EQ(m->videoTracks[0].entries[0].config, DecoderConfig::Hevc);
}

}  // namespace
