/*
 * Exercises the patching of single AVI headers and of dropped lists of files, from the codec table
 * to error texts. Most tests build a 256-byte header, write it to a temporary folder, run the
 * patcher with logging settings and a recording reporter, then read the file back. Three bytes
 * ranges matter: the handler FourCC at 112, the bit count at 186 and the compression FourCC at
 * 188. Settings and reports live in the fixture and carry over between the rounds of a loop, so a
 * loop that checks them resets what it needs first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AviFixtures.h"
#include "RecordingReporter.h"
#include "core/Errors.h"
#include "core/patch/AviPatcher.h"
#include "core/patch/BatchPatcher.h"
#include "core/settings/SettingsSchema.h"
#include "core/system/Paths.h"

namespace {

using fixtures::aviHeader;
using fixtures::Bytes;
using fixtures::fourAt;
using fixtures::readFile;
using fixtures::TempDir;
using fixtures::writeFile;
using kelmo::PatchOutcome;
using testing::ElementsAre;

// Design values, and a log of which setting was read when.
struct LoggingSettings : kelmo::FixedPatchSettings {
    // The getters look at `values` on every call, so a test may change a field between two patches
    // and the next one sees it.
    LoggingSettings() { values = kelmo::settings_schema::DesignDefaults().values; }

    std::string xvidHandler() const override { return log("xvidHandler", values.xvidHandler); }
    std::string xvidCompression() const override {
        return log("xvidCompression", values.xvidCompression);
    }
    bool xvidSetsBitCount() const override {
        return log("xvidSetsBitCount", values.xvidSetsBitCount);
    }
    std::string xvidBitCount() const override { return log("xvidBitCount", values.xvidBitCount); }
    std::string mpeg4Handler() const override { return log("mpeg4Handler", values.mpeg4Handler); }
    std::string mpeg4Compression() const override {
        return log("mpeg4Compression", values.mpeg4Compression);
    }
    bool divx3ToMsMpeg4() const override { return log("divx3ToMsMpeg4", values.divx3ToMsMpeg4); }

    // Mutable because the overridden getters are const. The log grows until a test clears it.
    mutable std::vector<std::string> reads;

private:
    template <typename T>
    T log(const char* name, const T& value) const {
        // One entry per call, in call order, so a setting read twice shows up twice and comparing
        // the vector checks order as well as content.
        reads.emplace_back(name);
        return value;
    }
};

// GoogleTest builds a new fixture for each test, so folder, settings and reports never leak from
// one test to another, only from round to round inside one.
class AviPatcherTest : public testing::Test {
protected:
    // Loops call this again with the same name to put fresh bytes back before the next round. The
    // returned string is also what reports and exceptions are compared with.
    std::string file(std::string_view name, const Bytes& bytes) {
        const auto path = dir / name;
        writeFile(path, bytes);
        return path.string();
    }

    // Keeps only the outcome. Tests that need the header problem, the new codes or a dry run call
    // PatchAviFile themselves.
    PatchOutcome patch(const std::string& path) {
        return kelmo::PatchAviFile(path, settings, reporter).outcome;
    }

    TempDir dir;
    LoggingSettings settings;
    RecordingReporter reporter;
};

// The fixture's compression is "XVID" unless a test passes another, so "XVID" as compressionOut
// outside the XviD rows means that 188 was not written.
struct FamilyCase {
    const char* handlerIn;  // 4 bytes at 112
    bool divx3ToMsMpeg4;
    PatchOutcome outcome;
    const char* handlerOut;
    const char* compressionOut;
};

// The codec table with the design values: every entry, the case rules and the key cut at
// the first zero byte.
TEST_F(AviPatcherTest, ClassifiesAndRewritesByFamily) {
    using std::string_literals::operator""s;
    // The DIV1 to DIV3 rows take their new code from the digit: DIV2 becomes MP42 in both places,
    // but only with the flag set. DX50 and MP43, which the patcher itself writes, are not keys of
    // the table, so a file already converted to them is not recognised again.
    const FamilyCase cases[] = {
        {"XVID", false, PatchOutcome::Patched, "XVID", "XVID"},
        {"xvid", false, PatchOutcome::Patched, "XVID", "XVID"},
        {"DIVX", false, PatchOutcome::Patched, "DIVX", "DX50"},
        {"divx", false, PatchOutcome::Patched, "DIVX", "DX50"},
        {"3IV2", false, PatchOutcome::Patched, "DIVX", "DX50"},
        {"3IVX", false, PatchOutcome::Patched, "DIVX", "DX50"},
        {"RMP4", false, PatchOutcome::Patched, "DIVX", "DX50"},
        {"DM4V", false, PatchOutcome::Patched, "DIVX", "DX50"},
        {"WV1F", false, PatchOutcome::Patched, "DIVX", "DX50"},
        {"FMP4", false, PatchOutcome::Patched, "DIVX", "DX50"},
        {"HDX4", false, PatchOutcome::Patched, "DIVX", "DX50"},
        {"DIV1", true, PatchOutcome::Patched, "MP41", "MP41"},
        {"DIV2", true, PatchOutcome::Patched, "MP42", "MP42"},
        {"div3", true, PatchOutcome::Patched, "MP43", "MP43"},
        {"DIV3", false, PatchOutcome::LeftAlone, "DIV3", "XVID"},
        {"DX50", false, PatchOutcome::Unrecognised, "DX50", "XVID"},
        {"MP43", true, PatchOutcome::Unrecognised, "MP43", "XVID"},
        {"H264", false, PatchOutcome::Unrecognised, "H264", "XVID"},
        {"VIDD", false, PatchOutcome::Unrecognised, "VIDD", "XVID"},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.handlerIn);
        settings.values.divx3ToMsMpeg4 = c.divx3ToMsMpeg4;
        settings.values.xvidSetsBitCount = true;  // never honoured outside the XviD family
        // Differs from the fixture's 24 on purpose. In the "XVID" row both codes already hold
        // their final value, so the bit count going from 24 to 16 is the only change that makes
        // the outcome Patched.
        settings.values.xvidBitCount = "16";
        const std::string path = file("case.avi", aviHeader(c.handlerIn));
        EXPECT_EQ(patch(path), c.outcome);
        const Bytes after = readFile(path);
        EXPECT_EQ(fourAt(after, 112), c.handlerOut);
        EXPECT_EQ(fourAt(after, 188), c.compressionOut);
        const bool xvid =
            std::string_view(c.handlerIn) == "XVID" || std::string_view(c.handlerIn) == "xvid";
        EXPECT_EQ(after[186], xvid ? 16 : 24);
        // Byte 187 is the high half of the 16-bit count. The fixture's odd value there would show
        // a write two bytes wide.
        EXPECT_EQ(after[187], 0xAB);
        EXPECT_EQ(after.size(), 256u);
    }
}

TEST_F(AviPatcherTest, KeyEndsAtTheFirstZeroByte) {
    struct KeyCase {
        std::string handler;
        // Counted from 1, with 0 for not found. The values fit a search in the four-letter codes
        // joined in one string: XVID starts at 1, DIVX at 5, and "IV2" is found at 10, inside
        // 3IV2.
        int position;
        kelmo::CodecFamily family;
    };
    using std::string_literals::operator""s;
    // A hit counts only where a code begins. "DIV" at 5 and "X" at 1 do, while "F" at 28 is the
    // last letter of WV1F and "VIDD" at 2 straddles XVID and DIVX. A leading zero byte leaves an
    // empty key, which is found nowhere.
    const KeyCase cases[] = {
        {"DIV\0"s, 5, kelmo::CodecFamily::Mpeg4},
        {"X\0\0\0"s, 1, kelmo::CodecFamily::XviD},
        {"F\0\0\0"s, 28, kelmo::CodecFamily::Unrecognised},
        {"\0\0\0\0"s, 0, kelmo::CodecFamily::Unrecognised},
        {"\0XVI"s, 0, kelmo::CodecFamily::Unrecognised},
        {"IV2\0"s, 10, kelmo::CodecFamily::Unrecognised},
        {"VIDD"s, 2, kelmo::CodecFamily::Unrecognised},
    };
    for (const KeyCase& c : cases) {
        kelmo::FourCC f{};
        // The s suffix on the literals keeps their zero bytes, so each handler really has four
        // bytes to copy. A plain C string would end at the first zero.
        std::memcpy(f.data(), c.handler.data(), 4);
        EXPECT_EQ(kelmo::FindFourCCPosition(f), c.position) << kelmo::FourCCText(f);
        EXPECT_EQ(kelmo::ClassifyFourCC(f), c.family) << kelmo::FourCCText(f);
    }

    // "DIV" + NUL is patched as DivX; the zero byte is kept where mpeg4Handler is shorter.
    settings.values.mpeg4Handler = "XV";
    // The length is given because the constructor would otherwise stop at the zero byte. With "XV"
    // as the new handler, bytes 0 and 1 are replaced and "V" and NUL stay from the file, giving
    // "XVV" and NUL.
    const std::string path = file("div.avi", aviHeader(std::string("DIV\0", 4)));
    EXPECT_EQ(patch(path), PatchOutcome::Patched);
    EXPECT_EQ(fourAt(readFile(path), 112), std::string("XVV\0", 4));
}

TEST_F(AviPatcherTest, UnrecognisedFourCCWarnsWithTheBytesAsRead) {
    const std::string zeros = file("zeros.avi", aviHeader(std::string(4, '\0')));
    const std::string h264 = file("h264.avi", aviHeader("h264"));
    const Bytes before = readFile(zeros);
    EXPECT_EQ(patch(zeros), PatchOutcome::Unrecognised);
    EXPECT_EQ(patch(h264), PatchOutcome::Unrecognised);
    // ASSERT rather than EXPECT, since the lines below index into the vector.
    ASSERT_EQ(reporter.reports.size(), 2u);
    EXPECT_EQ(reporter.reports[0].kind, "warning");
    EXPECT_EQ(
        reporter.reports[0].message,
        "FourCC\"\\x00\\x00\\x00\\x00\"は処理できないデータです。DivX系やXviD系のデータならば対応"
        "したいのでご連絡ください。");
    EXPECT_EQ(reporter.reports[0].path, zeros);
    // Lookup ignores case, but the message must show the lower-case letters found in the file.
    EXPECT_THAT(reporter.reports[1].message, testing::StartsWith("FourCC\"h264\"は"));
    EXPECT_EQ(readFile(zeros), before);
    EXPECT_TRUE(settings.reads.empty()) << "no setting is read for an unrecognised FourCC";
}

TEST_F(AviPatcherTest, ReadsEachSettingOnlyWhenItsStepNeedsIt) {
    struct OrderCase {
        const char* handler;
        bool xvidSetsBitCount;
        bool divx3ToMsMpeg4;
        std::vector<std::string> reads;
    };
    // The bit count comes before the two codes. FMP4 never asks for it, even with the flag set,
    // and DIV2 reads just its flag: when set, the new codes come from the table and not from a
    // setting.
    const OrderCase cases[] = {
        {"XVID",
         true,
         false,
         {"xvidSetsBitCount", "xvidBitCount", "xvidHandler", "xvidCompression"}},
        {"XVID", false, false, {"xvidSetsBitCount", "xvidHandler", "xvidCompression"}},
        {"FMP4", true, false, {"mpeg4Handler", "mpeg4Compression"}},
        {"DIV2", false, false, {"divx3ToMsMpeg4"}},
        {"DIV2", false, true, {"divx3ToMsMpeg4"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.handler);
        settings.reads.clear();
        settings.values.xvidSetsBitCount = c.xvidSetsBitCount;
        settings.values.divx3ToMsMpeg4 = c.divx3ToMsMpeg4;
        // The outcome does not matter here, only what was read on the way to it.
        patch(file("order.avi", aviHeader(c.handler)));
        EXPECT_EQ(settings.reads, c.reads);
    }
}

TEST_F(AviPatcherTest, BitCountTakesTheLowByteOfTheInteger) {
    // The text is converted to an integer first and cut to eight bits after: 300 is 0x12C and
    // leaves 0x2C, -1 leaves 0xFF, and 256 leaves 0. A leading dollar sign marks hexadecimal.
    const std::pair<const char*, int> cases[] = {{"16", 0x10}, {"24", 0x18}, {"300", 0x2C},
                                                 {"-1", 0xFF}, {"256", 0},   {"$1F", 0x1F}};
    settings.values.xvidSetsBitCount = true;
    for (const auto& [text, byte] : cases) {
        settings.values.xvidBitCount = text;
        // Handler and compression already match the design values, so the outcome depends on the
        // bit count alone.
        const std::string path = file("bits.avi", aviHeader("XVID"));
        // The fixture holds 24 already: nothing to write then.
        EXPECT_EQ(patch(path), byte == 24 ? PatchOutcome::Unchanged : PatchOutcome::Patched);
        const Bytes after = readFile(path);
        EXPECT_EQ(after[186], byte) << text;
        EXPECT_EQ(after[187], 0xAB) << "the high byte is never touched";
    }
}

TEST_F(AviPatcherTest, CodesAreCutOrCompletedToFourBytes) {
    struct CodeCase {
        std::string xvidHandler, xvidCompression, handlerOut, compressionOut;
    };
    // Longer codes lose their tail, and shorter ones keep the file's bytes from where they end:
    // "AB" over "xvid" gives "ABid". An empty code therefore changes nothing.
    const CodeCase cases[] = {
        {"AB", "DX50", "ABid", "DX50"},
        {"XVIDEO", "DX50XX", "XVID", "DX50"},
        {"", "", "xvid", "MP4S"},
        // A short code for 188 is completed with what the file holds there, as at 112.
        {"XVID", "D", "XVID", "DP4S"},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.xvidHandler + "/" + c.xvidCompression);
        settings.values.xvidHandler = c.xvidHandler;
        settings.values.xvidCompression = c.xvidCompression;
        // Lower-case handler and a compression unlike the settings, so that kept bytes can be told
        // from written ones.
        const std::string path = file("codes.avi", aviHeader("xvid", "MP4S"));
        const bool same = c.handlerOut == "xvid" && c.compressionOut == "MP4S";
        EXPECT_EQ(patch(path), same ? PatchOutcome::Unchanged : PatchOutcome::Patched);
        const Bytes after = readFile(path);
        EXPECT_EQ(fourAt(after, 112), c.handlerOut);
        EXPECT_EQ(fourAt(after, 188), c.compressionOut);
    }
}

// Files that carry a known FourCC at 112 but are not AVI headers in the expected layout are
// never written, never grow, and the drop goes on.
TEST_F(AviPatcherTest, RefusesHeadersInAnotherLayout) {
    // Each variant breaks one thing and leaves a known FourCC at 112, so the refusal must come
    // from the layout check and not from the codec table. The offsets used by the patcher are
    // fixed and hold only if every chunk before them has its usual size.
    Bytes wave = aviHeader("XVID");
    fixtures::putTag(wave, 8, "WAVE");
    Bytes bigAvih = aviHeader("DIVX");
    fixtures::putLE32(bigAvih, 28, 64);
    Bytes audio = aviHeader("XVID");
    fixtures::putTag(audio, 108, "auds");
    Bytes smallStrf = aviHeader("DIVX");
    // One less than the 40 bytes of a BITMAPINFOHEADER, which holds the bit count and the
    // compression.
    fixtures::putLE32(smallStrf, 168, 39);
    Bytes noStrh = aviHeader("XVID");
    fixtures::putTag(noStrh, 100, "strd");
    Bytes truncated150 = aviHeader("DIVX");
    truncated150.resize(150);
    Bytes truncated211 = aviHeader("DIV3");
    // The format data starts at 172 and takes 40 bytes, so a full header ends at 212. This one
    // lacks the last byte, although 186 to 191 are all present.
    truncated211.resize(211);

    // Without this the DIV3 file would be LeftAlone before its layout is looked at.
    settings.values.divx3ToMsMpeg4 = true;
    const std::pair<const char*, Bytes*> cases[] = {
        {"wave.avi", &wave},         {"avih.avi", &bigAvih}, {"auds.avi", &audio},
        {"strf.avi", &smallStrf},    {"strh.avi", &noStrh},  {"t150.avi", &truncated150},
        {"t211.avi", &truncated211},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        reporter.reports.clear();
        settings.reads.clear();
        const std::string path = file(name, *bytes);
        const kelmo::PatchResult result = kelmo::PatchAviFile(path, settings, reporter);
        EXPECT_EQ(result.outcome, PatchOutcome::UnexpectedHeader);
        EXPECT_FALSE(result.headerProblem.empty());
        EXPECT_EQ(readFile(path), *bytes);
        ASSERT_EQ(reporter.reports.size(), 1u);
        EXPECT_EQ(reporter.reports[0].kind, "warning");
        EXPECT_EQ(reporter.reports[0].message, kelmo::patch_text::kUnexpectedHeader);
        EXPECT_EQ(reporter.reports[0].path, path);
        // Only divx3ToMsMpeg4 (DivX ;-)) may have been read to decide that a write was due.
        for (const std::string& read : settings.reads) {
            EXPECT_EQ(read, "divx3ToMsMpeg4");
        }
    }
}

TEST_F(AviPatcherTest, UnopenableFilesAreReportedAndLeftAlone) {
    const std::string readOnly = file("ro.avi", aviHeader("XVID"));
    // Permission bits do not stop root, so this case relies on the tests running as an ordinary
    // user.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const auto folder = dir / "folder.avi";
    std::filesystem::create_directory(folder);
    const std::string missing = (dir / "missing.avi").string();
    // Opening a pipe for reading normally waits for a writer. The patcher has to turn it down
    // without hanging.
    ASSERT_EQ(::mkfifo((dir / "pipe.avi").c_str(), 0644), 0);

    for (const std::string& path :
         {readOnly, folder.string(), missing, (dir / "pipe.avi").string()}) {
        SCOPED_TRACE(path);
        reporter.reports.clear();
        EXPECT_EQ(patch(path), PatchOutcome::CannotOpen);
        ASSERT_EQ(reporter.reports.size(), 1u);
        EXPECT_EQ(reporter.reports[0].kind, "error");
        EXPECT_EQ(reporter.reports[0].message, kelmo::patch_text::kCannotOpen);
        EXPECT_EQ(reporter.reports[0].path, path);
    }
    EXPECT_EQ(readFile(readOnly), aviHeader("XVID"));
}

TEST_F(AviPatcherTest, ShortFileIsAReadPastTheEnd) {
    Bytes shortFile = aviHeader("XVID");
    // The handler takes bytes 112 to 115 and so needs 116 bytes. With 115 the FourCC itself cannot
    // be read, which throws; a file cut later, such as at 150, gets the UnexpectedHeader outcome
    // instead.
    shortFile.resize(115);
    const std::string path = file("short.avi", shortFile);
    try {
        patch(path);
        FAIL() << "expected FileError";
    } catch (const kelmo::FileError& e) {
        EXPECT_EQ(e.code(), kelmo::FileError::kReadPastEnd);
        EXPECT_STREQ(e.what(), "ファイルの末尾以降を読み込みました");
        EXPECT_EQ(e.detail(), path);
    }
    EXPECT_EQ(readFile(path), shortFile);
}

// The file's size changes between the reading of its header and the write (another program
// truncates or appends to it): nothing is written, so the file keeps its new size and bytes.
TEST_F(AviPatcherTest, FileResizedBeforeTheWriteIsLeftAsItIs) {
    struct Case {
        const char* name;
        std::size_t newSize;
    };
    const Case cases[] = {{"truncated", 0}, {"cut in the header", 150}, {"grown", 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("resized.avi", aviHeader("XVID"));
        // The fixture's codes already equal the design values, so another handler is needed to
        // have a write prepared at all.
        settings.values.xvidHandler = "DIVX";
        kelmo::PreparedPatch prepared =
            kelmo::PreparePatch(path, settings, reporter, kelmo::PatchMode::Write);
        ASSERT_TRUE(prepared.write);
        // truncate also lengthens a file, filling with zero bytes, which serves the "grown" case.
        // All three sizes differ from the 256 seen when the patch was prepared.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.newSize)), 0);
        const Bytes resized = readFile(path);
        try {
            prepared.write->apply();
            // Unlike FAIL, this does not leave the test, so the remaining sizes are still tried.
            ADD_FAILURE() << "expected FileError";
        } catch (const kelmo::FileError& e) {
            EXPECT_EQ(e.code(), kelmo::FileError::kChangedDuringRun);
            EXPECT_EQ(e.detail(), path);
        }
        EXPECT_EQ(readFile(path), resized);
    }
}

TEST_F(AviPatcherTest, BadBitCountTextFailsBeforeAnyWrite) {
    settings.values.xvidSetsBitCount = true;
    settings.values.xvidBitCount = "abc";
    // The compression here differs from the design value, so a write is due. Finding the bytes
    // unchanged afterwards shows that the number is converted before anything is written.
    const std::string path = file("x.avi", aviHeader("XVID", "DIVX"));
    try {
        patch(path);
        FAIL() << "expected ConversionError";
    } catch (const kelmo::ConversionError& e) {
        EXPECT_STREQ(e.what(), "'abc' は整数ではありません");
        EXPECT_EQ(e.detail(), path);
    }
    EXPECT_EQ(readFile(path), aviHeader("XVID", "DIVX"));

    // Not read at all while xvidSetsBitCount is clear.
    settings.values.xvidSetsBitCount = false;
    // The text is still "abc", yet the patch now succeeds and replaces the DIVX compression.
    EXPECT_EQ(patch(path), PatchOutcome::Patched);
}

TEST_F(AviPatcherTest, DropPatchesAviFilesInOrderAndSkipsTheRest) {
    const std::string a = file("a.avi", aviHeader("DIVX"));
    const std::string b = file("b.txt", aviHeader("DIVX"));
    const std::string c = file("C.AVI", aviHeader("DIVX"));
    const std::string bak = file("d.avi.bak", aviHeader("DIVX"));
    const std::string noDot = file("avi", aviHeader("DIVX"));
    const std::string bare = file(".avi", aviHeader("DIVX"));

    // Only the names differ, since all six files hold the same patchable header. Names without the
    // extension are passed over silently, hence the empty report list.
    kelmo::PatchAviFiles({a, b, c, bak, noDot, bare}, settings, reporter);

    EXPECT_TRUE(reporter.reports.empty());
    for (const std::string& patched : {a, c, bare}) {
        EXPECT_EQ(fourAt(readFile(patched), 188), "DX50") << patched;
    }
    for (const std::string& skipped : {b, bak, noDot}) {
        EXPECT_EQ(fourAt(readFile(skipped), 188), "XVID") << skipped;
    }
}

TEST_F(AviPatcherTest, DropGoesOnAfterReportsAndFailures) {
    const std::string folder = (dir / "folder.avi").string();
    std::filesystem::create_directory(folder);
    const std::string unknown = file("1.avi", aviHeader("DX50", "DX50"));
    const std::string first = file("2.avi", aviHeader("DIVX"));
    Bytes tooShort = aviHeader("DIVX");
    // Ends before the handler at 112, so reading it throws. The list run must catch that and
    // record it as "failed", or 4.avi would never be reached.
    tooShort.resize(100);
    const std::string broken = file("3.avi", tooShort);
    const std::string last = file("4.avi", aviHeader("DIVX"));

    kelmo::PatchAviFiles({folder, unknown, first, broken, last}, settings, reporter);

    // Reports follow the order of the files, and the two patched ones add none: folder, unknown
    // code, short file.
    ASSERT_EQ(reporter.reports.size(), 3u);
    EXPECT_EQ(reporter.reports[0].kind, "error");
    EXPECT_EQ(reporter.reports[0].reason, "ファイルではなくフォルダーです");
    EXPECT_EQ(reporter.reports[1].kind, "warning");
    EXPECT_EQ(reporter.reports[2].kind, "failed");
    EXPECT_EQ(reporter.reports[2].path, broken);
    EXPECT_EQ(reporter.reports[2].message, "ファイルの末尾以降を読み込みました");
    EXPECT_EQ(fourAt(readFile(first), 188), "DX50");
    EXPECT_EQ(fourAt(readFile(last), 188), "DX50");
}

TEST_F(AviPatcherTest, DryRunComputesTheWritesWithoutWriting) {
    settings.values.xvidSetsBitCount = true;
    settings.values.xvidCompression = "DX50";
    const std::string path = file("dry.avi", aviHeader("xvid", "XVID"));
    // Sets the mode explicitly so that the file is writable whatever the umask, since the dry run
    // checks that too.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const kelmo::PatchResult r =
        kelmo::PatchAviFile(path, settings, reporter, kelmo::PatchMode::DryRun);
    EXPECT_EQ(r.outcome, PatchOutcome::Patched);
    EXPECT_EQ(kelmo::FourCCText(*r.newHandler), "XVID");
    EXPECT_EQ(kelmo::FourCCText(*r.newCompression), "DX50");
    // The new count is filled in even though the file already holds 24. The outcome is Patched
    // because of the two codes.
    EXPECT_EQ(r.newBitCount, 24);
    EXPECT_EQ(readFile(path), aviHeader("xvid", "XVID"));

    // A file the real run could not open is reported in a dry run too.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(kelmo::PatchAviFile(path, settings, reporter, kelmo::PatchMode::DryRun).outcome,
              PatchOutcome::CannotOpen);
}

TEST(InOutErrorTest, MessagesByCode) {
    using kelmo::FileError;
    // These texts reach the user through what(), so the wording is part of the contract.
    const std::pair<int, const char*> codes[] = {
        {FileError::kFileNotFound, "ファイルが見つかりません"},
        {FileError::kInvalidFileName, "ファイル名の指定が間違っています"},
        {FileError::kTooManyOpenFiles, "オープンしたファイルが多すぎます"},
        {FileError::kAccessDenied, "ファイルへのアクセスが拒否されました"},
        {FileError::kReadPastEnd, "ファイルの末尾以降を読み込みました"},
        {FileError::kDiskFull, "ディスクがいっぱいです"},
        {FileError::kChangedDuringRun,
         "実行中にファイルのサイズが変わったため、書き込みませんでした"},
        {32, "I/O エラー (32)"},  // any other code: the number itself
    };
    for (const auto& [code, message] : codes) {
        // Wrapped in std::string to compare the characters and not two pointers.
        EXPECT_EQ(FileError(code, "p").what(), std::string(message));
    }
    // Several system errors share one code, such as the three that mean access denied. An errno
    // without an entry of its own, like EFBIG, keeps its number.
    const std::pair<int, int> errnos[] = {
        {ENOENT, FileError::kFileNotFound},
        {ENOTDIR, FileError::kInvalidFileName},
        {EMFILE, FileError::kTooManyOpenFiles},
        {ENFILE, FileError::kTooManyOpenFiles},
        {EACCES, FileError::kAccessDenied},
        {EPERM, FileError::kAccessDenied},
        {EROFS, FileError::kAccessDenied},
        {ENOSPC, FileError::kDiskFull},
        {EFBIG, EFBIG},
    };
    for (const auto& [err, code] : errnos) {
        EXPECT_EQ(FileError::fromErrno(err, "p").code(), code) << err;
    }
    // EIO has the number of "access denied" but is not one: a plain I/O error.
    EXPECT_STREQ(FileError::fromErrno(EIO, "p").what(), "I/O エラー (5)");
}

TEST(AviExtensionTest, MatchesDotAviInAnyCase) {
    // Only the end of the file name counts: a folder called m.avi does not help, nor does a
    // trailing space pass. A file named just ".avi" matches, although std::filesystem would report
    // no extension for it.
    const std::pair<const char*, bool> cases[] = {
        {"/m/a.avi", true},   {"/m/C.AVI", true},      {"/m/.avi", true}, {"/m/x.Avi", true},
        {"b.txt", false},     {"/m/a.avi.bak", false}, {"/m/avi", false}, {"/m.avi/file", false},
        {"/m/a.avi ", false}, {"/m/a.avix", false},    {"/m/a.", false},  {"", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(kelmo::HasAviExtension(path), expected) << path;
    }
}

}  // namespace
