// kelmo-cli on MP4 and MOV files made by ffmpeg: the relabel of their video sample entries,
// checked by ffprobe and by the decoded frames, its refusals, and its undo.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "AviFixtures.h"
#include "CliTest.h"

namespace {

using fixtures::Bytes;
using fixtures::readFile;
using fixtures::shellQuote;
using testing::HasSubstr;

// The files, each made once for the whole suite by the ffmpeg options it is named after.
class Mp4CliTest : public testing::Test {
protected:
    // The folder sits behind a pointer so that it is made just before the suite's first test and
    // removed right after its last one, not during static initialisation and exit.
    static void SetUpTestSuite() { made_ = new fixtures::TempDir; }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }

    // A copy of the file `kind` as `as` in the test's folder.
    std::filesystem::path sample(const std::string& kind, const std::string& as) {
        // The cached name is the kind plus its extension: "hev1-mov" is kept as hev1-mov.mov,
        // "avc3" as avc3.mp4.
        const std::filesystem::path source = *made_ / (kind + extensionOf(kind));
        // Encoding is slow, so a kind is encoded only when a test first asks for it; later
        // requests copy the cached file.
        if (!std::filesystem::exists(source)) {
            make(kind, source);
        }
        // `as` may lie in a subfolder, which must exist already, and its extension is free: an
        // "avc1" file can be copied as b.m4v.
        const std::filesystem::path target = dir / as;
        // A test that loops over cases may reuse one name, as r.mp4 below; without overwriting,
        // the second copy would throw.
        std::filesystem::copy_file(source, target,
                                   std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    // GoogleTest builds a new fixture object for each test, so relabelled copies never reach
    // another test; the files in made_ stay as ffmpeg wrote them.
    fixtures::TempDir dir;

private:
    static std::string extensionOf(const std::string& kind) {
        return kind.ends_with("-mov") ? ".mov" : ".mp4";
    }

    // Throws std::out_of_range for a kind that is not in the table and std::runtime_error when
    // ffmpeg fails, so a test stops there instead of running on a file that was never made.
    static void make(const std::string& kind, const std::filesystem::path& path) {
        static const std::map<std::string, std::string> kOptions = {
            {"hev1", "-c:v libx265 -tag:v hev1"},
            {"hvc1", "-c:v libx265 -tag:v hvc1"},
            // x265 repeats its parameter sets before every keyframe: the copies are the
            // record's own.
            {"hev1-repeated", "-c:v libx265 -x265-params repeat-headers=1 -tag:v hev1"},
            {"hev1-faststart", "-c:v libx265 -tag:v hev1 -movflags +faststart"},
            {"hev1-fragmented", "-c:v libx265 -tag:v hev1 -movflags +frag_keyframe+empty_moov"},
            {"hev1-mov", "-c:v libx265 -tag:v hev1 -f mov"},
            {"avc3", "-c:v libx264 -tag:v avc3"},
            {"avc1", "-c:v libx264 -tag:v avc1"},
            {"mp4v", "-c:v mpeg4"},
        };
        // At 10 frames a second, the "-t 2" below gives 20 frames, and "-g 5" asks for a keyframe
        // at least every 5, so a stream has several keyframes and not just the first.
        std::string inputs = "-f lavfi -i testsrc=size=64x64:rate=10 ";
        std::string options;
        // This kind needs a second input and options per stream, so it is built here and not
        // looked up in the table.
        if (kind == "two-tracks") {
            inputs += "-f lavfi -i testsrc2=size=64x64:rate=10 ";
            options = "-map 0 -map 1 -c:v:0 libx265 -tag:v:0 hev1 -c:v:1 libx264 -tag:v:1 avc3";
        } else {
            options = kOptions.at(kind);
        }
        const std::string cmd = "ffmpeg -nostdin -v error -y " + inputs + "-t 2 -g 5 " + options +
                                " -x265-params log-level=none " + shellQuote(path.string());
        // The second command runs only if the first fails, and leaves out the log option, which
        // belongs to x265 alone. Its -y lets it replace whatever the first attempt left behind.
        if (fixtures::run(cmd) != 0 &&
            fixtures::run("ffmpeg -nostdin -v error -y " + inputs + "-t 2 -g 5 " + options + " " +
                          shellQuote(path.string())) != 0) {
            throw std::runtime_error("ffmpeg failed: " + cmd);
        }
    }

    inline static fixtures::TempDir* made_ = nullptr;
};

std::string tagOf(const std::filesystem::path& path, int stream = 0) {
    return fixtures::ffprobeCodecTag(path, stream);
}

// The stream's packets as ffmpeg copies them out: the same bytes before and after a relabel.
std::string packetSums(const std::filesystem::path& path, int stream = 0) {
    // The lines starting with # are framemd5's header, not packets. The rest hold each packet's
    // timestamps, size and checksum, so a shift in timing shows up as well as a changed byte.
    return fixtures::outputOf("ffmpeg -nostdin -v error -i " + shellQuote(path.string()) +
                              " -map 0:v:" + std::to_string(stream) +
                              " -c copy -f framemd5 - | grep -v '^#'");
}

TEST_F(Mp4CliTest, RelabelsToAppleLabelsKeepingEveryPacketAndUndoes) {
    struct Case {
        const char* kind;
        const char* before;
        const char* after;
    };
    // The kinds differ in where the sample entry lies: faststart puts the moov box ahead of the
    // media data, and the fragmented file starts with a moov without samples, followed by
    // fragments.
    const Case cases[] = {
        {"hev1", "hev1", "hvc1"},           {"hev1-repeated", "hev1", "hvc1"},
        {"hev1-faststart", "hev1", "hvc1"}, {"hev1-fragmented", "hev1", "hvc1"},
        {"hev1-mov", "hev1", "hvc1"},       {"avc3", "avc3", "avc1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Repeats the rule of extensionOf, which is private and so out of reach of a test body, a
        // class derived from the fixture.
        const std::string name =
            std::string(c.kind) + (std::string(c.kind).ends_with("-mov") ? ".mov" : ".mp4");
        const auto file = sample(c.kind, name);
        const Bytes original = readFile(file);
        const std::string packets = packetSums(file);
        const std::string frames = fixtures::decodedFrameSums(file);
        // Two empty texts would compare equal, and the check after the relabel would prove
        // nothing.
        ASSERT_FALSE(packets.empty());

        const CliRun run = runCli(dir, "--defaults " + name);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "patched " + name + " (" + c.before + " -> " + c.after + ")\n");
        EXPECT_EQ(tagOf(file), c.after);
        EXPECT_EQ(packetSums(file), packets);
        EXPECT_EQ(fixtures::decodedFrameSums(file), frames);
        const Bytes patched = readFile(file);
        // The relabel is done in place: a change of length would shift the media data that the
        // chunk offsets point to.
        ASSERT_EQ(patched.size(), original.size());

        // Labelled already: nothing to write.
        const CliRun again = runCli(dir, "--defaults " + name);
        EXPECT_EQ(again.out, "unchanged " + name + " (already " + c.after + ")\n");
        EXPECT_EQ(readFile(file), patched);

        // The run that found nothing to write must not count as the latest change: this single
        // undo has to reach past it to the relabel.
        EXPECT_EQ(runCli(dir, "--undo").status, 0);
        EXPECT_EQ(readFile(file), original);
    }
}

// ISO/IEC 14496-15: array_completeness is 1 for the parameter set arrays of "hvc1", and 0 by
// default for "hev1". A relabel sets it, the way back clears it.
TEST_F(Mp4CliTest, CompletenessBitsFollowTheLabel) {
    const auto file = sample("hev1", "a.mp4");
    const Bytes original = readFile(file);
    ASSERT_EQ(runCli(dir, "--defaults a.mp4").status, 0);
    const Bytes hvc1 = readFile(file);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < original.size(); ++i) {
        if (original[i] != hvc1[i]) {
            changed.push_back(i);
        }
    }
    // The 4 bytes of the label (3 differ: "hev1" -> "hvc1") and one byte for each of the
    // VPS, SPS and PPS arrays, whose top bit goes from 0 to 1.
    ASSERT_EQ(changed.size(), 5U);
    // The first two entries are the label's, 'e' -> 'v' and 'v' -> 'c', since 'h' and '1' stay the
    // same and the label comes before the arrays in the file.
    for (std::size_t k = 2; k < changed.size(); ++k) {
        // The low bits hold the NAL unit type and must stay: the VPS array's byte, type 32, goes
        // from 0x20 to 0xA0.
        EXPECT_EQ(original[changed[k]] | 0x80, hvc1[changed[k]]);
    }

    // This is a fresh relabel by explicit option, not an undo, so the original bytes can only come
    // back if the completeness bits are cleared along with the label.
    const CliRun back = runCli(dir, "--set-sample-entry hev1 a.mp4");
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, "patched a.mp4 (hvc1 -> hev1)\n");
    EXPECT_EQ(readFile(file), original);
}

TEST_F(Mp4CliTest, RelabelsEveryVideoTrackInOneWrite) {
    const auto file = sample("two-tracks", "two.mp4");
    const Bytes original = readFile(file);
    const std::string packets0 = packetSums(file, 0);
    const std::string packets1 = packetSums(file, 1);
    const CliRun run = runCli(dir, "--defaults two.mp4");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tagOf(file, 0), "hvc1");
    EXPECT_EQ(tagOf(file, 1), "avc1");
    EXPECT_EQ(packetSums(file, 0), packets0);
    EXPECT_EQ(packetSums(file, 1), packets1);
    // One undo has to restore both tracks, so the two relabels must have been recorded as one
    // change.
    EXPECT_EQ(runCli(dir, "--undo").status, 0);
    EXPECT_EQ(readFile(file), original);
}

TEST_F(Mp4CliTest, RefusalsLeaveTheFileAsItWasAndSayWhy) {
    struct Case {
        const char* kind;
        const char* options;
        const char* reason;
    };
    const Case cases[] = {
        {"mp4v", "--set-sample-entry xvid",
         "mp4v cannot become xvid: an MP4 relabel moves only between the labels of one codec"},
        {"hvc1", "--set-sample-entry avc1",
         "hvc1 cannot become avc1: an MP4 relabel moves only between the labels of one codec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + std::string(" ") + c.options);
        const auto file = sample(c.kind, "r.mp4");
        const Bytes original = readFile(file);
        // The reasons are compared in English, so the language is fixed here. Status 1 means the
        // file was refused; a command line that is itself wrong gives 2.
        const CliRun run = runCli(dir, std::string(c.options) + " r.mp4", "env LANG=C.UTF-8");
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr(c.reason));
        EXPECT_EQ(readFile(file), original);
    }
}

TEST_F(Mp4CliTest, ListsDryRunsSkipsAndWalksFolders) {
    sample("hev1", "a.mp4");
    sample("avc1", "b.m4v");
    std::filesystem::create_directory(dir / "sub");
    sample("avc3", "sub/c.mov");
    const Bytes a = readFile(dir / "a.mp4");

    const CliRun list = runCli(dir, "--defaults -l a.mp4 b.m4v", "env LANG=C.UTF-8");
    EXPECT_EQ(list.status, 0) << list.err;
    // The Apple label listed is the one a relabel would give, not the one present: this file still
    // says hev1.
    EXPECT_THAT(list.out, HasSubstr("a.mp4: track 1, sample entry hev1, family HEVC, Apple label "
                                    "hvc1: valid\n"));
    EXPECT_THAT(list.out, HasSubstr("b.m4v: track 1, sample entry avc1, family AVC, Apple label "
                                    "avc1: valid\n"));

    const CliRun dry = runCli(dir, "--defaults -n a.mp4");
    EXPECT_EQ(dry.out, "would patch a.mp4 (hev1 -> hvc1)\n");
    EXPECT_EQ(readFile(dir / "a.mp4"), a);

    // With MP4 handling off, the skip line names .avi as the only extension taken.
    const CliRun off = runCli(dir, "--defaults --mp4 off a.mp4");
    EXPECT_EQ(off.out, "skipped a.mp4 (not .avi)\n");
    EXPECT_EQ(readFile(dir / "a.mp4"), a);

    // The runs before this one must have left a.mp4 as hev1, or the walk would have nothing to
    // change in it. c.mov is reached only through -r, and b.m4v has its Apple label already and
    // keeps it.
    const CliRun walked = runCli(dir, "--defaults -r -q .");
    EXPECT_EQ(walked.status, 0) << walked.err;
    EXPECT_EQ(tagOf(dir / "a.mp4"), "hvc1");
    EXPECT_EQ(tagOf(dir / "b.m4v"), "avc1");
    EXPECT_EQ(tagOf(dir / "sub/c.mov"), "avc1");
}

}  // namespace
