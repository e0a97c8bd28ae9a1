// The relabel of MP4 sample entries on hand-built files: which relabels are made and which are
// refused, that a refused file is left byte for byte, that nothing but the planned bytes
// changes, and that a journaled relabel over spans far apart is undone.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AviFixtures.h"
#include "Mp4Builder.h"
#include "PatchFiles.h"
#include "RecordingReporter.h"
#include "core/i18n/Translation.h"
#include "core/journal/Journal.h"
#include "core/patch/Patcher.h"
#include "core/patch/Undo.h"
#include "core/settings/SettingsSchema.h"

namespace {

using namespace fixtures::mp4;
using fixtures::Bytes;
using kelmo::PatchOutcome;
using testing::HasSubstr;

// The bytes that differ, by offset.
std::vector<std::size_t> changedOffsets(const Bytes& a, const Bytes& b) {
    std::vector<std::size_t> changed;
    // Compares the length the two have in common, so a difference in size alone yields no offset.
    // Offsets come out in ascending order, which lets a test tell the label's bytes from those
    // behind it by index.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            changed.push_back(i);
        }
    }
    return changed;
}

// Gives the offset of the first match at or after `from`, or npos when there is none. `from` must
// not exceed the size of `b`, since it is added to the begin iterator unchecked.
std::size_t find(const Bytes& b, std::string_view text, std::size_t from = 0) {
    const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(),
                                text.begin(), text.end());
    return it == b.end() ? std::string::npos : static_cast<std::size_t>(it - b.begin());
}

// Starts from the usual HEVC track and swaps in the given sample entries. `chunkEntries` gets
// three values of 1 however many entries are passed.
Track trackWith(std::vector<Bytes> entries, const HevcMovieOptions& options = {.inBand = false}) {
    Track t = hevcTrack(options);
    t.entries = std::move(entries);
    t.chunkEntries.assign(3, 1);
    return t;
}

struct Mp4PatchTest : testing::Test {
    // Writes `file` to `path` afresh on each call, so a loop of cases never builds on what the
    // case before left there. Preparing and writing are separate steps: the write is applied and
    // closed before the return, so the caller can read the result from disk at once.
    kelmo::PatchResult patch(const Bytes& file, RecordingReporter& reporter,
                             const kelmo::Mp4Rule& rule = {}) {
        fixtures::writeFile(path, file);
        kelmo::FixedPatchSettings settings = kelmo::settings_schema::DesignDefaults();
        kelmo::PatchPlan plan(settings);
        plan.setMp4(rule);
        kelmo::PreparedPatch prepared =
            kelmo::PreparePatch(path.string(), plan, reporter, kelmo::PatchMode::Write);
        // With nothing to write there is no pending write to apply, and the file keeps the bytes
        // just put there.
        if (prepared.write) {
            prepared.write->apply();
            prepared.write->close();
        }
        return prepared.result;
    }

    // Must be declared before `path`, whose initializer uses it: members are initialized in order
    // of declaration.
    fixtures::TempDir dir;
    std::filesystem::path path = dir / "clip.mp4";
};

TEST_F(Mp4PatchTest, RelabelsOnlyWhereTheFileStillPlays) {
    const HevcParameterSets sets = hevcParameterSets();
    // The payload is all zeros, yet the dvhe case that carries this box expects a relabel, so that
    // case rests on the box being there and not on its contents.
    const Bytes dvcC = box("dvcC", Bytes(24, 0));
    std::vector<NalArray> noSps = sets.arrays();
    // The array itself stays in the record and merely loses its units, so an array that is present
    // but empty has to count as holding no SPS.
    noSps[1].units.clear();
    struct Case {
        const char* what;
        Bytes file;
        PatchOutcome outcome;
        // Also set for the unchanged case, where the result still names the label; null skips the
        // check of `newHandler`.
        const char* after;   // the label after, for a relabel
        std::string reason;  // the refusal's reason
    };
    const Case cases[] = {
        {"in-band copies equal to the record's", smallHevcMovie({.inBand = true}),
         PatchOutcome::Patched, "hvc1", ""},
        {"parameter sets only in the record", smallHevcMovie({.inBand = false}),
         PatchOutcome::Patched, "hvc1", ""},
        {"fragmented", smallHevcMovie({.inBand = true, .fragmented = true}),
         PatchOutcome::Patched, "hvc1", ""},
        {"moov after mdat", smallHevcMovie({.inBand = true, .moovFirst = false}),
         PatchOutcome::Patched, "hvc1", ""},
        {"an in-band SPS that differs", smallHevcMovie({.inBand = true, .inBandSpsDiffers = true}),
         PatchOutcome::Refused, nullptr,
         kelmo::Tr("parameter sets change inside the stream: relabelling would break playback")},
        {"an empty SPS array", movie({.tracks = {trackWith({visualEntry("hev1", {hvcC(noSps)})})}}),
         PatchOutcome::Refused, nullptr,
         kelmo::FormatText(
             kelmo::Tr("the %s box holds no %s, so players that need %s would find none"),
             {"hvcC", "SPS", "hvc1"})},
        {"no hvcC at all", movie({.tracks = {trackWith({visualEntry("hev1", {})})}}),
         PatchOutcome::Refused, nullptr,
         kelmo::Tr("no HEVC configuration box (hvcC) in the sample entry")},
        {"dvhe without its Dolby Vision box",
         movie({.tracks = {trackWith({visualEntry("dvhe", {hvcC(sets.arrays())})})}}),
         PatchOutcome::Refused, nullptr,
         kelmo::FormatText(
             kelmo::Tr("no Dolby Vision configuration box (dvcC or dvvC): %s needs one"),
             {"dvh1"})},
        {"dvhe with dvcC",
         movie({.tracks = {trackWith({visualEntry("dvhe", {hvcC(sets.arrays()), dvcC})})}}),
         PatchOutcome::Patched, "dvh1", ""},
        {"already hvc1", smallHevcMovie({.format = "hvc1"}), PatchOutcome::Unchanged, "hvc1", ""},
        {"a truncated moov", [] {
             Bytes b = smallHevcMovie({});
             // Drops the last 40 bytes without adjusting any box size. The outcome expected is
             // UnexpectedHeader and not Refused, so no reason is compared for this case.
             b.resize(b.size() - 40);
             return b;
         }(),
         PatchOutcome::UnexpectedHeader, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingReporter reporter;
        const kelmo::PatchResult result = patch(c.file, reporter);
        const Bytes after = fixtures::readFile(path);
        EXPECT_EQ(result.outcome, c.outcome);
        // Covers the unchanged file and the unreadable one as well as the refusals: whatever is
        // not patched must equal its input byte for byte.
        if (c.outcome != PatchOutcome::Patched) {
            EXPECT_EQ(after, c.file);
        }
        if (c.after != nullptr) {
            EXPECT_EQ(kelmo::FourCCText(*result.newHandler), c.after);
        }
        if (c.outcome == PatchOutcome::Refused) {
            // An assertion and not an expectation, because the next line indexes the first report.
            ASSERT_EQ(reporter.reports.size(), 1U);
            EXPECT_EQ(reporter.reports[0].reason, c.reason);
        }
        if (c.outcome == PatchOutcome::Patched) {
            // The label's bytes, and the completeness bytes that were clear, nothing else.
            for (std::size_t at : changedOffsets(c.file, after)) {
                // A changed byte may be any of the label's four, so the search starts up to three
                // bytes before it. For dvhe to dvh1 at offset 500 the changed byte is 503: the
                // search from 500 finds the label at 500, which is not past 503. A label that is
                // absent gives npos, which is greater than any offset and fails the test. Near the
                // start of the file the search begins at 0, so the subtraction cannot wrap.
                const bool label = find(after, c.after, at >= 3 ? at - 3 : 0) <= at;
                // Accepts a byte whose top bit went from clear to set while the other seven
                // stayed, such as 0x21 becoming 0xa1.
                const bool bit = (c.file[at] | 0x80) == after[at];
                EXPECT_TRUE(label || bit) << "byte " << at;
            }
        }
    }
}

TEST_F(Mp4PatchTest, EncryptedEntriesAndSeveralEntriesChangeTogether) {
    const HevcParameterSets sets = hevcParameterSets();
    // The first entry is encrypted: its own type is encv, and the codec's label sits in the frma
    // box inside sinf. The second carries the label as its type, so one relabel has to reach two
    // different places.
    const Bytes file = movie({.tracks = {trackWith({
                                  visualEntry("encv", {hvcC(sets.arrays()), sinf("hev1")}),
                                  visualEntry("hev1", {hvcC(sets.arrays())}),
                              })}});
    RecordingReporter reporter;
    const kelmo::PatchResult result = patch(file, reporter);
    ASSERT_EQ(result.outcome, PatchOutcome::Patched) << reporter.reports.size();
    const Bytes after = fixtures::readFile(path);
    EXPECT_NE(find(after, "encv"), std::string::npos);  // the protected entry keeps its type
    // The label follows the frma type directly, so one search for the joined text proves that this
    // particular label changed.
    EXPECT_NE(find(after, "frmahvc1"), std::string::npos);
    // Searches the whole file, so a single entry left with the old label would fail here.
    EXPECT_EQ(find(after, "hev1"), std::string::npos);
}

TEST_F(Mp4PatchTest, ChosenLabelsMoveWithinOneCodecOnly) {
    struct Case {
        const char* label;
        PatchOutcome outcome;
    };
    const Case cases[] = {
        {"hev1", PatchOutcome::Patched},
        {"hvc1", PatchOutcome::Unchanged},
        {"avc1", PatchOutcome::Refused},
        {"xvid", PatchOutcome::Refused},
    };
    // The file already says hvc1, so asking for hev1 is a real change, asking for hvc1 is none,
    // and the other two labels would leave HEVC.
    const Bytes file = smallHevcMovie({.format = "hvc1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingReporter reporter;
        const kelmo::PatchResult result =
            patch(file, reporter, {kelmo::Mp4Rule::Kind::Chosen, kelmo::FourCCOf(c.label)});
        EXPECT_EQ(result.outcome, c.outcome);
    }
    // Back to hev1 clears the completeness bits of the parameter set arrays.
    RecordingReporter reporter;
    // Starts again from the original bytes, since `patch` rewrites the file; the loop's last case
    // was a refusal.
    patch(file, reporter, {kelmo::Mp4Rule::Kind::Chosen, kelmo::FourCCOf("hev1")});
    const Bytes after = fixtures::readFile(path);
    const std::vector<std::size_t> changed = changedOffsets(file, after);
    ASSERT_EQ(changed.size(), 5U);  // "vc" -> "ev" is 2 bytes, then 3 arrays
    for (std::size_t k = 2; k < changed.size(); ++k) {
        // Apart from the top bit, which is masked off on the old side, the byte must be the same:
        // 0xa1 has to become 0x21.
        EXPECT_EQ(file[changed[k]] & 0x7f, after[changed[k]]);
    }
}

// Two tracks whose sample entries lie far apart (a large sample size table between them):
// one write with two spans, journaled, and undone byte for byte.
TEST_F(Mp4PatchTest, SpansFarApartAreJournaledAndUndone) {
    Track first = hevcTrack({.inBand = false}, 1);
    Track second = hevcTrack({.inBand = false}, 2);
    // At four bytes per size, 3000 samples add 12000 bytes to the first track's table, which is
    // enough for the distance of over 10000 asserted below.
    for (int i = 0; i < 3000; ++i) {
        first.samples.push_back(lengthPrefixed({hevcNal(1, Bytes(4, 1))}));
    }
    const Bytes file = movie({.tracks = {first, second}});
    const std::size_t firstEntry = find(file, "hev1");
    // The search resumes behind the four characters of the first match, or it would find that one
    // again.
    const std::size_t secondEntry = find(file, "hev1", firstEntry + 4);
    ASSERT_GT(secondEntry - firstEntry, 10000U);
    fixtures::writeFile(path, file);

    const kelmo::Journal journal((dir / "journal.tsv").string());
    RecordingReporter reporter;
    // This call takes the journal and does the writing itself, so there is no pending write to
    // apply here as in `patch`.
    const std::vector<kelmo::FileOutcome> outcomes = kelmo::PatchAviFiles(
        {path.string()}, kelmo::settings_schema::DesignDefaults(), reporter, &journal);
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(outcomes[0].result.outcome, PatchOutcome::Patched);
    const Bytes patched = fixtures::readFile(path);
    // The offset was found before the patch and still holds, because a relabel overwrites bytes in
    // place and moves nothing.
    EXPECT_EQ(kelmo::FourCCText(kelmo::FourCCOf(std::string_view(
                  reinterpret_cast<const char*>(patched.data()) + secondEntry, 4))),
              "hvc1");

    RecordingReporter undoReporter;
    const kelmo::UndoResult undone =
        kelmo::UndoLatestBatch(journal, undoReporter, kelmo::PatchMode::Write);
    EXPECT_EQ(fixtures::readFile(path), file);
    EXPECT_TRUE(undoReporter.reports.empty());
    ASSERT_EQ(undone.files.size(), 1U);
    ASSERT_TRUE(undone.files[0].before && undone.files[0].after);
    // Before and after are seen from the undo: it finds hvc1 in the file and puts hev1 back.
    EXPECT_EQ(kelmo::FourCCText(undone.files[0].before->label), "hvc1");
    EXPECT_EQ(kelmo::FourCCText(undone.files[0].after->label), "hev1");
    EXPECT_EQ(undone.files[0].after->family, kelmo::CodecFamily::Hevc);
}

// A movie whose "moov" lies past 4 GiB, behind an "mdat" with a 64-bit size, in a sparse file:
// the relabel reads only the boxes' headers on the way.
TEST_F(Mp4PatchTest, MoovPastFourGibibytes) {
    Bytes file =
        movie({.tracks = {hevcTrack({.inBand = false})}, .moovFirst = false, .largeMdat = true});
    // The match is at the box's type, and the box begins four bytes earlier with its 32-bit size.
    const std::size_t moov = find(file, "moov") - 4;
    const std::size_t mdat = find(file, "mdat") - 4;
    constexpr std::uint64_t kGap = (std::uint64_t{1} << 32) + 4096;
    // Grow mdat's largesize by the gap, and put moov after it.
    const std::uint64_t mdatSize =
        (std::uint64_t{be32At(file, mdat + 8)} << 32 | be32At(file, mdat + 12)) + kGap;
    putBE32(file, mdat + 8, static_cast<std::uint32_t>(mdatSize >> 32));
    putBE32(file, mdat + 12, static_cast<std::uint32_t>(mdatSize));
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Everything ahead of moov stays at its old offset, so the sample data has not moved; moov
    // alone goes behind the gap. The range between is never written and reads as zeros.
    const bool written =
        ::pwrite(fd, file.data(), moov, 0) == static_cast<ssize_t>(moov) &&
        ::pwrite(fd, file.data() + moov, file.size() - moov, static_cast<off_t>(moov + kGap)) ==
            static_cast<ssize_t>(file.size() - moov);
    ::close(fd);
    if (!written) {
        GTEST_SKIP() << "the file system takes no sparse file of 4 GiB";
    }
    RecordingReporter reporter;
    kelmo::PatchPlan plan(kelmo::settings_schema::DesignDefaults());
    kelmo::PreparedPatch prepared =
        kelmo::PreparePatch(path.string(), plan, reporter, kelmo::PatchMode::Write);
    ASSERT_EQ(prepared.result.outcome, PatchOutcome::Patched) << reporter.reports.size();
    ASSERT_TRUE(prepared.write);
    // The offset must exceed the gap, which is itself over 4 GiB, so one cut down to 32 bits would
    // fail here.
    EXPECT_GT(prepared.write->spans().front().offset, static_cast<std::int64_t>(kGap));
    prepared.write->apply();
    prepared.write->close();
    char label[4] = {};
    const int check = ::open(path.c_str(), O_RDONLY);
    // Reads just the four bytes at the reported offset, which avoids loading a file of more than 4
    // GiB into memory.
    ASSERT_EQ(::pread(check, label, 4, static_cast<off_t>(prepared.result.fields[0].offset)), 4);
    ::close(check);
    EXPECT_EQ(std::string(label, 4), "hvc1");
}

}  // namespace
