#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "AviFixtures.h"
#include "CliTest.h"
#include "core/settings/UserAccount.h"

namespace {

using fixtures::Bytes;
using fixtures::readFile;

// Codes, bit counts and lists of codes given as options are checked as the command line is
// read (a family option as the setting it stands for): one that cannot be written is a usage
// error naming its option, and no file is touched.
TEST_F(CliTest, BadOptionValuesAreUsageErrors) {
    std::vector<std::pair<std::string, std::string>> refused;
    for (const char* option : {"--xvid-desc", "--xvid-used", "--mpeg4-desc", "--mpeg4-used",
                               "--set-handler", "--set-compression"}) {
        for (const char* code : {"AB", "TOOLONGCODE", "日本", "    ", "\"DX50\"", ""}) {
            refused.emplace_back(option, code);
        }
    }
    for (const char* option : {"--xvid-bit-count", "--set-bit-count"}) {
        for (const char* bitCount : {"abc", "0", "256", "65535", "-1"}) {
            refused.emplace_back(option, bitCount);
        }
    }
    // A family option as the stored setting it stands for, which would lose the space.
    refused.emplace_back("--mpeg4-desc", "MP4 ");
    refused.emplace_back("--xvid-also", "XV");
    refused.emplace_back("--mpeg4-also", "DX50 AB");

    const auto file = sample("XVID", "in.avi");
    const Bytes before = readFile(file);
    for (const auto& [option, value] : refused) {
        SCOPED_TRACE(option + " [" + value + "]");
        const CliRun run = runCli(dir, option + " " + fixtures::shellQuote(value) + " in.avi");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, testing::StartsWith("kelmo-cli: " + option + ": "));
    }
    EXPECT_EQ(readFile(file), before);
}

// A valid value is written exactly, into the family's files or, with --set-*, into any.
TEST_F(CliTest, OptionValuesAreWrittenExactly) {
    struct Case {
        const char* options;
        const char* tag;  // the sample patched
        int offset;       // where the value shows
        const char* expected;
    };
    const Case cases[] = {
        {"--xvid-used DX50", "XVID", 188, "DX50"},
        {"--mpeg4-desc 'M P4'", "DIVX", 112, "M P4"},
        {"--xvid-bit-count 16", "XVID", 186, "16"},
        {"--set-handler DX50", "DIV3", 112, "DX50"},
        {"--set-compression 'MP4 '", "DIVX", 188, "MP4 "},
        {"--set-bit-count 1", "DIVX", 186, "1"},
        {"--mpeg4-also MP4V,dx50", "DX50", 112, "DIVX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const auto file = sample(c.tag, "in.avi");
        const Bytes before = readFile(file);
        const CliRun run = runCli(dir, std::string(c.options) + " in.avi");
        EXPECT_EQ(run.status, 0) << run.err;
        const Bytes after = readFile(file);
        EXPECT_EQ(c.offset == 186 ? std::to_string(after[186]) : fixtures::fourAt(after, c.offset),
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
    EXPECT_EQ(fixtures::fourAt(readFile(file), 112), "DIVX");
    EXPECT_EQ(fixtures::decodedFrameSums(file), frames);
}

// The stream's packets as ffmpeg copies them, without the header lines that name the codec.
std::string packetSums(const std::filesystem::path& file) {
    return fixtures::outputOf("ffmpeg -nostdin -v error -i " + fixtures::shellQuote(file.string()) +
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
    EXPECT_EQ(fixtures::run("cmp " + fixtures::shellQuote((dir / "original.bin").string()) + " " +
                            fixtures::shellQuote(file.string())),
              0);
}

}  // namespace
