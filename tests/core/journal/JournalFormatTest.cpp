/*
 * Checks the journal's text format in both directions, without touching a file. Records are turned
 * into lines, joined under the header line and parsed back, and the lines are also compared with
 * literal text so that writer and parser cannot drift together. Other tests put one bad line
 * between sound ones, or take back records with an N line, and look at what is left. The last two
 * cover the quick check for torn lines and what the first line of a journal decides.
 */
#include "core/journal/JournalFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "JournalFixtures.h"

namespace {

using journal_fixtures::ids;
using journal_fixtures::lines;
using journal_fixtures::record;
using kelmo::BatchKind;
using kelmo::JournalContents;
using kelmo::JournalRecord;
using kelmo::JournalRecordLines;
using kelmo::ParseJournal;

TEST(JournalFormatTest, RoundTripKeepsEveryFieldAndAnyPathByte) {
    std::vector<std::uint8_t> span(80);
    for (std::size_t i = 0; i < span.size(); ++i) {
        // 37 is odd, so the 80 values, taken modulo 256, are all different, and a byte moved or
        // dropped on the way would show.
        span[i] = static_cast<std::uint8_t>(i * 37);
    }
    std::vector<std::uint8_t> patched = span;
    // Changes the first and the last byte of the span (0 to 'X', 107 to 0), so that both ends must
    // survive.
    patched[0] = 'X';
    patched[79] = 0;
    // The second record sits on the limits: the largest 64-bit number, 2^53 + 1, which a double
    // cannot hold, and a span that ends exactly at the end of its file (4999999920 + 80 =
    // 5000000000).
    const std::vector<JournalRecord> records = {
        record("/v/plain.avi"),
        {"/v/a\tb\nc%d e\x7f\xff\xfe\r\x01.avi", 18446744073709551615ULL, 9007199254740993ULL,
         5000000000LL, 4999999920LL, span, patched},
    };
    const std::string written = std::string(kelmo::kJournalHeaderLine) +
                                JournalRecordLines("b1", BatchKind::Patch, 1714550000, records);

    const JournalContents contents = ParseJournal(written);
    EXPECT_TRUE(contents.readable);
    EXPECT_TRUE(contents.warnings.empty());
    ASSERT_EQ(contents.batches.size(), 1U);
    EXPECT_EQ(contents.batches[0].id, "b1");
    EXPECT_EQ(contents.batches[0].kind, BatchKind::Patch);
    EXPECT_EQ(contents.batches[0].time, 1714550000);
    EXPECT_FALSE(contents.batches[0].undone);
    EXPECT_EQ(contents.batches[0].records, records);

    // The text is what the header comment of JournalFormat.h promises a reader.
    const std::vector<std::string> text = lines(written);
    ASSERT_EQ(text.size(), 3U);
    EXPECT_EQ(text[0], "# kelmo journal 1");
    // The bytes are written as hex pairs, the old ones before the new: 58564944 is "XVID" and
    // 44583530 is "DX50".
    EXPECT_EQ(text[1],
              "R\tb1\tpatch\t1714550000\t/v/plain.avi\t2049\t131\t4096\t112\t"
              "58564944\t44583530");
    // Control bytes, the space, the percent sign and DEL are written as % and two hex digits,
    // which keeps tabs and newlines free to separate fields and lines. The bytes FF and FE stay as
    // they are.
    EXPECT_NE(text[2].find("\t/v/a%09b%0Ac%25d%20e%7F\xff\xfe%0D%01.avi\t"), std::string::npos);
}

TEST(JournalFormatTest, DamagedLinesAreEachIgnoredWithAWarning) {
    // A sound record line, with field `index` replaced.
    const auto line = [](std::size_t index, const std::string& value) {
        // The indexes the cases use: 1 is the batch id, 2 the kind, 4 the path, 5 a 64-bit number,
        // 7 the size of the file, 8 the offset of the write, 9 the old bytes and 10 the new.
        std::vector<std::string> fields = {"R", "bx",  "patch", "5",        "/v/x.avi", "1",
                                           "2", "300", "112",   "58564944", "44583530"};
        fields.at(index) = value;
        std::string text = fields[0];
        for (std::size_t i = 1; i < fields.size(); ++i) {
            text += "\t" + fields[i];
        }
        return text;
    };
    // Puts "R" in place of "R", which gives the undamaged line that the cases on the number of
    // fields start from.
    const std::string sound = line(0, "R");
    struct Case {
        const char* what;
        std::string text;
    };
    // Some sit just past a limit: 514 digits are 257 bytes, 18446744073709551616 is 2^64, and a
    // write of 4 bytes at 112 ends at 116, past a file of 114.
    const Case cases[] = {
        {"bad hex", line(9, "5856zz44")},
        {"odd hex length", line(9, "5856494")},
        {"old and new of different lengths", line(10, "445835")},
        {"no bytes", line(9, "")},
        {"more bytes than a record holds", line(9, std::string(514, '0'))},
        {"negative offset", line(8, "-1")},
        {"signed number", line(7, "+300")},
        {"write past the end of the file", line(7, "114")},
        {"number out of range", line(5, "18446744073709551616")},
        {"unknown kind", line(2, "redo")},
        {"batch id with a slash", line(1, "b/x")},
        {"relative path", line(4, "v/x.avi")},
        {"unfinished escape", line(4, "/v/x%2")},
        {"escape of a NUL", line(4, "/v/x%00.avi")},
        {"raw space in the path", line(4, "/v/x y.avi")},
        {"kind differs from the batch's first record", line(1, "good1")},
        {"undo mark of an undo batch", "U\tgood1\tu1\t5"},
        {"unknown tag", line(0, "X")},
        {"too many fields", sound + "\textra"},
        {"too few fields", sound.substr(0, sound.rfind('\t'))},
        {"undo mark of a batch not in the journal", "U\tnope\tu1\t5"},
        {"undo mark with a field too many", "U\tgood1\tu1\t5\t6"},
        {"overlong line", "R\t" + std::string(20000, 'a')},
        {"write not made of a batch not in the journal", "N\tnope\t5\t/v/1.avi"},
        {"write not made of an undo batch", "N\tgood1\t5\t/v/1.avi"},
        {"write not made without its path", "N\tgood1\t5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // good1 is an undo batch on purpose: a patch record, an undo mark or an N line naming it
        // is then wrong although the batch exists. good2 comes after the bad line to show that
        // parsing goes on.
        const JournalContents contents = ParseJournal(
            std::string(kelmo::kJournalHeaderLine) +
            JournalRecordLines("good1", BatchKind::Undo, 1, {record("/v/1.avi")}) + c.text + "\n" +
            JournalRecordLines("good2", BatchKind::Patch, 2, {record("/v/2.avi")}));
        EXPECT_TRUE(contents.readable);
        EXPECT_EQ(ids(contents), (std::vector<std::string>{"good1", "good2"}));
        EXPECT_EQ(contents.batches.at(0).records.size(), 1U);
        ASSERT_EQ(contents.warnings.size(), 1U);
        EXPECT_EQ(contents.warnings[0].rfind("line 3:", 0), 0U) << contents.warnings[0];
    }
}

// An N line takes back the batch's records of one file before it: the writes they announce
// were not made. The batch's other files, and a later record of the same file, stay; a batch
// left with no record is neither undone nor listed.
TEST(JournalFormatTest, WriteNotMadeTakesBackTheRecordsOfItsFile) {
    // Line by line: 1 the header, 2 and 3 p1's records, 4 the N line for /v/1.avi, 5 its later
    // record, 6 p2's record and 7 the N line that empties p2. The path of p2 has a space, so its
    // escaped form must match in both lines.
    const std::string text =
        std::string(kelmo::kJournalHeaderLine) +
        JournalRecordLines("p1", BatchKind::Patch, 5, {record("/v/1.avi"), record("/v/2.avi")}) +
        kelmo::JournalNotMadeLine("p1", 6, "/v/1.avi") +
        JournalRecordLines("p1", BatchKind::Patch, 7, {record("/v/1.avi")}) +
        JournalRecordLines("p2", BatchKind::Patch, 8, {record("/v/a b.avi")}) +
        kelmo::JournalNotMadeLine("p2", 9, "/v/a b.avi");
    const JournalContents contents = ParseJournal(text);
    EXPECT_EQ(contents.warnings, std::vector<std::string>{});
    ASSERT_EQ(ids(contents), (std::vector<std::string>{"p1", "p2"}));
    const kelmo::JournalBatch& p1 = contents.batches[0];
    ASSERT_EQ(p1.records.size(), 2U);
    EXPECT_EQ(p1.records[0].path, "/v/2.avi");
    EXPECT_EQ(p1.records[1].path, "/v/1.avi");
    EXPECT_EQ(p1.recordLines, (std::vector<std::size_t>{3, 5}));
    // The parser keeps the emptied batch; it is LatestUndoable and RecentBatches that pass over
    // it.
    EXPECT_TRUE(contents.batches[1].records.empty());
    // Compares addresses: the result points into `contents`, which must outlive it.
    EXPECT_EQ(kelmo::LatestUndoable(contents), &p1);
    const std::vector<kelmo::BatchSummary> recent = kelmo::RecentBatches(contents, 10);
    ASSERT_EQ(recent.size(), 1U);
    EXPECT_EQ(recent[0].id, "p1");
}

// The cheap look a trim takes at every line: sound lines of each type pass, a line torn
// anywhere by a crash (and ended by the next append of an older version) does not.
TEST(JournalFormatTest, LinesTornAnywhereDoNotLookWhole) {
    // This string hides the fixture function of the same name, hence the qualified call.
    const std::string record =
        JournalRecordLines("b1", BatchKind::Patch, 5, {journal_fixtures::record("/v/1.avi")});
    EXPECT_EQ(kelmo::JournalNotMadeLine("b1", 6, "/v/1.avi"), "N\tb1\t6\t/v/1.avi\n");
    const std::string sound[] = {
        record.substr(0, record.size() - 1),
        "U\tb1\tu1\t6",
        "P\tb1\tu1\t6",
        "N\tb1\t6\t/v/1.avi",
    };
    for (const std::string& line : sound) {
        EXPECT_TRUE(kelmo::LooksWhole(line)) << line;
    }
    // The longest cut is one character short of the sound line, so losing a single hex digit at
    // the end must be noticed.
    for (std::size_t cut = 1; cut + 1 < record.size(); ++cut) {
        EXPECT_FALSE(kelmo::LooksWhole(record.substr(0, cut))) << cut;
    }
    // Every tab is there but the last field is empty, so counting fields would not be enough.
    EXPECT_FALSE(kelmo::LooksWhole("U\tb1\tu1\t"));
    EXPECT_FALSE(kelmo::LooksWhole("damaged"));
}

TEST(JournalFormatTest, FirstLineDecidesWhetherTheJournalIsRead) {
    const std::string sound = "R\tb1\tpatch\t5\t/v/x.avi\t1\t2\t300\t112\t58564944\t44583530\n";
    struct Case {
        std::string text;
        bool readable;
        std::size_t batches, warnings;
    };
    const Case cases[] = {
        {"# kelmo journal 1\n" + sound, true, 1, 0},
        {"# kelmo journal 2\n" + sound, false, 0, 1},  // a newer program's journal
        {sound, true, 1, 1},                           // the header lost: warned, records kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const JournalContents contents = ParseJournal(c.text);
        EXPECT_EQ(contents.readable, c.readable);
        EXPECT_EQ(contents.batches.size(), c.batches);
        EXPECT_EQ(contents.warnings.size(), c.warnings);
    }
}

}  // namespace
