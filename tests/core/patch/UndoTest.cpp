#include "core/patch/Undo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "AviFixtures.h"
#include "PatchFiles.h"
#include "PatchValues.h"
#include "RecordingReporter.h"
#include "core/Errors.h"
#include "core/patch/BatchPatcher.h"

namespace {

using fixtures::Bytes;
using kelmo::RestoreOutcome;

// Each outcome lands in its own count, and only there: the summary of kelmo-cli and the
// window's report both read them.
TEST(UndoTallyTest, CountsEachOutcomeInItsOwnCount) {
    struct Case {
        std::vector<RestoreOutcome> outcomes;
        int restored, alreadyRestored, leftAlone, failed;
    };
    using enum RestoreOutcome;
    const Case cases[] = {
        {{}, 0, 0, 0, 0},
        {{Restored}, 1, 0, 0, 0},
        {{AlreadyRestored}, 0, 1, 0, 0},
        {{LeftAlone}, 0, 0, 1, 0},
        {{Failed}, 0, 0, 0, 1},
        {{Failed, LeftAlone, Restored, Failed, AlreadyRestored, Failed, LeftAlone, Failed},
         1,
         1,
         2,
         4},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i);
        kelmo::UndoResult result;
        for (const RestoreOutcome outcome : c.outcomes) {
            result.files.push_back({"file.avi", outcome, std::nullopt, std::nullopt});
        }
        const kelmo::UndoTally tally = result.tally();
        EXPECT_EQ(tally.restored, c.restored);
        EXPECT_EQ(tally.alreadyRestored, c.alreadyRestored);
        EXPECT_EQ(tally.leftAlone, c.leftAlone);
        EXPECT_EQ(tally.failed, c.failed);
    }
}

// An undo while another run's batch is between its groups would mark that batch undone and
// leave its later groups with no way back: it is refused, and once the batch has ended the
// undo restores all of it.
TEST(UndoTest, BatchStillBeingWrittenIsNotUndoneUntilItEnds) {
    fixtures::TempDir dir;
    const kelmo::Journal journal((dir / "state" / "journal.tsv").string());
    const Bytes original = fixtures::aviHeader("XVID");
    const kelmo::FixedPatchSettings settings = settingsWriting("DX50");
    RecordingReporter reporter;
    std::vector<std::string> files;
    for (const char* name : {"1.avi", "2.avi"}) {
        files.push_back((dir / name).string());
        fixtures::writeFile(files.back(), original);
    }
    bool refused = false;
    {
        kelmo::BatchPatcher batch(kelmo::PatchPlan(settings), kelmo::PatchMode::Write, &journal,
                                  [](const kelmo::FileOutcome&) {});
        batch.add(files[0]);
        batch.finish();  // the first group is journaled and written
        batch.defer([&] {
            try {
                RecordingReporter undoReporter;
                kelmo::UndoLatestBatch(journal, undoReporter, kelmo::PatchMode::Write);
            } catch (const kelmo::Error& e) {
                refused = std::string(e.what()) == std::string(kelmo::kBatchStillRunning);
            }
        });
        batch.add(files[1]);
        batch.finish();
    }
    EXPECT_TRUE(refused);
    ASSERT_NE(fixtures::readFile(files[1]), original);

    const kelmo::UndoResult undo =
        kelmo::UndoLatestBatch(journal, reporter, kelmo::PatchMode::Write);
    EXPECT_EQ(undo.tally().restored, 2);
    for (const std::string& file : files) {
        EXPECT_EQ(fixtures::readFile(file), original) << file;
    }
}

// Two runs with other settings over the same files, each writing some of them last: undone
// twice, every file holds its original bytes again, whichever run wrote it last.
TEST(UndoTest, OverlappingRunsUndoToTheOriginalBytes) {
    fixtures::TempDir dir;
    const kelmo::Journal journal((dir / "state" / "journal.tsv").string());
    const Bytes original = fixtures::aviHeader("DIVX", "DIVX");
    const kelmo::FixedPatchSettings first = settingsWriting("FMP4");
    const kelmo::FixedPatchSettings second = settingsWriting("DM4V");
    RecordingReporter reporter;
    std::vector<std::string> files;
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        files.push_back((dir / name).string());
        fixtures::writeFile(files.back(), original);
    }
    {
        // Each finish() lets go of the batch lock, so that the two take turns with it, as
        // runs of an older version that overlapped did.
        const auto none = [](const kelmo::FileOutcome&) {};
        kelmo::BatchPatcher one(kelmo::PatchPlan(first), kelmo::PatchMode::Write, &journal, none);
        kelmo::BatchPatcher two(kelmo::PatchPlan(second), kelmo::PatchMode::Write, &journal, none);
        one.add(files[0]);  // a: one, then two
        one.finish();
        two.add(files[0]);
        two.add(files[1]);  // b: two, then one
        two.add(files[2]);  // c: two only
        two.finish();
        one.add(files[1]);
        one.finish();
    }
    for (int round = 0; round < 2; ++round) {
        const kelmo::UndoResult undo =
            kelmo::UndoLatestBatch(journal, reporter, kelmo::PatchMode::Write);
        EXPECT_EQ(undo.tally().leftAlone + undo.tally().failed, 0) << "round " << round;
    }
    for (const std::string& file : files) {
        EXPECT_EQ(fixtures::readFile(file), original) << file;
    }
    EXPECT_TRUE(reporter.reports.empty());
    EXPECT_EQ(kelmo::LatestUndoable(journal.read()), nullptr);
}

// Each file restored names its labels as the undo found them and as it leaves them, for the
// results' Family, Before and After.
TEST(UndoTest, RestoredFilesNameTheirLabelsBeforeAndAfter) {
    fixtures::TempDir dir;
    const kelmo::Journal journal((dir / "state" / "journal.tsv").string());
    const std::string file = (dir / "a.avi").string();
    fixtures::writeFile(file, fixtures::aviHeader("XVID", "XVID"));
    RecordingReporter reporter;
    kelmo::PatchAviFiles({file}, settingsWriting("DX50"), reporter, &journal);
    const kelmo::UndoResult undo =
        kelmo::UndoLatestBatch(journal, reporter, kelmo::PatchMode::Write);
    ASSERT_EQ(undo.files.size(), 1U);
    const kelmo::RestoredFile& restored = undo.files[0];
    ASSERT_TRUE(restored.before && restored.after);
    EXPECT_EQ(kelmo::FourCCText(restored.before->label), "DX50");
    EXPECT_EQ(kelmo::FourCCText(*restored.before->compression), "DX50");
    EXPECT_EQ(kelmo::FourCCText(restored.after->label), "XVID");
    EXPECT_EQ(kelmo::FourCCText(*restored.after->compression), "XVID");
    EXPECT_EQ(restored.after->family, kelmo::CodecFamily::XviD);
    EXPECT_TRUE(reporter.reports.empty());
}

// A restore that was made but whose undo mark cannot be written says both: the file is back,
// the journal could not record it. The batch stays the one to undo, and the next undo finds
// the file restored and records it then.
TEST(UndoTest, RestoreWhoseMarkFailsSaysBoth) {
    fixtures::TempDir dir;
    const std::string journalPath = (dir / "state" / "journal.tsv").string();
    const kelmo::Journal journal(journalPath);
    const Bytes original = fixtures::aviHeader("XVID");
    RecordingReporter reporter;
    const std::string restored = (dir / "restored.avi").string();
    const std::string edited = (dir / "edited.avi").string();
    for (const std::string& file : {restored, edited}) {
        fixtures::writeFile(file, original);
    }
    kelmo::PatchAviFiles({restored, edited}, settingsWriting("DX50"), reporter, &journal);
    Bytes changed = fixtures::readFile(edited);
    changed[112] = 'Q';
    fixtures::writeFile(edited, changed);

    // The edited file's warning comes after the restores are journaled and before the mark:
    // then the journal is swapped for a symbolic link, which it is never written through.
    struct SwappingReporter : RecordingReporter {
        std::string journal;
        void warning(const std::string& message, const std::string& path,
                     const std::string& reason) override {
            RecordingReporter::warning(message, path, reason);
            std::filesystem::rename(journal, journal + ".kept");
            std::filesystem::create_symlink(journal + ".kept", journal);
        }
    } swapping;
    swapping.journal = journalPath;
    const kelmo::UndoResult undo =
        kelmo::UndoLatestBatch(journal, swapping, kelmo::PatchMode::Write);
    EXPECT_EQ(fixtures::readFile(restored), original);
    EXPECT_EQ(undo.tally().restored, 1);
    EXPECT_TRUE(undo.markFailed);
    ASSERT_EQ(swapping.reports.size(), 2U);
    EXPECT_EQ(swapping.reports[1].kind, "failed");
    EXPECT_EQ(swapping.reports[1].message, std::string(kelmo::undo_text::kMarkFailed));
    EXPECT_EQ(swapping.reports[1].path, journalPath);

    std::filesystem::remove(journalPath);
    std::filesystem::rename(journalPath + ".kept", journalPath);
    RecordingReporter again;
    const kelmo::UndoResult second =
        kelmo::UndoLatestBatch(journal, again, kelmo::PatchMode::Write);
    EXPECT_EQ(second.undoneBatch, undo.undoneBatch);
    EXPECT_EQ(second.tally().alreadyRestored, 1);
    EXPECT_FALSE(second.markFailed);
    EXPECT_EQ(kelmo::LatestUndoable(journal.read()), nullptr);
}

// An undo taken a group at a time that ends before its last group (the window closing, an
// exception) records what it restored as a part: the batch stays the one to undo, the files
// not reached keep the new codes, and the next undo restores them and finds the rest as before.
TEST(UndoTest, UndoEndedBetweenGroupsLeavesTheBatchPartlyUndone) {
    fixtures::TempDir dir;
    const kelmo::Journal journal((dir / "state" / "journal.tsv").string());
    const Bytes original = fixtures::aviHeader("XVID");
    RecordingReporter reporter;
    std::vector<std::string> files;
    for (int i = 0; i < 300; ++i) {
        files.push_back((dir / (std::to_string(i) + ".avi")).string());
        fixtures::writeFile(files.back(), original);
    }
    kelmo::PatchAviFiles(files, settingsWriting("DX50"), reporter, &journal);
    const std::string patchBatch = kelmo::LatestUndoable(journal.read())->id;

    std::size_t reached = 0;
    {
        kelmo::BatchUndo undo(journal, reporter, kelmo::PatchMode::Write);
        ASSERT_EQ(undo.fileCount(), files.size());
        ASSERT_TRUE(undo.restoreGroup());  // more groups to go
        reached = undo.doneCount();
        ASSERT_GT(reached, 0U);
        ASSERT_LT(reached, files.size());
    }
    const kelmo::JournalContents contents = journal.read();
    const kelmo::JournalBatch* batch = kelmo::LatestUndoable(contents);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->id, patchBatch);
    EXPECT_TRUE(batch->partlyUndone);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(fixtures::readFile(files[i]) == original, i < reached) << files[i];
    }

    const kelmo::UndoResult rest =
        kelmo::UndoLatestBatch(journal, reporter, kelmo::PatchMode::Write);
    EXPECT_EQ(rest.undoneBatch, patchBatch);
    EXPECT_EQ(rest.tally().restored, static_cast<int>(files.size() - reached));
    EXPECT_EQ(rest.tally().alreadyRestored, static_cast<int>(reached));
    EXPECT_FALSE(rest.partlyUndone);
    EXPECT_EQ(kelmo::LatestUndoable(journal.read()), nullptr);
    EXPECT_TRUE(reporter.reports.empty());
}

}  // namespace
