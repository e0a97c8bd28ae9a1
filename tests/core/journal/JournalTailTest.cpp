#include "core/journal/JournalTail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "JournalFixtures.h"
#include "core/journal/JournalFormat.h"
#include "core/system/Paths.h"

namespace {

using journal_fixtures::record;
using kelmo::BatchKind;
using kelmo::BatchSummary;
using kelmo::JournalContents;
using kelmo::JournalRecord;

// The folder of the files journaled: an absolute path on either system ("/" starts none on
// Windows, where "C:/" is taken as "C:\").
const std::string kV = kelmo::IsAbsolutePath("/v") ? "/v/" : "C:/v/";

// `text` as a file of that many bytes; counts what is read.
struct TextFile {
    std::string text;
    std::int64_t bytesRead = 0;

    JournalContents tail(const kelmo::JournalEnough& enough, std::size_t window) {
        return kelmo::ReadJournalTail(
            static_cast<std::int64_t>(text.size()),
            [this](std::int64_t offset, char* into, std::size_t bytes) {
                const auto at = static_cast<std::size_t>(offset);
                const std::size_t n = at < text.size() ? std::min(bytes, text.size() - at) : 0;
                std::memcpy(into, text.data() + at, n);
                bytesRead += static_cast<std::int64_t>(n);
                return n;
            },
            enough, window);
    }
};

// What a history line and the undo item show of a batch, as text that a failure prints.
std::string shown(const BatchSummary& b) {
    return b.id + (b.kind == BatchKind::Patch ? " patch " : " undo ") + std::to_string(b.time) +
           " files=" + std::to_string(b.fileCount) + " first=" + b.firstPath +
           (b.undone ? " undone" : "") + (b.partlyUndone ? " partly" : "");
}

std::vector<std::string> history(const JournalContents& contents, std::size_t count) {
    std::vector<std::string> lines;
    for (const BatchSummary& batch : kelmo::RecentBatches(contents, count)) {
        lines.push_back(shown(batch));
    }
    return lines;
}

std::string toUndo(const JournalContents& contents) {
    const kelmo::JournalBatch* batch = kelmo::LatestUndoable(contents);
    return batch == nullptr ? "(none)" : shown(kelmo::SummarizeBatch(*batch));
}

// A journal as this program writes it since batches take turns: each batch's records (and
// its N lines) together; undo marks of any earlier patch batch, undone or not, after their
// undo batch's records; now and then a comment, a damaged line or a mark of a batch that is
// not there; sometimes no header, sometimes a torn last line.
std::string generatedJournal(std::mt19937& random) {
    const auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    std::string text = chance(90) ? std::string(kelmo::kJournalHeaderLine) : "";
    std::vector<std::string> patches;
    const std::size_t batches = 1 + pick(12);
    for (std::size_t b = 0; b < batches; ++b) {
        // Appended piece by piece: "b" + std::string makes GCC 12 warn falsely (-Wrestrict).
        const std::string id =
            std::string("b").append(std::to_string(b)).append(chance(30) ? "-cli" : "");
        const std::int64_t time = 1714550000 + static_cast<std::int64_t>(b);
        if (patches.empty() || chance(65)) {
            std::vector<std::string> paths;
            const std::size_t groups = 1 + pick(3);
            for (std::size_t g = 0; g < groups; ++g) {
                std::vector<JournalRecord> records;
                for (std::size_t r = 0, n = 1 + pick(4); r < n; ++r) {
                    records.push_back(record(kV + std::to_string(pick(6)) + ".avi",
                                             static_cast<std::int64_t>(pick(3)) * 4));
                    paths.push_back(records.back().path);
                }
                text += kelmo::JournalRecordLines(id, BatchKind::Patch, time, records);
                if (chance(20)) {
                    text += kelmo::JournalNotMadeLine(id, time, paths[pick(paths.size())]);
                }
            }
            patches.push_back(id);
        } else {
            text += kelmo::JournalRecordLines(id, BatchKind::Undo, time,
                                              {record(kV + std::to_string(pick(6)) + ".avi")});
            text += kelmo::JournalUndoneLine(
                patches[pick(patches.size())], id, time,
                chance(25) ? kelmo::UndoExtent::Part : kelmo::UndoExtent::Whole);
        }
        if (chance(10)) {
            text += "# a comment\n";
        }
        if (chance(10)) {
            text += chance(50) ? "R\tb" + std::to_string(b) + "\tpatch\t1\t/v/x.avi\tzz\n"
                               : "U\tnone\tu\t1\n";
        }
    }
    if (chance(20)) {
        text += "R\tb99\tpatch\t17145";  // an append cut short
    }
    return text;
}

// The newest batches read from the end are those the whole journal has, for any window and
// any number of batches asked for; this is the journal fuzzer's check too.
TEST(JournalTailTest, NewestBatchesAreThoseOfTheWholeJournal) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        TextFile file{generatedJournal(random)};
        SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + file.text);
        const JournalContents whole = kelmo::ParseJournal(file.text);
        for (const std::size_t window : {1, 40, 300, 100000}) {
            SCOPED_TRACE("window " + std::to_string(window));
            EXPECT_EQ(toUndo(file.tail(kelmo::HoldsLatestUndoable, window)), toUndo(whole));
            for (const std::size_t count : {1, 3, 20}) {
                EXPECT_EQ(history(file.tail(kelmo::HoldsRecentBatches(count), window), count),
                          history(whole, count));
            }
        }
    }
}

// Named journals the generator may miss.
TEST(JournalTailTest, JournalsThatReadFromTheEndMustNotMislead) {
    const std::string header(kelmo::kJournalHeaderLine);
    const auto lines = [](const std::string& id, BatchKind kind, std::vector<std::string> paths) {
        std::vector<JournalRecord> records;
        for (const std::string& path : paths) {
            records.push_back(record(path));
        }
        return kelmo::JournalRecordLines(id, kind, 1714550000, records);
    };
    struct Case {
        const char* what;
        std::string text;
        std::string toUndo;  // the id, or "" for none
        bool readable = true;
    };
    const std::vector<Case> cases = {
        {"the undo mark of an older batch comes after newer batches",
         header + lines("a", BatchKind::Patch, {kV + "1.avi"}) +
             lines("b", BatchKind::Patch, {kV + "2.avi"}) +
             lines("u1", BatchKind::Undo, {kV + "2.avi"}) + kelmo::JournalUndoneLine("b", "u1", 1) +
             lines("u2", BatchKind::Undo, {kV + "1.avi"}) + kelmo::JournalUndoneLine("a", "u2", 2),
         ""},
        {"a batch whose records were all refused (N lines) is passed over",
         header + lines("a", BatchKind::Patch, {kV + "1.avi"}) +
             lines("b", BatchKind::Patch, {kV + "2.avi"}) +
             kelmo::JournalNotMadeLine("b", 1, kV + "2.avi"),
         "a"},
        {"another version is not read",
         "# kelmo journal 2\n" + lines("a", BatchKind::Patch, {kV + "1.avi"}), "", false},
        {"a torn last line is not a batch",
         header + lines("a", BatchKind::Patch, {kV + "1.avi"}) + "R\tb\tpatch\t1714550000\t" + kV +
             "2.avi",
         "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::size_t window : {1, 100000}) {
            TextFile file{c.text};
            const JournalContents tail = file.tail(kelmo::HoldsLatestUndoable, window);
            const kelmo::JournalBatch* batch = kelmo::LatestUndoable(tail);
            EXPECT_EQ(batch == nullptr ? "" : batch->id, c.toUndo);
            EXPECT_EQ(tail.readable, c.readable);
            EXPECT_EQ(toUndo(tail), toUndo(kelmo::ParseJournal(c.text)));
        }
    }
    // Runs that overlapped (before batches took turns): once the part read shows a batch's
    // records split by another's, the whole journal is read, and the batch counts the files
    // of both its runs.
    TextFile overlapped{header + lines("x", BatchKind::Patch, {kV + "0.avi"}) +
                        lines("a", BatchKind::Patch, {kV + "1.avi"}) +
                        lines("b", BatchKind::Patch, {kV + "2.avi"}) +
                        lines("a", BatchKind::Patch, {kV + "3.avi"})};
    EXPECT_EQ(history(overlapped.tail(kelmo::HoldsRecentBatches(3), 1), 3),
              history(kelmo::ParseJournal(overlapped.text), 3));
}

// Reading the newest batches of a long journal reads about them, not the journal.
TEST(JournalTailTest, ReadsAboutWhatItNeeds) {
    TextFile file{std::string(kelmo::kJournalHeaderLine)};
    for (int b = 0; b < 2000; ++b) {
        file.text +=
            kelmo::JournalRecordLines(std::string("b").append(std::to_string(b)), BatchKind::Patch,
                                      1, {record(kV + "a.avi"), record(kV + "b.avi")});
    }
    const std::size_t batchBytes = file.text.size() / 2000;
    const std::size_t window = 4096;
    const JournalContents newest = file.tail(kelmo::HoldsRecentBatches(20), window);
    EXPECT_EQ(history(newest, 20), history(kelmo::ParseJournal(file.text), 20));
    // Twice the window that held them at most, the first line's check and the last block's.
    EXPECT_LE(file.bytesRead, static_cast<std::int64_t>(4 * (21 * batchBytes + window) + 8192));
}

}  // namespace
