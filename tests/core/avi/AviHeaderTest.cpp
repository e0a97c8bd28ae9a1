#include "core/avi/AviHeader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "AviFixtures.h"
#include "core/Errors.h"
#include "core/avi/FileByteReader.h"
#include "core/avi/MemoryByteReader.h"
#include "core/system/SystemFile.h"

namespace kelmo::avi {
// Failure messages name the problem rather than dump its bytes.
void PrintTo(HeaderProblem problem, std::ostream* out) {
    *out << (problem == HeaderProblem::None ? std::string("none")
                                            : DescribeHeaderProblem({std::nullopt, problem, 0}));
}
}  // namespace kelmo::avi

namespace {

using fixtures::Bytes;
using kelmo::avi::FileByteReader;
using kelmo::avi::FindVideoFields;
using kelmo::avi::HeaderProblem;
using kelmo::avi::HeaderWalk;
using kelmo::avi::MemoryByteReader;
using kelmo::avi::VideoFields;

// ---- The layouts the cases are made of (RiffBuilder.h). ----

using fixtures::avih;
using fixtures::chunk;
using fixtures::junk;
using fixtures::list;
using fixtures::riff;

// A stream header of `kind` ("vids", "auds") with `handler` as its fccHandler.
Bytes strh(std::string_view kind, std::string_view handler, std::size_t size = 56) {
    return fixtures::strh({.type = kind, .handler = handler, .size = size});
}

// A 64x48 bitmap header with the bit count's low byte and the compression set, and 0xAB as the
// bit count's high byte.
Bytes strf(std::uint8_t bitCount, std::string_view compression, std::size_t size = 40) {
    return fixtures::strf(
        fixtures::BitmapHeader{.width = 64,
                               .height = 48,
                               .planes = 1,
                               .bitCount = static_cast<std::uint16_t>(0xAB00 | bitCount),
                               .compression = compression,
                               .size = size});
}

Bytes videoList(std::string_view handler = "XVID", std::uint8_t bitCount = 24,
                std::string_view compression = "DX50") {
    return list("strl", {strh("vids", handler), strf(bitCount, compression)});
}

Bytes audioList() {
    return list("strl", {strh("auds", "AUDH"), chunk("strf", Bytes(18, 0))});
}

Bytes movi() {
    return list("movi", {chunk("00dc", Bytes(10, 0x11))});
}

Bytes commonLayout() {
    return riff({list("hdrl", {avih(), videoList()}), movi()});
}

// `bytes` with a little-endian 32-bit value put at `offset`.
Bytes withLE32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    fixtures::putLE32(bytes, offset, value);
    return bytes;
}

Bytes repeated(const Bytes& piece, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

// A stream list whose stream header has so many bytes that the patched span is `span` long.
Bytes videoListWithSpan(std::size_t span) {
    // span = strh data (padded) + strf header (8) + 20 bytes into the bitmap header - 4
    return list("strl", {strh("vids", "XVID", span - 24), strf(24, "DX50")});
}

HeaderWalk walkBytes(const Bytes& bytes) {
    MemoryByteReader reader(bytes);
    return FindVideoFields(reader);
}

std::string fourAt(const Bytes& bytes, std::int64_t offset) {
    return fixtures::fourAt(bytes, static_cast<std::size_t>(offset));
}

// ---- Layouts the walk must find the first video stream in. ----

struct FoundCase {
    const char* name;
    Bytes file;
    std::optional<VideoFields> offsets;  // checked when given
    const char* handler = "XVID";        // what the found fields hold
    std::uint8_t bitCount = 24;
    const char* compression = "DX50";
};

std::vector<FoundCase> FoundCases() {
    const Bytes oddJunk = chunk("JUNK", Bytes(3, 0));  // 8 + 3 + the pad byte
    return {
        {"CommonLayout", commonLayout(), VideoFields{112, 186, 188}},
        // The patcher's own fixture: only its first 212 bytes are a tree (the rest is filler).
        {"PatcherFixture", fixtures::aviHeader("DIVX", "DX50"), VideoFields{112, 186, 188}, "DIVX"},
        {"AudioStreamFirst", riff({list("hdrl", {avih(), audioList(), videoList()}), movi()}),
         VideoFields{112 + 102, 186 + 102, 188 + 102}},
        {"JunkAndInfoBeforeHeaderList",
         riff({junk(100), list("INFO", {chunk("ISFT", Bytes(5, 'x'))}),
               list("hdrl", {avih(), videoList()}), movi()}),
         VideoFields{112 + 108 + 26, 186 + 108 + 26, 188 + 108 + 26}},
        {"JunkAndOdmlInsideHeaderList",
         riff({list("hdrl",
                    {avih(), junk(20), list("odml", {chunk("dmlh", Bytes(248, 0))}), videoList()}),
               movi()}),
         VideoFields{112 + 28 + 268, 186 + 28 + 268, 188 + 28 + 268}},
        {"OddChunkWithPadByteBeforeVideo",
         riff({list("hdrl", {avih(), oddJunk, videoList()}), movi()}),
         VideoFields{112 + 12, 186 + 12, 188 + 12}},
        {"OddChunkInsideAudioList",
         riff({list("hdrl", {avih(), list("strl", {strh("auds", "AUDH"), oddJunk}), videoList()}),
               movi()}),
         std::nullopt},
        {"LongerStreamHeader",
         riff({list("hdrl", {avih(), list("strl", {strh("vids", "XVID", 64), strf(24, "DX50")})}),
               movi()}),
         VideoFields{112, 186 + 8, 188 + 8}},
        {"LongerMainHeaderAndFormat",
         riff({list("hdrl", {avih({.size = 60}),
                             list("strl", {strh("vids", "XVID"), strf(24, "DX50", 1064)})}),
               movi()}),
         VideoFields{112 + 4, 186 + 4, 188 + 4}},
        {"TwoVideoStreamsFirstWins",
         riff({list("hdrl", {avih(), videoList("XVID", 24, "DX50"), videoList("SCND", 12, "SCND")}),
               movi()}),
         VideoFields{112, 186, 188}},
        {"LaterStreamListsAreNotExamined",
         riff({list("hdrl", {avih(), videoList(), list("strl", {junk(4)})}), movi()}),
         std::nullopt},
        {"FileLongerThanRiff",
         [] {
             Bytes b = commonLayout();
             b.resize(b.size() + 1000, 0xEE);
             return b;
         }(),
         VideoFields{112, 186, 188}},
        {"ManyChunksBelowTheCap",
         riff({repeated(junk(0), kelmo::avi::kMaxChunksVisited - 10),
               list("hdrl", {avih(), videoList()})}),
         std::nullopt},
        {"SpanAtTheLimit",
         riff({list("hdrl", {avih(), videoListWithSpan(kelmo::avi::kMaxFieldSpan)})}),
         std::nullopt},
    };
}

void PrintTo(const FoundCase& c, std::ostream* out) {
    *out << c.name;
}

class FoundLayouts : public testing::TestWithParam<FoundCase> {};

TEST_P(FoundLayouts, WalkFindsTheFirstVideoStream) {
    const FoundCase& c = GetParam();
    const HeaderWalk walk = walkBytes(c.file);
    ASSERT_EQ(walk.problem, HeaderProblem::None) << kelmo::avi::DescribeHeaderProblem(walk);
    ASSERT_TRUE(walk.fields);
    if (c.offsets) {
        EXPECT_EQ(walk.fields->handlerOffset, c.offsets->handlerOffset);
        EXPECT_EQ(walk.fields->bitCountOffset, c.offsets->bitCountOffset);
        EXPECT_EQ(walk.fields->compressionOffset, c.offsets->compressionOffset);
    }
    EXPECT_EQ(fourAt(c.file, walk.fields->handlerOffset), c.handler);
    EXPECT_EQ(c.file.at(static_cast<std::size_t>(walk.fields->bitCountOffset)), c.bitCount);
    EXPECT_EQ(c.file.at(static_cast<std::size_t>(walk.fields->bitCountOffset) + 1), 0xAB)
        << "the bit count offset must be the low byte";
    EXPECT_EQ(fourAt(c.file, walk.fields->compressionOffset), c.compression);
}

INSTANTIATE_TEST_SUITE_P(AviHeader, FoundLayouts, testing::ValuesIn(FoundCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Files the walk refuses, with the problem and where it was found. ----

struct RefusedCase {
    const char* name;
    Bytes file;
    HeaderProblem problem;
    std::int64_t offset;
};

std::vector<RefusedCase> RefusedCases() {
    const Bytes common = commonLayout();
    return {
        {"EmptyFile", {}, HeaderProblem::NotRiff, 0},
        {"BigEndianRiff",
         [&] {
             Bytes b = common;
             fixtures::putTag(b, 0, "RIFX");
             return b;
         }(),
         HeaderProblem::NotRiff, 0},
        {"RiffWave", riff({chunk("fmt ", Bytes(16, 0)), chunk("data", Bytes(4, 0))}, "WAVE"),
         HeaderProblem::NotAvi, 8},
        {"RiffShorterThanItsForm", withLE32(common, 4, 2), HeaderProblem::ListTooShort, 0},
        {"RiffSizeBeyondTheFile", withLE32(common, 4, 0xFFFFFFFF), HeaderProblem::ChunkPastFile, 0},
        {"HugeChunkBeforeHeaderList",
         withLE32(riff({chunk("JUNK", {}), list("hdrl", {avih(), videoList()})}), 16, 0xFFFFFFFF),
         HeaderProblem::ChunkPastParent, 12},
        {"StreamListPastHeaderList", withLE32(common, 92, 117), HeaderProblem::ChunkPastParent, 88},
        {"HeaderListPastRiff", withLE32(common, 16, 0xFFFFFFF0), HeaderProblem::ChunkPastParent,
         12},
        {"ListTooShortForItsType",
         riff({chunk("LIST", Bytes(2, 0)), list("hdrl", {avih(), videoList()})}),
         HeaderProblem::ListTooShort, 12},
        {"MovieDataBeforeHeaderList", riff({movi(), list("hdrl", {avih(), videoList()})}),
         HeaderProblem::MoviBeforeHeaderList, 12},
        {"NoHeaderList", riff({junk(8), list("INFO", {})}), HeaderProblem::NoHeaderList, 0},
        {"EmptyHeaderList", riff({list("hdrl", {}), movi()}), HeaderProblem::NoMainHeader, 12},
        {"StreamListBeforeMainHeader", riff({list("hdrl", {videoList(), avih()})}),
         HeaderProblem::NoMainHeader, 12},
        {"MainHeaderTooShort", riff({list("hdrl", {avih({.size = 40}), videoList()})}),
         HeaderProblem::MainHeaderTooShort, 24},
        {"NoVideoStream", riff({list("hdrl", {avih(), audioList()}), movi()}),
         HeaderProblem::NoVideoStream, 12},
        {"StreamListWithoutStreamHeader",
         riff({list("hdrl", {avih(), list("strl", {strf(24, "DX50")}), videoList()})}),
         HeaderProblem::NoStreamHeader, 88},
        {"EmptyStreamList", riff({list("hdrl", {avih(), list("strl", {}), videoList()})}),
         HeaderProblem::NoStreamHeader, 88},
        {"StreamHeaderTooShort",
         riff({list("hdrl", {avih(), list("strl", {strh("vids", "XVID", 48), strf(24, "DX50")})})}),
         HeaderProblem::StreamHeaderTooShort, 100},
        {"VideoHeaderWithoutFormat",
         riff({list("hdrl", {avih(), list("strl", {strh("vids", "XVID")})})}),
         HeaderProblem::NoStreamFormat, 100},
        {"VideoFormatNotRightAfterHeader",
         riff({list("hdrl",
                    {avih(), list("strl", {strh("vids", "XVID"), junk(4), strf(24, "DX50")})})}),
         HeaderProblem::NoStreamFormat, 100},
        {"VideoFormatTooShort",
         riff({list("hdrl", {avih(), list("strl", {strh("vids", "XVID"), strf(24, "DX50", 20)})})}),
         HeaderProblem::StreamFormatTooShort, 164},
        {"ChunksBeyondTheCap",
         riff({repeated(junk(0), kelmo::avi::kMaxChunksVisited),
               list("hdrl", {avih(), videoList()})}),
         HeaderProblem::TooManyChunks, 12 + 8 * (kelmo::avi::kMaxChunksVisited - 1)},
        {"SpanBeyondTheLimit",
         riff({list("hdrl", {avih(), videoListWithSpan(kelmo::avi::kMaxFieldSpan + 2)})}),
         HeaderProblem::FieldSpanTooLarge, 100},
    };
}

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedLayouts : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLayouts, WalkNamesTheProblemAndWhere) {
    const RefusedCase& c = GetParam();
    const HeaderWalk walk = walkBytes(c.file);
    EXPECT_FALSE(walk.fields);
    EXPECT_EQ(walk.problem, c.problem) << kelmo::avi::DescribeHeaderProblem(walk);
    EXPECT_EQ(walk.problemOffset, c.offset);
    EXPECT_FALSE(kelmo::avi::DescribeHeaderProblem(walk).empty());
}

INSTANTIATE_TEST_SUITE_P(AviHeader, RefusedLayouts, testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AviHeaderWalk, DescriptionsNameTheOffset) {
    EXPECT_EQ(kelmo::avi::DescribeHeaderProblem({std::nullopt, HeaderProblem::NoVideoStream, 12}),
              "ヘッダーリストにビデオストリームがありません");
    EXPECT_EQ(
        kelmo::avi::DescribeHeaderProblem({std::nullopt, HeaderProblem::ChunkPastParent, 4096}),
        "オフセット 4096 のチャンクが親のリストの末尾を越えています");
    EXPECT_EQ(kelmo::avi::DescribeHeaderProblem(walkBytes(commonLayout())), "");
}

// A file cut anywhere before the end of its header list is refused, whether its RIFF size
// still tells the original length or was rewritten to fit the cut.
TEST(AviHeaderWalk, TruncatedFilesAreRefused) {
    const Bytes full = commonLayout();
    const std::size_t headerListEnd = 12 + 8 + 192;
    ASSERT_EQ(fourAt(full, headerListEnd + 8), "movi");
    for (std::size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(walkBytes(cut).fields);
        if (length >= 8) {
            const HeaderWalk refitted = walkBytes(withLE32(cut, 4, std::uint32_t(length - 8)));
            // Past the header list only the movie data is cut, which the walk never reaches.
            EXPECT_EQ(refitted.fields.has_value(), length >= headerListEnd);
        }
    }
}

// ---- The walk over a real file. ----

// Read system calls this thread has made, from Linux's per-task I/O accounting.
std::optional<long> ReadSystemCalls() {
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char text[1024] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const char* field = n > 0 ? std::strstr(text, "syscr: ") : nullptr;
    if (field == nullptr) {
        return std::nullopt;
    }
    return std::strtol(field + 7, nullptr, 10);
}

class FileWalk : public testing::Test {
protected:
    std::filesystem::path write(std::string_view name, const Bytes& bytes) {
        const auto path = dir_ / name;
        fixtures::writeFile(path, bytes);
        return path;
    }

    struct FileResult {
        HeaderWalk walk;
        Bytes span;  // the field span as read back through the walk's reader
    };

    // Walks the file and reads the field span back through the same reader, as the patcher
    // does.
    static FileResult walkFile(const std::filesystem::path& path) {
        const kelmo::SystemFile file = kelmo::SystemFile::open(path, kelmo::file_open::kReadOnly);
        FileByteReader reader(file, file.status().size);
        FileResult result{FindVideoFields(reader), {}};
        if (result.walk.fields) {
            result.span.resize(result.walk.fields->spanSize());
            result.span.resize(reader.readAt(result.walk.fields->handlerOffset, result.span.data(),
                                             result.span.size()));
        }
        return result;
    }

    // The walk over the file, checking the span read back against the file's bytes.
    static HeaderWalk walkAndReadSpan(const std::filesystem::path& path) {
        const FileResult result = walkFile(path);
        if (result.walk.fields) {
            const Bytes bytes = fixtures::readFile(path);
            const auto begin =
                bytes.begin() + static_cast<std::ptrdiff_t>(result.walk.fields->handlerOffset);
            EXPECT_EQ(
                result.span,
                Bytes(begin, begin + static_cast<std::ptrdiff_t>(result.walk.fields->spanSize())));
        }
        return result.walk;
    }

    // How many read system calls walkAndReadSpan makes on the file, when the system says.
    std::optional<long> readsToWalk(const std::filesystem::path& path) {
        const std::optional<long> a = ReadSystemCalls();
        const std::optional<long> b = ReadSystemCalls();
        walkFile(path);
        const std::optional<long> c = ReadSystemCalls();
        if (!a || !b || !c) {
            return std::nullopt;
        }
        return (*c - *b) - (*b - *a);  // less what reading the counter costs
    }

    fixtures::TempDir dir_;
};

// The command that has kelmo-make-avi write `what` ("seeds", "sparse") to `path`.
std::string makeAvi(const char* what, const std::filesystem::path& path) {
    return fixtures::shellQuote(KELMO_MAKE_AVI) + " " + what + " " + fixtures::shellQuote(path);
}

bool SameWalk(const HeaderWalk& a, const HeaderWalk& b) {
    return a.fields == b.fields && a.problem == b.problem && a.problemOffset == b.problemOffset;
}

TEST_F(FileWalk, GivesTheSameResultsAsMemory) {
    for (const FoundCase& c : FoundCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SameWalk(walkAndReadSpan(write("found.avi", c.file)), walkBytes(c.file)));
    }
    for (const RefusedCase& c : RefusedCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SameWalk(walkAndReadSpan(write("refused.avi", c.file)), walkBytes(c.file)));
    }
}

// The audio stream list is skipped by its size; its megabyte is never read.
TEST_F(FileWalk, FindsVideoPastAMegabyteOfAudioList) {
    const Bytes file = riff(
        {list("hdrl", {avih(), list("strl", {strh("auds", "AUDH"), junk(1 << 20)}), videoList()}),
         movi()});
    const std::int64_t audioList = 12 + 64 + 8 + (1 << 20);
    const auto path = write("audio-first.avi", file);
    const HeaderWalk walk = walkAndReadSpan(path);
    ASSERT_TRUE(walk.fields) << kelmo::avi::DescribeHeaderProblem(walk);
    EXPECT_EQ(walk.fields->handlerOffset, 112 + audioList);
    EXPECT_EQ(walk.fields->compressionOffset, 188 + audioList);
    EXPECT_EQ(fourAt(file, walk.fields->compressionOffset), "DX50");
    if (const std::optional<long> reads = readsToWalk(path)) {
        EXPECT_EQ(*reads, 2) << "one window at the start, one at the video stream list";
    }
}

TEST_F(FileWalk, CommonFileCostsOneRead) {
    const std::optional<long> reads = readsToWalk(write("common.avi", commonLayout()));
    if (!reads) {
        GTEST_SKIP() << "no per-thread I/O accounting here";
    }
    EXPECT_EQ(*reads, 1);
}

// A file cut after its size was taken reads short: the walk sees the cut, never bytes left
// over in the window from an earlier read.
TEST_F(FileWalk, FileCutWhileWalking) {
    const Bytes common = commonLayout();
    const auto path = write("cut.avi", common);
    const kelmo::SystemFile file = kelmo::SystemFile::open(path, kelmo::file_open::kReadOnly);
    FileByteReader reader(file, static_cast<std::int64_t>(common.size()));
    ASSERT_EQ(::truncate(path.c_str(), 150), 0);
    const HeaderWalk walk = FindVideoFields(reader);
    EXPECT_EQ(walk.problem, HeaderProblem::ChunkPastFile);
    EXPECT_EQ(walk.problemOffset, 164);
}

TEST_F(FileWalk, ReadFailureThrows) {
    const kelmo::SystemFile folder = kelmo::SystemFile::open(
        dir_.path(), kelmo::file_open::kReadOnly | kelmo::file_open::kFolder);
    FileByteReader reader(folder, 4096);
    EXPECT_THROW(FindVideoFields(reader), kelmo::FileError);
}

// Reads anywhere in a file through the window give the file's bytes: inside the window,
// across its end, past the end of the file, and larger than the window; whether the window
// starts empty or with the file's first bytes as a caller read them (all of a first fill, or
// fewer, as from a file cut and grown again in between).
TEST_F(FileWalk, WindowReadsMatchTheFile) {
    Bytes pattern(3 * FileByteReader::kWindowSize + 100);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    const auto path = write("pattern.bin", pattern);
    const kelmo::SystemFile file = kelmo::SystemFile::open(path, kelmo::file_open::kReadOnly);
    const std::span<const std::uint8_t> start(pattern);
    const std::optional<std::span<const std::uint8_t>> heads[] = {
        std::nullopt,
        start.first(FileByteReader::kFirstFillSize),
        start.first(5),
        start.first(0),
    };
    MemoryByteReader memory(pattern);
    const std::int64_t window = FileByteReader::kWindowSize;
    const std::int64_t size = static_cast<std::int64_t>(pattern.size());
    const struct {
        std::int64_t offset;
        std::size_t n;
    } reads[] = {
        {0, 12},    {100, 50},       {window - 4, 8}, {window - 4, 4}, {window + 10, 40},
        {5, 20},    {size - 10, 30}, {size, 4},       {size + 50, 4},  {-4, 4},
        {3, 20000}, {size - 20, 4},  {size - 2, 4},   {0, window + 1},
    };
    for (const auto& head : heads) {
        SCOPED_TRACE(testing::Message() << "head " << (head ? head->size() : -1));
        FileByteReader reader(file, static_cast<std::int64_t>(pattern.size()), head);
        for (const auto& r : reads) {
            SCOPED_TRACE(testing::Message() << r.offset << "+" << r.n);
            Bytes fromFile(r.n, 0xCC);
            Bytes fromMemory(r.n, 0xCC);
            EXPECT_EQ(reader.readAt(r.offset, fromFile.data(), r.n),
                      memory.readAt(r.offset, fromMemory.data(), r.n));
            EXPECT_EQ(fromFile, fromMemory);
        }
    }
}

// ---- Files written by others. ----

// ffmpeg writes its stream lists with JUNK (an index placeholder) inside; with the audio
// stream first, the video fields move away from the common offsets.
TEST_F(FileWalk, FfmpegFiles) {
    struct Case {
        const char* name;
        const char* inputs;
        std::optional<VideoFields> offsets;
        long reads;  // read system calls for the walk and the span
    };
    const Case cases[] = {
        {"video-only.avi", "-f lavfi -i testsrc=size=64x48:rate=5 -t 1", VideoFields{112, 186, 188},
         1},
        // The audio stream's list (with its index) lies beyond the small first fill.
        {"audio-first.avi",
         "-f lavfi -i sine=duration=1 -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -map 0:a "
         "-map 1:v -c:a pcm_s16le",
         std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_ / c.name;
        const std::string command = std::string("ffmpeg -nostdin -v error -y ") + c.inputs +
                                    " -c:v mpeg4 -vtag DIVX " + fixtures::shellQuote(path);
        ASSERT_EQ(fixtures::run(command), 0) << command;
        const HeaderWalk walk = walkAndReadSpan(path);
        ASSERT_TRUE(walk.fields) << kelmo::avi::DescribeHeaderProblem(walk);
        if (c.offsets) {
            EXPECT_EQ(*walk.fields, *c.offsets);
        } else {
            EXPECT_GT(walk.fields->handlerOffset, 112);
        }
        const Bytes bytes = fixtures::readFile(path);
        EXPECT_EQ(fourAt(bytes, walk.fields->handlerOffset), "DIVX");
        EXPECT_EQ(fourAt(bytes, walk.fields->compressionOffset), fixtures::ffprobeCodecTag(path));
        EXPECT_EQ(bytes.at(static_cast<std::size_t>(walk.fields->bitCountOffset)), 24);
        if (const std::optional<long> reads = readsToWalk(path)) {
            EXPECT_EQ(*reads, c.reads);
        }
    }
}

// The fuzz seeds (kelmo-make-avi) start the fuzzer on both sides of the walk: layouts it finds
// the video fields in, and layouts it refuses.
TEST_F(FileWalk, FuzzSeeds) {
    ASSERT_EQ(fixtures::run(makeAvi("seeds", dir_.path())), 0);
    const struct {
        const char* name;
        HeaderProblem problem;
        const char* handler = nullptr;  // and the compression, when the walk finds them
        const char* compression = nullptr;
    } seeds[] = {
        {"common.avi", HeaderProblem::None, "XVID", "XVID"},
        {"wave.avi", HeaderProblem::NotAvi},
        {"audio-first.avi", HeaderProblem::None, "DIVX", "DX50"},
        {"junk-odd.avi", HeaderProblem::None, "DIV3", "DIV3"},
        {"two-videos.avi", HeaderProblem::None, "3IV2", "3IV2"},
        {"movi-first.avi", HeaderProblem::MoviBeforeHeaderList},
    };
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const HeaderWalk walk = walkAndReadSpan(dir_ / seed.name);
        EXPECT_EQ(walk.problem, seed.problem);
        if (walk.fields && seed.handler != nullptr) {
            const Bytes bytes = fixtures::readFile(dir_ / seed.name);
            EXPECT_EQ(fourAt(bytes, walk.fields->handlerOffset), seed.handler);
            EXPECT_EQ(fourAt(bytes, walk.fields->compressionOffset), seed.compression);
        }
    }
}

// The benchmark's file: 4 GiB (sparse), the RIFF size as large as 32 bits allow, and the video
// stream list after about a megabyte of audio stream list.
TEST_F(FileWalk, SparseBenchmarkFile) {
    const auto path = dir_ / "sparse.avi";
    ASSERT_EQ(fixtures::run(makeAvi("sparse", path)), 0);
    ASSERT_EQ(std::filesystem::file_size(path), std::uintmax_t{4} << 30);
    const FileResult result = walkFile(path);
    ASSERT_TRUE(result.walk.fields) << kelmo::avi::DescribeHeaderProblem(result.walk);
    EXPECT_EQ(*result.walk.fields, (VideoFields{1000112, 1000186, 1000188}));
    ASSERT_EQ(result.span.size(), 80u);
    EXPECT_EQ(fourAt(result.span, 0), "XVID");
    EXPECT_EQ(result.span[1000186 - 1000112], 24);
    EXPECT_EQ(fourAt(result.span, 1000188 - 1000112), "XVID");
    if (const std::optional<long> reads = readsToWalk(path)) {
        EXPECT_EQ(*reads, 2);
    }
    EXPECT_EQ(fixtures::ffprobeCodecTag(path), "XVID");
}

}  // namespace
