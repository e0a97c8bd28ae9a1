#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <sstream>
#include <vector>

#include "AviFixtures.h"
#include "PatchFiles.h"
#include "RecordingReporter.h"
#include "core/patch/Patcher.h"
#include "core/settings/SettingsSchema.h"

namespace {

using fixtures::fourAt;
using fixtures::readFile;

// Every file here is patchable: any report is a failure.
struct NoReports : RecordingReporter {
    ~NoReports() override {
        for (const Report& r : reports) {
            ADD_FAILURE() << r.kind << ": " << r.message << " " << r.path << " " << r.reason;
        }
    }
};

// The codes whose refusal adds "MPEG-4 video" and how to add them are exactly those that
// ffmpeg decodes as MPEG-4 Visual and the codec table does not hold; the DivX ;-) codes
// (MS-MPEG4) and other codecs get no such line.
TEST(FfmpegFiles, CodesCalledMpeg4VideoAreMpeg4ToFfmpeg) {
    const char* codes[] = {
        "BLZ0", "DCOD", "DIGI", "DMK2", "DREX", "DX50", "DXGM", "EM4A", "EPHV", "FFDS", "FVFW",
        "GEOV", "GEOX", "GLV4", "GMP4", "GTM4", "M4CC", "M4S2", "M4T3", "MNM4", "MP4S", "MP4V",
        "mp4v", "MVXM", "PLV1", "PM4V", "QMP4", "SEDG", "SIPP", "SM4V", "SMP4", "SN40", "ULDX",
        "UMP4", "VIDM", "VSPX", "WAWV", "XVIX", "ZMP4", "DIVX", "FMP4", "DIV3", "DIV4", "DIV5",
        "DIV6", "3IVD", "MP43", "H264", "MJPG", "INMC", "AVC1",
    };
    fixtures::TempDir dir;
    fixtures::makeFfmpegAvi(dir / "made.avi", "FMP4");
    fixtures::Bytes bytes = readFile(dir / "made.avi");
    // One ffmpeg run reads them all: it names each input's decoder ("Stream #3:0: Video:
    // mpeg4 ...") before it stops for want of an output.
    std::string inputs;
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        fixtures::putTag(bytes, 112, codes[i]);
        fixtures::putTag(bytes, 188, codes[i]);
        const auto path = dir / (std::to_string(i) + ".avi");
        fixtures::writeFile(path, bytes);
        inputs += " -i " + fixtures::shellQuote(path.string());
    }
    std::istringstream lines(fixtures::outputOf("ffmpeg -nostdin -hide_banner" + inputs +
                                                " 2>&1 | grep '^ *Stream #[0-9]*:0: Video: '"));
    std::vector<bool> seen(std::size(codes));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t input = std::stoul(line.substr(line.find('#') + 1));
        ASSERT_LT(input, std::size(codes)) << line;
        seen[input] = true;
        const kelmo::FourCC fourcc = kelmo::FourCCOf(codes[input]);
        const bool mpeg4 = line.find("Video: mpeg4 ") != std::string::npos;
        EXPECT_EQ(kelmo::IsOtherMpeg4Label(fourcc),
                  mpeg4 && kelmo::ClassifyFourCC(fourcc) == kelmo::CodecFamily::Unrecognised)
            << line;
    }
    EXPECT_EQ(seen, std::vector<bool>(std::size(codes), true)) << "ffmpeg read every file";
}

// Files as ffmpeg writes them, patched and read back by ffprobe and byte by byte: only the
// header bytes at 112, 186 and 188 may change.
TEST(FfmpegFiles, PatchedFilesSayTheNewCodes) {
    struct Case {
        const char* vtag;
        bool xvidSetsBitCount;
        const char* xvidCompression;
        const char* handler;
        const char* compression;
    };
    const Case cases[] = {
        {"XVID", false, "XVID", "XVID", "XVID"},
        {"XVID", true, "DX50", "XVID", "DX50"},
        {"DIVX", false, "XVID", "DIVX", "DX50"},
        {"FMP4", false, "XVID", "DIVX", "DX50"},
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vtag);
        const auto path = dir / (std::string(c.vtag) + ".avi");
        fixtures::makeFfmpegAvi(path, c.vtag);
        const fixtures::Bytes before = readFile(path);

        kelmo::FixedPatchSettings settings = kelmo::settings_schema::DesignDefaults();
        settings.values.xvidSetsBitCount = c.xvidSetsBitCount;
        settings.values.xvidBitCount = "16";
        settings.values.xvidCompression = c.xvidCompression;
        NoReports reporter;
        const bool same = std::string(c.vtag) == c.handler && !c.xvidSetsBitCount &&
                          fourAt(before, 188) == c.compression;
        EXPECT_EQ(kelmo::PatchAviFile(path.string(), settings, reporter).outcome,
                  same ? kelmo::PatchOutcome::Unchanged : kelmo::PatchOutcome::Patched);

        const fixtures::Bytes after = readFile(path);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(fourAt(after, 112), c.handler);
        EXPECT_EQ(fourAt(after, 188), c.compression);
        EXPECT_EQ(after[186], c.xvidSetsBitCount ? 16 : before[186]);
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool patchable = (i >= 112 && i < 116) || i == 186 || (i >= 188 && i < 192);
            if (!patchable && after[i] != before[i]) {
                ADD_FAILURE() << "byte " << i << " changed";
                break;
            }
        }
        // ffprobe names the codec by the compression at 188, except that a handler of
        // XVID at 112 wins whatever 188 holds.
        const std::string expectedTag =
            std::string(c.handler) == "XVID" ? c.handler : c.compression;
        EXPECT_EQ(fixtures::ffprobeCodecTag(path), expectedTag);
    }
}

// The patcher seeks to absolute offsets only; a file past 4 GiB (sparse here) is no different.
TEST(LargeFiles, FileBeyondFourGiBIsPatchedInPlace) {
    fixtures::TempDir dir;
    const auto path = dir / "big.avi";
    fixtures::writeFile(path, fixtures::aviHeader("DIVX"));
    constexpr off_t kSize = (5LL << 30) + 7;
    ASSERT_EQ(::truncate(path.c_str(), kSize), 0);

    const kelmo::FixedPatchSettings settings = kelmo::settings_schema::DesignDefaults();
    NoReports reporter;
    EXPECT_EQ(kelmo::PatchAviFile(path.string(), settings, reporter).outcome,
              kelmo::PatchOutcome::Patched);
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(kSize));

    kelmo::FileInspection inspection =
        kelmo::InspectFile(path.string(), kelmo::PatchPlan(settings));
    EXPECT_EQ(kelmo::FourCCText(*inspection.compression), "DX50");
}

}  // namespace

namespace {

// Layouts other than the common one, as ffmpeg writes them: the video stream's fields are
// found by walking the header, patched there, and the decoded frames stay the same.
TEST(FfmpegFiles, OtherLayoutsArePatchedWhereTheVideoStreamIs) {
    struct Case {
        const char* name;
        const char* ffmpegArguments;
        const char* otherVideoTag;  // the second video stream's tag, which must stay
    };
    const Case cases[] = {
        {"audio stream first",
         "-f lavfi -i sine=d=1 -f lavfi -i testsrc=size=64x48:rate=5 -map 0:a -map 1:v "
         "-c:a pcm_s16le -c:v mpeg4 -vtag DIVX",
         nullptr},
        {"two video streams",
         "-f lavfi -i testsrc=size=64x48:rate=5 -f lavfi -i testsrc=size=32x24:rate=5 "
         "-map 0:v -map 1:v -c:v mpeg4 -tag:v:0 DIVX -tag:v:1 FMP4",
         "FMP4"},
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "layout.avi";
        fixtures::makeFfmpegAviFrom(path, c.ffmpegArguments);
        const fixtures::Bytes before = readFile(path);
        const std::string framesBefore = fixtures::decodedFrameSums(path);
        ASSERT_FALSE(framesBefore.empty());

        NoReports reporter;
        const kelmo::PatchResult result =
            kelmo::PatchAviFile(path.string(), kelmo::settings_schema::DesignDefaults(), reporter);
        ASSERT_EQ(result.outcome, kelmo::PatchOutcome::Patched);
        ASSERT_EQ(result.fields.size(), 3U);  // the handler, the bit count, the compression
        if (std::string(c.name) == "audio stream first") {
            EXPECT_GT(result.fields[0].offset, 112);  // behind the audio stream's list
        }

        const fixtures::Bytes after = readFile(path);
        ASSERT_EQ(after.size(), before.size());
        const std::int64_t handler = result.fields[0].offset;
        const std::int64_t bitCount = result.fields[1].offset;
        const std::int64_t compression = result.fields[2].offset;
        for (std::size_t i = 0; i < after.size(); ++i) {
            const auto at = static_cast<std::int64_t>(i);
            const bool field = (at >= handler && at < handler + 4) || at == bitCount ||
                               (at >= compression && at < compression + 4);
            if (!field && after[i] != before[i]) {
                ADD_FAILURE() << "byte " << i << " changed";
                break;
            }
        }
        EXPECT_EQ(fixtures::ffprobeCodecTag(path), "DX50");
        if (c.otherVideoTag != nullptr) {
            EXPECT_EQ(fixtures::ffprobeCodecTag(path, 1), c.otherVideoTag);
        }
        EXPECT_EQ(fixtures::decodedFrameSums(path), framesBefore);
    }
}

}  // namespace
