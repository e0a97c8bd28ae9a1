#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "AviFixtures.h"
#include "CliTest.h"
#include "core/settings/UserAccount.h"

namespace {

using fixtures::Bytes;
using fixtures::fourAt;
using fixtures::readFile;
using fixtures::shellQuote;
using testing::HasSubstr;

// Codes, bit counts and lists of codes given as options are checked as the command line is
// read (a family option as the setting it stands for): one that cannot be written is a usage
// error naming its option, and no file is touched; a valid one is written exactly.
TEST_F(CliTest, OptionValuesAreWrittenExactlyOrRefusedAsUsage) {
    struct Case {
        const char* option;
        const char* value;
        const char* tag;       // the sample patched
        int offset;            // where the value shows
        const char* expected;  // there after the run; nullptr: a usage error
    };
    const Case cases[] = {
        {"--xvid-used", "AB", "XVID", 188, nullptr},
        {"--xvid-used", "TOOLONGCODE", "XVID", 188, nullptr},
        {"--xvid-desc", "日本", "XVID", 112, nullptr},
        {"--mpeg4-used", "    ", "DIVX", 188, nullptr},
        {"--mpeg4-desc", "\"DX50\"", "DIVX", 112, nullptr},
        {"--xvid-used", "DX50", "XVID", 188, "DX50"},
        {"--mpeg4-desc", "M P4", "DIVX", 112, "M P4"},
        // As the stored settings it stands for, which would lose the space.
        {"--mpeg4-desc", "MP4 ", "DIVX", 112, nullptr},
        {"--set-handler", "AB", "DIVX", 112, nullptr},
        {"--set-compression", "TOOLONGCODE", "DIVX", 188, nullptr},
        {"--set-handler", "日本", "DIVX", 112, nullptr},
        {"--set-compression", "    ", "DIVX", 188, nullptr},
        {"--set-handler", "DX50", "DIV3", 112, "DX50"},
        {"--set-compression", "MP4 ", "DIVX", 188, "MP4 "},
        {"--xvid-bit-count", "abc", "XVID", 186, nullptr},
        {"--xvid-bit-count", "0", "XVID", 186, nullptr},
        {"--xvid-bit-count", "256", "XVID", 186, nullptr},
        {"--xvid-bit-count", "65535", "XVID", 186, nullptr},
        {"--xvid-bit-count", "-1", "XVID", 186, nullptr},
        {"--xvid-bit-count", "16", "XVID", 186, "16"},
        {"--set-bit-count", "abc", "DIVX", 186, nullptr},
        {"--set-bit-count", "0", "DIVX", 186, nullptr},
        {"--set-bit-count", "256", "DIVX", 186, nullptr},
        {"--set-bit-count", "65535", "DIVX", 186, nullptr},
        {"--set-bit-count", "-1", "DIVX", 186, nullptr},
        {"--set-bit-count", "16", "DIVX", 186, "16"},
        {"--xvid-also", "XV", "XVID", 112, nullptr},
        {"--mpeg4-also", "DX50 AB", "DX50", 112, nullptr},
        {"--mpeg4-also", "MP4V,dx50", "DX50", 112, "DIVX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " [" + c.value + "]");
        const auto file = sample(c.tag, "in.avi");
        const Bytes before = readFile(file);
        const CliRun run =
            runCli(dir, std::string(c.option) + " " + shellQuote(c.value) + " in.avi");
        const Bytes after = readFile(file);
        if (c.expected == nullptr) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_THAT(run.err, testing::StartsWith("kelmo-cli: " + std::string(c.option) + ": "));
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(c.offset == 186 ? std::to_string(after[186]) : fourAt(after, c.offset),
                  c.expected);
        EXPECT_EQ(after.size(), before.size());
    }
}

// A DX50 file, as ffmpeg -vtag DX50 labels it, is refused with a line saying how to add the
// code, and patched once DX50 is a further code of the MPEG-4 family, stored or given.
TEST_F(CliTest, Dx50FileIsRefusedWithAHintUntilItIsAFurtherCode) {
    const auto file = sample("DX50", "d.avi");
    const Bytes before = readFile(file);
    const std::string frames = fixtures::decodedFrameSums(file);

    const CliRun refused = runCli(dir, "d.avi");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "警告: FourCC\"DX50\"は処理できないデータです。DivX系やXviD系のデータならば対応したい"
              "のでご連絡ください。 d.avi\n"
              "  \"DX50\" は MPEG-4 ビデオのラベルです。このファイルを変更するには、設定画面の "
              "DivX/Other MPEG4 の「追加コード」に DX50 を加えるか、kelmo-cli に --mpeg4-also "
              "DX50 を指定してください。\n");
    EXPECT_EQ(readFile(file), before);

    const CliRun given = runCli(dir, "-n --mpeg4-also DX50 d.avi");
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.out, "would patch d.avi (DX50/DX50 -> DIVX/DX50)\n");

    const auto ini = dir / ".config" / "Brindlecraft" / "kelmo.ini";
    std::filesystem::create_directories(ini.parent_path());
    const std::string stored = "[" + kelmo::LogonUserName() + "]\nAlsoCode2=MP4V DX50\n";
    fixtures::writeFile(ini, Bytes(stored.begin(), stored.end()));
    // An option takes the stored list's place: '' empties it.
    EXPECT_EQ(runCli(dir, "--mpeg4-also '' d.avi").status, 1);
    EXPECT_EQ(runCli(dir, "-l d.avi").out,
              "d.avi: handler DX50, compression DX50, bit count 24, family DivX/other MPEG-4\n");

    const CliRun patched = runCli(dir, "d.avi");
    EXPECT_EQ(patched.status, 0) << patched.err;
    EXPECT_EQ(patched.out, "patched d.avi (DX50/DX50 -> DIVX/DX50)\n");
    EXPECT_EQ(fixtures::ffprobeCodecTag(file), "DX50");
    EXPECT_EQ(fourAt(readFile(file), 112), "DIVX");
    EXPECT_EQ(fixtures::decodedFrameSums(file), frames);
}

// The stream's packets as ffmpeg copies them, without the header lines that name the codec.
std::string packetSums(const std::filesystem::path& file) {
    return fixtures::outputOf("ffmpeg -nostdin -v error -i " + shellQuote(file.string()) +
                              " -c copy -f framemd5 - | grep -v '^#'");
}

// Chosen codes relabel any AVI, whatever its codec, with the journal and undo of any patch:
// an H.264 file becomes AVC1 with its packets untouched and comes back byte for byte.
TEST_F(CliTest, ChosenCodesRelabelAnyAviAndAreUndone) {
    const auto file = dir / "h264.avi";
    fixtures::makeFfmpegAviFrom(
        file, "-f lavfi -i testsrc=size=64x48:rate=5 -c:v libx264 -pix_fmt yuv420p");
    ASSERT_EQ(fixtures::ffprobeCodecTag(file), "H264");
    const Bytes original = readFile(file);
    std::filesystem::copy_file(file, dir / "original.bin");
    const std::string packets = packetSums(file);
    ASSERT_FALSE(packets.empty());

    const std::string relabel = "--set-handler AVC1 --set-compression AVC1 h264.avi";
    const CliRun dry = runCli(dir, "-n " + relabel);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "would patch h264.avi (H264/H264 -> AVC1/AVC1)\n");
    EXPECT_EQ(readFile(file), original);

    const CliRun run = runCli(dir, relabel);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "patched h264.avi (H264/H264 -> AVC1/AVC1)\n");
    EXPECT_EQ(fixtures::ffprobeCodecTag(file), "AVC1");
    EXPECT_EQ(packetSums(file), packets);
    EXPECT_EQ(readFile(file).size(), original.size());
    EXPECT_EQ(runCli(dir, relabel).out, "unchanged h264.avi (already AVC1/AVC1)\n");

    // The bit count alone, on a DivX ;-) file that family settings would leave alone.
    sample("DIV3", "div3.avi");
    EXPECT_EQ(runCli(dir, "--set-bit-count 16 div3.avi").out,
              "patched div3.avi (DIV3/DIV3 -> DIV3/DIV3, bit count 24 -> 16)\n");

    const CliRun undoBits = runCli(dir, "--undo");
    EXPECT_EQ(undoBits.status, 0) << undoBits.err;
    const CliRun undo = runCli(dir, "--undo");
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(fixtures::run("cmp " + shellQuote((dir / "original.bin").string()) + " " +
                            shellQuote(file.string())),
              0);
}

}  // namespace
