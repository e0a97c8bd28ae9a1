#include <gtest/gtest.h>
#include <unistd.h>

#include "AviFixtures.h"
#include "core/AviPatcher.h"
#include "core/SettingsSchema.h"

namespace {

using fixtures::fourAt;
using fixtures::readFile;

struct NoReports : kelmo::PatchReporter {
    void warning(const std::string& m, const std::string& p) override {
        ADD_FAILURE() << m << " " << p;
    }
    void error(const std::string& m, const std::string& p) override {
        ADD_FAILURE() << m << " " << p;
    }
};

// Files as ffmpeg writes them, patched and read back by ffprobe and byte by byte: only the
// header bytes at 112, 186 and 188 may change.
TEST(FfmpegFiles, PatchedFilesSayTheNewCodes) {
    struct Case {
        const char* vtag;
        bool changeVideoSample;
        const char* usedCode1;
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
        settings.changeVideoSample = c.changeVideoSample;
        settings.videoSample = "16";
        settings.usedCode1 = c.usedCode1;
        NoReports reporter;
        EXPECT_EQ(kelmo::PatchAviFile(path.string(), settings, reporter).outcome,
                  kelmo::PatchOutcome::Patched);

        const fixtures::Bytes after = readFile(path);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(fourAt(after, 112), c.handler);
        EXPECT_EQ(fourAt(after, 188), c.compression);
        EXPECT_EQ(after[186], c.changeVideoSample ? 16 : before[186]);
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

    kelmo::AviInspection inspection = kelmo::InspectAviFile(path.string());
    EXPECT_EQ(kelmo::FourCCText(*inspection.compression), "DX50");
}

}  // namespace
