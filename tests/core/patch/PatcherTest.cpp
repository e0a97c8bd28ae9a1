/*
 * Runs the AVI patcher on small headers written to a temporary directory and compares the outcome,
 * the reports and the bytes on disk with what is expected. A case builds a 256-byte header, spoils
 * or resizes it where needed, and goes through PatchAviFile for one path, PatchAviFiles for a
 * drop, or PreparePatch followed by apply and close when the two stages matter. The bytes checked
 * are the handler at 112, the bit count at 186 and the compression at 188. Refusals are also
 * checked for leaving the file as it was. The last tests cover error messages and the extension
 * rule without any files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AviFixtures.h"
#include "PatchFiles.h"
#include "RecordingReporter.h"
#include "core/Errors.h"
#include "core/patch/Patcher.h"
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
    // Starts from the design values, so a test sets only the fields it is about and the rest keep
    // their defaults.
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
    std::string xvidAlso() const override { return log("xvidAlso", values.xvidAlso); }
    std::string mpeg4Also() const override { return log("mpeg4Also", values.mpeg4Also); }

    // Setting names in the order they were read, repeats included. It is mutable because the
    // getters that add to it are const.
    mutable std::vector<std::string> reads;

private:
    // The getters above come through here, so a read cannot return a value without being logged. T
    // covers the two kinds of setting, text and flag.
    template <typename T>
    T log(const char* name, const T& value) const {
        reads.emplace_back(name);
        return value;
    }
};

// Googletest builds a new fixture object for each test, so changed settings and collected reports
// do not leak from one test to the next. Within a test they do carry over from row to row, which
// is why the loops set every value they depend on and clear the reports before counting them.
class AviPatcherTest : public testing::Test {
protected:
    // Writes the bytes under the test's own directory and returns the full path as text. Loops
    // call it again with the same name to put a fresh header in place of the one the previous row
    // may have patched.
    std::string file(std::string_view name, const Bytes& bytes) {
        const auto path = dir / name;
        writeFile(path, bytes);
        return path.string();
    }

    // Keeps only the outcome. SettingError and FileError pass straight through, so tests that
    // expect a refusal catch them around this call. Tests that need the new codes or the header
    // problem call PatchAviFile themselves.
    PatchOutcome patch(const std::string& path) {
        return kelmo::PatchAviFile(path, settings, reporter).outcome;
    }

    TempDir dir;
    LoggingSettings settings;
    RecordingReporter reporter;
};

struct FamilyCase {
    const char* handlerIn;  // 4 bytes at 112
    bool divx3ToMsMpeg4;
    PatchOutcome outcome;
    // When nothing is written this is simply handlerIn again, with its letter case as it was.
    const char* handlerOut;
    // The header starts with XVID at 188, so XVID in a row that is not Patched means the field was
    // left alone.
    const char* compressionOut;
};

// The codec table with the design values: every entry, the case rules and the key cut at
// the first zero byte.
TEST_F(AviPatcherTest, ClassifiesAndRewritesByFamily) {
    using std::string_literals::operator""s;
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
        // Differs from the 24 in the header, so a bit count written for the wrong family would
        // show up at 186.
        settings.values.xvidBitCount = "16";
        const std::string path = file("case.avi", aviHeader(c.handlerIn));
        // The first row is Patched although its handler and compression already hold the wanted
        // codes: the bit count going from 24 to 16 is change enough.
        EXPECT_EQ(patch(path), c.outcome);
        const Bytes after = readFile(path);
        EXPECT_EQ(fourAt(after, 112), c.handlerOut);
        EXPECT_EQ(fourAt(after, 188), c.compressionOut);
        const bool xvid =
            std::string_view(c.handlerIn) == "XVID" || std::string_view(c.handlerIn) == "xvid";
        // Only the low byte of the 16-bit field changes. The high byte starts as 0xAB, a value
        // that a write of both bytes would replace with 0.
        EXPECT_EQ(after[186], xvid ? 16 : 24);
        EXPECT_EQ(after[187], 0xAB);
        EXPECT_EQ(after.size(), 256u);
    }
}

TEST_F(AviPatcherTest, KeyEndsAtTheFirstZeroByte) {
    struct KeyCase {
        // Four bytes exactly, since the loop copies 4 from it. The s suffix keeps the zero bytes,
        // where a plain C string would end at the first one.
        std::string handler;
        // Counted from 1 in the joined text of the table, with 0 for an empty key.
        int position;
        kelmo::CodecFamily family;
    };
    using std::string_literals::operator""s;
    // Being found is not enough to be recognised. "VIDD" is found at 2, running from the end of
    // XVID into the D of the next entry, "IV2" at 10 and "F" at 28, and none of these is the start
    // of an entry. "X" at 1 and "DIV" at 5 are starts, so a shortened key there still gets a
    // family.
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
        std::memcpy(f.data(), c.handler.data(), 4);
        EXPECT_EQ(kelmo::FindFourCCPosition(f), c.position) << kelmo::FourCCText(f);
        EXPECT_EQ(kelmo::ClassifyFourCC(f), c.family) << kelmo::FourCCText(f);
    }

    // "DIV" + NUL is patched as DivX, and the zero byte goes with the rest of the old code.
    settings.values.mpeg4Handler = "XVID";
    // The length is given because the constructor would otherwise stop at the zero and pass on
    // three bytes.
    const std::string path = file("div.avi", aviHeader(std::string("DIV\0", 4)));
    EXPECT_EQ(patch(path), PatchOutcome::Patched);
    EXPECT_EQ(fourAt(readFile(path), 112), "XVID");
}

TEST_F(AviPatcherTest, UnrecognisedFourCCWarnsWithTheBytesAsRead) {
    // Neither code is in the table. The zeros show how unprintable bytes appear in the message, as
    // \x00 each, and the lower-case h264 shows that the message quotes the file and not an
    // upper-cased copy used for matching.
    const std::string zeros = file("zeros.avi", aviHeader(std::string(4, '\0')));
    const std::string h264 = file("h264.avi", aviHeader("h264"));
    const Bytes before = readFile(zeros);
    EXPECT_EQ(patch(zeros), PatchOutcome::Unrecognised);
    EXPECT_EQ(patch(h264), PatchOutcome::Unrecognised);
    ASSERT_EQ(reporter.reports.size(), 2u);
    EXPECT_EQ(reporter.reports[0].kind, "warning");
    EXPECT_EQ(
        reporter.reports[0].message,
        "FourCC\"\\x00\\x00\\x00\\x00\"は処理できないデータです。DivX系やXviD系のデータならば対応"
        "したいのでご連絡ください。");
    EXPECT_EQ(reporter.reports[0].path, zeros);
    EXPECT_THAT(reporter.reports[1].message, testing::StartsWith("FourCC\"h264\"は"));
    EXPECT_EQ(readFile(zeros), before);
}

// A plan reads each setting once, when it is made, whatever its files turn out to need: a
// batch's files are worked out on other threads while the settings dialog may change.
TEST_F(AviPatcherTest, PlanReadsEachSettingOnceWhenItIsMade) {
    for (const bool setsBitCount : {true, false}) {
        SCOPED_TRACE(setsBitCount ? "bit count set" : "bit count kept");
        settings.reads.clear();
        settings.values.xvidSetsBitCount = setsBitCount;
        // All the reading is expected in this constructor. The files below are then prepared from
        // the plan alone.
        const kelmo::PatchPlan plan(settings);
        // The comparison covers order and count as well as names, so a setting read twice fails
        // too. xvidBitCount is expected only when its flag is set, because a bad text there must
        // not matter while the bit count is kept.
        std::vector<std::string> reads = {"xvidSetsBitCount"};
        if (setsBitCount) {
            reads.emplace_back("xvidBitCount");
        }
        for (const char* name : {"xvidHandler", "xvidCompression", "mpeg4Handler",
                                 "mpeg4Compression", "divx3ToMsMpeg4", "xvidAlso", "mpeg4Also"}) {
            reads.emplace_back(name);
        }
        EXPECT_EQ(settings.reads, reads);
        // One file for each way through the plan: the XviD family, the other MPEG-4 family, a code
        // that depends on divx3ToMsMpeg4, and a code outside the table, which has to be looked up
        // in the two lists of further codes.
        for (const char* handler : {"XVID", "FMP4", "DIV2", "ABCD"}) {
            kelmo::PreparePatch(file("order.avi", aviHeader(handler)), plan, reporter,
                                kelmo::PatchMode::DryRun);
        }
        // Still the same list after four files, so preparing them went back to no setting.
        EXPECT_EQ(settings.reads, reads);
    }
}

// What is written is exactly what was set: a text that is not a code or a bit count stops the
// file before anything is written, with a message naming the setting and why.
TEST_F(AviPatcherTest, SettingsAreWrittenExactlyOrNotAtAll) {
    struct Case {
        const char* name;
        std::string handler, compression, bitCount;  // XviD's
        const char* handlerOut;                      // nullptr: refused
        int bitCountOut;
        const char* problem;  // in the message of a refusal
    };
    // The bit count must lie in 1 to 255, as a single byte is written: "$FF" is hexadecimal for
    // 255 and fits, 256 does not. A code needs four printable ASCII characters; a space among them
    // is fine, four spaces are not. The two-character Japanese text is refused for its characters,
    // not its length.
    const Case cases[] = {
        {"codes and bit count", "DIVX", "DX50", "16", "DIVX", 16, ""},
        {"a space inside a code", "A BC", "DX50", "24", "A BC", 24, ""},
        {"bit count extremes and hexadecimal", "XVID", "DX50", "$FF", "XVID", 255, ""},
        {"bit count 1", "XVID", "DX50", "1", "XVID", 1, ""},
        {"short code", "AB", "DX50", "24", nullptr, 0, "\"AB\" は 2 文字です"},
        {"long code", "XVID", "TOOLONGCODE", "24", nullptr, 0, "\"TOOLONGCODE\" は 11 文字です"},
        {"empty code", "", "DX50", "24", nullptr, 0, "コードが指定されていません"},
        {"not ASCII", "日本", "DX50", "24", nullptr, 0, "\"日本\" に"},
        {"a control character", "XV\tD", "DX50", "24", nullptr, 0, "\"XV\\x09D\" に"},
        {"four spaces", "    ", "DX50", "24", nullptr, 0, "空白4文字"},
        {"bit count 0", "XVID", "DX50", "0", nullptr, 0, "\"0\" は 1 から 255"},
        {"bit count 256", "XVID", "DX50", "256", nullptr, 0, "\"256\" は"},
        {"bit count 65535", "XVID", "DX50", "65535", nullptr, 0, "\"65535\" は"},
        {"bit count -1", "XVID", "DX50", "-1", nullptr, 0, "\"-1\" は"},
        {"bit count abc", "XVID", "DX50", "abc", nullptr, 0, "\"abc\" は"},
    };
    settings.values.xvidSetsBitCount = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.values.xvidHandler = c.handler;
        settings.values.xvidCompression = c.compression;
        settings.values.xvidBitCount = c.bitCount;
        // Neither xvid nor MP4S is what an accepted row writes, so both fields have to change for
        // the row to pass, and a refused row would show even one early write.
        const std::string path = file("codes.avi", aviHeader("xvid", "MP4S"));
        // Must come before the comparisons further down, which would otherwise read a null pointer
        // as text.
        if (c.handlerOut == nullptr) {
            try {
                patch(path);
                // ADD_FAILURE records the failure and lets the loop go on to the next row, where
                // FAIL would leave the whole test.
                ADD_FAILURE() << "expected SettingError";
            } catch (const kelmo::SettingError& e) {
                EXPECT_THAT(e.what(), testing::StartsWith("設定 XviD の"));
                EXPECT_THAT(e.what(), testing::HasSubstr(c.problem));
                EXPECT_EQ(e.detail(), path + "\nファイルは変更されていません。");
            }
            EXPECT_EQ(readFile(path), aviHeader("xvid", "MP4S"));
            continue;
        }
        EXPECT_EQ(patch(path), PatchOutcome::Patched);
        const Bytes after = readFile(path);
        EXPECT_EQ(fourAt(after, 112), c.handlerOut);
        EXPECT_EQ(fourAt(after, 188), c.compression);
        EXPECT_EQ(after[186], c.bitCountOut);
        EXPECT_EQ(after[187], 0xAB) << "the high byte is never touched";
    }
}

// Each setting a refusal names is the one that is wrong, by its field and its key (in the
// settings file it was read from, when it was).
TEST_F(AviPatcherTest, RefusalNamesTheSetting) {
    struct Case {
        const char* handlerIn;
        // Spoils exactly one setting, so the name in the message can come from that one only. The
        // lambdas below capture nothing, which is what lets them convert to a plain function
        // pointer.
        void (*spoil)(kelmo::PatchValues&);
        const char* field;
        const char* key;
    };
    // The handler decides which settings are looked at, so each row pairs a bad setting with a
    // file that needs it. The lists of further codes are needed only for a code outside the table,
    // hence DX50 there. In "MP4V,AB" the first item is good and the second is at fault, so the
    // whole list has to be checked.
    const Case cases[] = {
        {"XVID", [](kelmo::PatchValues& v) { v.xvidHandler = "AB"; },
         "XviD の \"Description Code\"", "DescCode1"},
        {"XVID", [](kelmo::PatchValues& v) { v.xvidCompression = "AB"; }, "XviD の \"Used Code\"",
         "UsedCode1"},
        {"XVID",
         [](kelmo::PatchValues& v) {
             v.xvidSetsBitCount = true;
             v.xvidBitCount = "abc";
         },
         "XviD の \"ビデオ サンプル サイズ\"", "VideoSample"},
        {"DIVX", [](kelmo::PatchValues& v) { v.mpeg4Handler = "AB"; },
         "DivX/Other MPEG4 の \"Description Code\"", "DescCode2"},
        {"DIVX", [](kelmo::PatchValues& v) { v.mpeg4Compression = "AB"; },
         "DivX/Other MPEG4 の \"Used Code\"", "UsedCode2"},
        {"DX50", [](kelmo::PatchValues& v) { v.xvidAlso = "AB"; }, "XviD の \"追加コード\"",
         "AlsoCode1"},
        {"DX50", [](kelmo::PatchValues& v) { v.mpeg4Also = "MP4V,AB"; },
         "DivX/Other MPEG4 の \"追加コード\"", "AlsoCode2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh copy for each row, so the fault of the row before is gone.
        kelmo::FixedPatchSettings spoilt = kelmo::settings_schema::DesignDefaults();
        c.spoil(spoilt.values);
        const std::string path = file("x.avi", aviHeader(c.handlerIn));
        const std::string field = c.field;
        try {
            kelmo::PatchAviFile(path, spoilt, reporter);
            ADD_FAILURE() << "expected SettingError";
        } catch (const kelmo::SettingError& e) {
            EXPECT_THAT(e.what(), testing::StartsWith("設定 " + field + " (" + c.key +
                                                      ") が正しくありません: "));
        }
        // With a settings file known, the brackets in the message hold its path and the key
        // instead of the key alone. The first attempt above leaves this empty and expects the
        // short form.
        spoilt.storedIn = "/home/u/kelmo.ini";
        try {
            kelmo::PatchAviFile(path, spoilt, reporter);
            ADD_FAILURE() << "expected SettingError";
        } catch (const kelmo::SettingError& e) {
            EXPECT_THAT(e.what(),
                        testing::HasSubstr(field + " (/home/u/kelmo.ini の " + c.key + ")"));
        }
        EXPECT_EQ(readFile(path), aviHeader(c.handlerIn));
    }
}

// A code outside the table counts as the family whose further codes hold it, in any letter
// case; XviD's list is looked at first. A label of MPEG-4 video that no list holds is refused
// with the table's warning and a line saying how to add it.
TEST_F(AviPatcherTest, FurtherCodesCountAsTheirFamily) {
    struct Case {
        const char* handlerIn;
        const char* xvidAlso;
        const char* mpeg4Also;
        PatchOutcome outcome;
        const char* handlerOut;
        const char* compressionOut;
    };
    // Items in a list may be separated by spaces or commas. XVIX stands in both lists and comes
    // out with the XviD codes, which shows the order of the search.
    const Case cases[] = {
        {"DX50", "", "", PatchOutcome::Unrecognised, "DX50", "XVID"},
        {"DX50", "", "MP4V dx50", PatchOutcome::Patched, "DIVX", "DX50"},
        {"dx50", "", "DX50", PatchOutcome::Patched, "DIVX", "DX50"},
        {"XVIX", "XVIX", "XVIX", PatchOutcome::Patched, "XVID", "XVID"},
        {"H264", "", "DX50,MP4V", PatchOutcome::Unrecognised, "H264", "XVID"},
        // The table decides first: a table code in a list keeps its own family.
        {"DIV3", "", "DIV3", PatchOutcome::LeftAlone, "DIV3", "XVID"},
        // A list that is not valid is not read for a code of the table.
        {"XVID", "AB", "AB", PatchOutcome::Unchanged, "XVID", "XVID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.handlerIn) + " [" + c.xvidAlso + "] [" + c.mpeg4Also + "]");
        settings.values.xvidAlso = c.xvidAlso;
        settings.values.mpeg4Also = c.mpeg4Also;
        const std::string path = file("also.avi", aviHeader(c.handlerIn, "XVID"));
        EXPECT_EQ(patch(path), c.outcome);
        const Bytes after = readFile(path);
        EXPECT_EQ(fourAt(after, 112), c.handlerOut);
        EXPECT_EQ(fourAt(after, 188), c.compressionOut);
    }

    // The rows above left warnings of their own, and the count below has to start from none.
    reporter.reports.clear();
    settings.values.xvidAlso = "";
    settings.values.mpeg4Also = "";
    patch(file("dx50.avi", aviHeader("Dx50")));
    patch(file("h264.avi", aviHeader("H264")));
    patch(file("div4.avi", aviHeader("DIV4")));
    ASSERT_EQ(reporter.reports.size(), 3u);
    // The code is quoted as the file spells it, Dx50, both in the warning and in the advice on
    // what to add.
    EXPECT_EQ(reporter.reports[0].message,
              "FourCC\"Dx50\"は処理できないデータです。DivX系やXviD系のデータならば対応したいので"
              "ご連絡ください。\n"
              "\"Dx50\" は MPEG-4 ビデオのラベルです。このファイルを変更するには、設定画面の "
              "DivX/Other MPEG4 の「追加コード」に Dx50 を加えるか、kelmo-cli に --mpeg4-also Dx50 "
              "を指定してください。");
    // H.264, and DIV4 (a DivX ;-) code, MS-MPEG4 video): the warning alone.
    EXPECT_EQ(reporter.reports[1].message.find('\n'), std::string::npos);
    EXPECT_EQ(reporter.reports[2].message.find('\n'), std::string::npos);
}

// Chosen codes go into any file whose header leads to a video stream, whatever its family;
// what is not chosen stays.
TEST_F(AviPatcherTest, ChosenCodesGoIntoAnyVideoStream) {
    struct Case {
        const char* handlerIn;
        // Handler, compression and bit count in that order, each optional; an empty one leaves
        // that field of the file as it is.
        kelmo::ChosenCodes codes;
        PatchOutcome outcome;
        const char* handlerOut;
        const char* compressionOut;
        int bitCountOut;
    };
    using kelmo::FourCCOf;
    const Case cases[] = {
        {"H264",
         {FourCCOf("AVC1"), FourCCOf("AVC1"), {}},
         PatchOutcome::Patched,
         "AVC1",
         "AVC1",
         24},
        {"DIV3", {FourCCOf("MP43"), {}, {}}, PatchOutcome::Patched, "MP43", "XVID", 24},
        {"MJPG", {{}, {}, 16}, PatchOutcome::Patched, "MJPG", "XVID", 16},
        {"XVID",
         {FourCCOf("XVID"), FourCCOf("XVID"), 24},
         PatchOutcome::Unchanged,
         "XVID",
         "XVID",
         24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handlerIn);
        const std::string path = file("any.avi", aviHeader(c.handlerIn, "XVID"));
        // Its own reporter for each row, so the check for no reports is about this file only. H264
        // draws a warning under the settings but none when the codes are chosen.
        RecordingReporter quiet;
        // The dry run goes first and must give the same outcome as the real one while the file
        // keeps its bytes. The second call then starts from the same header.
        EXPECT_EQ(
            kelmo::PreparePatch(path, kelmo::PatchPlan(c.codes), quiet, kelmo::PatchMode::DryRun)
                .result.outcome,
            c.outcome);
        EXPECT_EQ(readFile(path), aviHeader(c.handlerIn, "XVID"));
        kelmo::PreparedPatch prepared =
            kelmo::PreparePatch(path, kelmo::PatchPlan(c.codes), quiet, kelmo::PatchMode::Write);
        // There may be nothing to write, as in the row where the chosen values are already in the
        // file. When there is a write, the file changes at apply, not at PreparePatch.
        if (prepared.write) {
            prepared.write->apply();
            prepared.write->close();
        }
        EXPECT_TRUE(quiet.reports.empty());
        const Bytes after = readFile(path);
        EXPECT_EQ(fourAt(after, 112), c.handlerOut);
        EXPECT_EQ(fourAt(after, 188), c.compressionOut);
        EXPECT_EQ(after[186], c.bitCountOut);
        EXPECT_EQ(after.size(), 256u);
    }

    // A header that leads to no video stream is refused as ever.
    Bytes wave = aviHeader("H264");
    fixtures::putTag(wave, 8, "WAVE");
    const std::string path = file("wave.avi", wave);
    EXPECT_EQ(kelmo::PreparePatch(path, kelmo::PatchPlan(cases[0].codes), reporter,
                                  kelmo::PatchMode::Write)
                  .result.outcome,
              PatchOutcome::UnexpectedHeader);
    EXPECT_EQ(readFile(path), wave);
}

// Files that carry a known FourCC at 112 but are not AVI headers in the expected layout are
// never written, never grow, and the drop goes on.
TEST_F(AviPatcherTest, RefusesHeadersInAnotherLayout) {
    Bytes wave = aviHeader("XVID");
    fixtures::putTag(wave, 8, "WAVE");
    Bytes bigAvih = aviHeader("DIVX");
    // The avih chunk is 56 bytes in the expected layout. At 64, everything after it would sit 8
    // bytes further on, and 112 would no longer be the handler.
    fixtures::putLE32(bigAvih, 28, 64);
    Bytes audio = aviHeader("XVID");
    fixtures::putTag(audio, 108, "auds");
    Bytes smallStrf = aviHeader("DIVX");
    // One less than the 40 bytes of a bitmap header, which the fields at 186 and 188 belong to.
    fixtures::putLE32(smallStrf, 168, 39);
    Bytes noStrh = aviHeader("XVID");
    fixtures::putTag(noStrh, 100, "strd");
    Bytes truncated150 = aviHeader("DIVX");
    // The handler at 112 is complete, but the file ends before the compression at 188.
    truncated150.resize(150);
    Bytes truncated211 = aviHeader("DIV3");
    // The bitmap header runs from 172 for 40 bytes and so ends at 212; this file is one byte short
    // of that.
    truncated211.resize(211);

    // Makes DIV3 a code to be rewritten. With the flag clear it would be left alone for its
    // family, and the truncated DIV3 file would not test the layout.
    settings.values.divx3ToMsMpeg4 = true;
    const std::pair<const char*, Bytes*> cases[] = {
        {"wave.avi", &wave},         {"avih.avi", &bigAvih}, {"auds.avi", &audio},
        {"strf.avi", &smallStrf},    {"strh.avi", &noStrh},  {"t150.avi", &truncated150},
        {"t211.avi", &truncated211},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        reporter.reports.clear();
        const std::string path = file(name, *bytes);
        const kelmo::PatchResult result = kelmo::PatchAviFile(path, settings, reporter);
        EXPECT_EQ(result.outcome, PatchOutcome::UnexpectedHeader);
        // The result carries a description of what did not fit, while the report below has the
        // same general text for all seven files.
        EXPECT_FALSE(result.headerProblem.empty());
        EXPECT_EQ(readFile(path), *bytes);
        ASSERT_EQ(reporter.reports.size(), 1u);
        EXPECT_EQ(reporter.reports[0].kind, "warning");
        EXPECT_EQ(reporter.reports[0].message, kelmo::patch_text::kUnexpectedHeader);
        EXPECT_EQ(reporter.reports[0].path, path);
    }
}

TEST_F(AviPatcherTest, UnopenableFilesAreReportedAndLeftAlone) {
    const std::string readOnly = file("ro.avi", aviHeader("XVID"));
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const auto folder = dir / "folder.avi";
    std::filesystem::create_directory(folder);
    const std::string missing = (dir / "missing.avi").string();
    // A plain open of a pipe for reading waits until someone opens it for writing, and nobody does
    // here, so the patcher has to tell what it is without that wait.
    ASSERT_EQ(::mkfifo((dir / "pipe.avi").c_str(), 0644), 0);

    // A missing file says so, without the system's words under it; the others say why.
    const struct {
        std::string path;
        std::string_view message;
        const char* reason;
    } cases[] = {
        {readOnly, kelmo::patch_text::kCannotOpen, "ファイルは読み取り専用です"},
        {folder.string(), kelmo::patch_text::kCannotOpen, "ファイルではなくフォルダーです"},
        {missing, kelmo::patch_text::kMissing, ""},
        {(dir / "pipe.avi").string(), kelmo::patch_text::kCannotOpen,
         "通常のファイルではありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        reporter.reports.clear();
        EXPECT_EQ(patch(c.path), PatchOutcome::CannotOpen);
        ASSERT_EQ(reporter.reports.size(), 1u);
        EXPECT_EQ(reporter.reports[0].kind, "error");
        EXPECT_EQ(reporter.reports[0].message, c.message);
        EXPECT_EQ(reporter.reports[0].reason, c.reason);
        EXPECT_EQ(reporter.reports[0].path, c.path);
    }
    EXPECT_EQ(readFile(readOnly), aviHeader("XVID"));
}

TEST_F(AviPatcherTest, ShortFileIsTooShort) {
    Bytes shortFile = aviHeader("XVID");
    // The handler takes bytes 112 to 115, so 115 bytes lack its last one. Without a full code
    // there is nothing to classify, and the result is a FileError; the 150-byte file in the layout
    // test has its code and gets an outcome instead.
    shortFile.resize(115);
    const std::string path = file("short.avi", shortFile);
    try {
        patch(path);
        FAIL() << "expected FileError";
    } catch (const kelmo::FileError& e) {
        EXPECT_EQ(e.code(), kelmo::FileError::kTooShort);
        EXPECT_STREQ(e.what(), "ファイルが短すぎるため、AVI、MP4、MOV ファイルではありません");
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
    // The size alone decides. At 150 bytes the handler would still fit, and at 5000 the whole
    // header is intact with zeros added behind it, yet both are refused.
    const Case cases[] = {{"truncated", 0}, {"cut in the header", 150}, {"grown", 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("resized.avi", aviHeader("XVID"));
        // An XVID file already holds the design values. This gives the patcher something to
        // change, so that PreparePatch returns a write.
        settings.values.xvidHandler = "DIVX";
        kelmo::PreparedPatch prepared = kelmo::PreparePatch(path, kelmo::PatchPlan(settings),
                                                            reporter, kelmo::PatchMode::Write);
        ASSERT_TRUE(prepared.write);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.newSize)), 0);
        const Bytes resized = readFile(path);
        try {
            prepared.write->apply();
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
    // DIVX at 188 differs from the design value XVID. The second run therefore has work to do and
    // can show Patched with the bad bit count text still in place.
    const std::string path = file("x.avi", aviHeader("XVID", "DIVX"));
    EXPECT_THROW(patch(path), kelmo::SettingError);
    EXPECT_EQ(readFile(path), aviHeader("XVID", "DIVX"));

    // Not read at all while xvidSetsBitCount is clear.
    settings.values.xvidSetsBitCount = false;
    EXPECT_EQ(patch(path), PatchOutcome::Patched);
}

TEST_F(AviPatcherTest, DropPatchesAviFilesInOrderAndSkipsTheRest) {
    const std::string a = file("a.avi", aviHeader("DIVX"));
    const std::string b = file("b.txt", aviHeader("DIVX"));
    const std::string c = file("C.AVI", aviHeader("DIVX"));
    const std::string bak = file("d.avi.bak", aviHeader("DIVX"));
    const std::string noDot = file("avi", aviHeader("DIVX"));
    const std::string bare = file(".avi", aviHeader("DIVX"));

    // The dot counts, not what stands before it: ".avi" is patched, while "avi" is not. Files with
    // another ending are passed over without a report, and their contents, here a header that
    // could be patched, are not considered.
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
    tooShort.resize(100);
    const std::string broken = file("3.avi", tooShort);
    const std::string last = file("4.avi", aviHeader("DIVX"));

    // Five paths give three reports, in the order of the paths: the folder, the unknown code and
    // the short file. A FileError that PatchAviFile would throw becomes a "failed" report here,
    // which is what lets the last file be reached.
    kelmo::PatchAviFiles({folder, unknown, first, broken, last}, settings, reporter);

    ASSERT_EQ(reporter.reports.size(), 3u);
    EXPECT_EQ(reporter.reports[0].kind, "error");
    EXPECT_EQ(reporter.reports[0].reason, "ファイルではなくフォルダーです");
    EXPECT_EQ(reporter.reports[1].kind, "warning");
    EXPECT_EQ(reporter.reports[2].kind, "failed");
    EXPECT_EQ(reporter.reports[2].path, broken);
    EXPECT_EQ(reporter.reports[2].message,
              "ファイルが短すぎるため、AVI、MP4、MOV ファイルではありません");
    EXPECT_EQ(fourAt(readFile(first), 188), "DX50");
    EXPECT_EQ(fourAt(readFile(last), 188), "DX50");
}

TEST_F(AviPatcherTest, DryRunComputesTheWritesWithoutWriting) {
    settings.values.xvidSetsBitCount = true;
    settings.values.xvidCompression = "DX50";
    const std::string path = file("dry.avi", aviHeader("xvid", "XVID"));
    // Makes the file writable whatever the umask, since a dry run refuses a file that it could not
    // write.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const kelmo::PatchResult r =
        kelmo::PatchAviFile(path, settings, reporter, kelmo::PatchMode::DryRun);
    EXPECT_EQ(r.outcome, PatchOutcome::Patched);
    EXPECT_EQ(kelmo::FourCCText(*r.newHandler), "XVID");
    EXPECT_EQ(kelmo::FourCCText(*r.newCompression), "DX50");
    // The value the setting asks for, present in the result although the header already has 24.
    EXPECT_EQ(r.newBitCount, 24);
    EXPECT_EQ(readFile(path), aviHeader("xvid", "XVID"));

    // A file the real run could not open is reported in a dry run too.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(kelmo::PatchAviFile(path, settings, reporter, kelmo::PatchMode::DryRun).outcome,
              PatchOutcome::CannotOpen);
}

TEST(InOutErrorTest, MessagesByCode) {
    using kelmo::FileError;
    const std::pair<int, const char*> codes[] = {
        {FileError::kFileNotFound, "ファイルが見つかりません"},
        {FileError::kInvalidFileName, "ファイル名の指定が間違っています"},
        {FileError::kTooManyOpenFiles, "オープンしたファイルが多すぎます"},
        {FileError::kAccessDenied, "ファイルへのアクセスが拒否されました"},
        {FileError::kReadPastEnd, "ファイルの末尾以降を読み込みました"},
        {FileError::kTooShort, "ファイルが短すぎるため、AVI、MP4、MOV ファイルではありません"},
        {FileError::kDiskFull, "ディスクがいっぱいです"},
        {FileError::kChangedDuringRun,
         "実行中にファイルのサイズが変わったため、書き込みませんでした"},
        {32, "I/O エラー (32)"},  // any other code: the number itself
    };
    for (const auto& [code, message] : codes) {
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address.
        EXPECT_EQ(FileError(code, "p").what(), std::string(message));
    }
    // Several system errors share one code: EMFILE is the limit of the process and ENFILE that of
    // the system, but the message is the same. EFBIG has no code of its own and keeps its number,
    // which then appears in the general I/O message.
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
    // Only the end of the last path component counts, so a folder named m.avi does not help the
    // file inside it. A trailing space or one more letter is enough to fail, and an empty path is
    // simply false.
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
