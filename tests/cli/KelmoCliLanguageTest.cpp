#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "AviFixtures.h"

namespace {

using fixtures::shellQuote;

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// kelmo-cli's problem lines follow the locale variables, whatever the test run sets: an H.264
// file (an unrecognised FourCC) and a RIFF file that is not an AVI (a refused header, with its
// reason). The per-file report stays English in every language.
TEST(CliLanguage, ProblemLinesFollowTheLocaleVariables) {
    const fixtures::TempDir dir;
    fixtures::makeFfmpegAviFrom(dir / "h.avi",
                                "-f lavfi -i testsrc=size=64x48:rate=5 -c:v libx264");
    ASSERT_EQ(fixtures::ffprobeCodecTag(dir / "h.avi"), "H264");
    fixtures::writeFile(dir / "w.avi", fixtures::riff({fixtures::Bytes(188, 0)}, "WAVE"));

    const std::string english =
        "Warning: FourCC \"H264\" cannot be processed. If it is DivX or XviD data, please let "
        "us know. h.avi\n"
        "Warning: The AVI header is not laid out as expected, so the file was not changed. "
        "w.avi (the file is a RIFF file but not an AVI file)\n";
    // The first line exactly as the program has always said it.
    const std::string japanese =
        "警告: FourCC\"H264\"は処理できないデータです。DivX系やXviD系のデータならば対応したいので"
        "ご連絡ください。 h.avi\n"
        "警告: AVIヘッダーの構造が想定と異なるため、ファイルを変更しませんでした。 w.avi "
        "(RIFFファイルですが、AVIファイルではありません)\n";
    struct Case {
        const char* variables;
        const std::string& expected;
    };
    const Case cases[] = {
        {"LANG=C.UTF-8", english},
        {"LANG=ja_JP.UTF-8", japanese},
        {"LANGUAGE=ja LANG=en_US.UTF-8", japanese},
        {"LC_ALL=C LANG=ja_JP.UTF-8", english},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variables);
        const std::string command =
            "cd " + shellQuote(dir.path().string()) +
            " && env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG " + c.variables +
            " XDG_CONFIG_HOME=" + shellQuote((dir / ".config").string()) +
            " XDG_STATE_HOME=" + shellQuote((dir / ".state").string()) + " " +
            shellQuote(KELMO_CLI_PATH) + " --defaults h.avi w.avi >.out 2>.err </dev/null";
        EXPECT_EQ(fixtures::run(command), 1);
        EXPECT_EQ(slurp(dir / ".err"), c.expected);
        EXPECT_EQ(slurp(dir / ".out"),
                  "2 files: 0 patched, 0 unchanged, 0 left alone, 0 skipped, 2 refused, 0 "
                  "failed\n");
    }
}

}  // namespace
