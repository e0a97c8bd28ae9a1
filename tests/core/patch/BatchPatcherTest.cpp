#include "core/patch/BatchPatcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "AviFixtures.h"
#include "PatchValues.h"
#include "RecordingReporter.h"
#include "core/journal/Journal.h"

namespace {

using kelmo::PatchOutcome;

// A file named again after its group has gone to be written (the same path, or a second
// link to the file) is read only once that write is made: it then holds the new codes
// already, and the journal has one change for it.
TEST(BatchPatcherTest, FileNamedAgainInALaterGroupReadsWhatTheFirstWriteLeft) {
    for (const bool viaLink : {false, true}) {
        SCOPED_TRACE(viaLink ? "second link" : "same path");
        fixtures::TempDir dir;
        const kelmo::Journal journal((dir / "state" / "journal.tsv").string());
        const std::string first = (dir / "twice.avi").string();
        fixtures::writeFile(first, fixtures::aviHeader("XVID"));
        const std::string again = viaLink ? (dir / "link.avi").string() : first;
        if (viaLink) {
            ASSERT_EQ(::link(first.c_str(), again.c_str()), 0);
        }
        const kelmo::FixedPatchSettings settings = settingsWriting("DIVX");
        RecordingReporter reporter;
        std::vector<PatchOutcome> outcomes;
        {
            kelmo::BatchPatcher batch(settings, reporter, kelmo::PatchMode::Write, &journal,
                                      [&](const kelmo::FileOutcome& outcome) {
                                          if (outcome.path == first || outcome.path == again) {
                                              outcomes.push_back(outcome.result.outcome);
                                          }
                                      });
            batch.add(first);
            // The rest of the first group, which then goes to be written.
            for (std::size_t i = 1; i < kelmo::BatchPatcher::kFirstGroupSize; ++i) {
                const std::string other = (dir / (std::to_string(i) + ".avi")).string();
                fixtures::writeFile(other, fixtures::aviHeader("XVID"));
                batch.add(other);
            }
            batch.add(again);
            batch.finish();
        }
        EXPECT_TRUE(reporter.reports.empty());
        EXPECT_EQ(outcomes, (std::vector{PatchOutcome::Patched, PatchOutcome::Unchanged}));
        EXPECT_EQ(fixtures::fourAt(fixtures::readFile(first), 188), "DIVX");
        const kelmo::JournalContents contents = journal.read();
        ASSERT_EQ(contents.batches.size(), 1u);
        std::size_t records = 0;
        for (const kelmo::JournalRecord& record : contents.batches[0].records) {
            records += record.path == first || record.path == again ? 1 : 0;
        }
        EXPECT_EQ(records, 2u);  // handler and compression, once
    }
}

// Over many groups, some written while the next is read: every file is journaled and written,
// and outcomes, failures and deferred steps come in the order they were added.
TEST(BatchPatcherTest, ManyGroupsKeepTheOrderOfTheFiles) {
    fixtures::TempDir dir;
    const kelmo::Journal journal((dir / "state" / "journal.tsv").string());
    const kelmo::FixedPatchSettings settings = settingsWriting("DIVX");
    RecordingReporter reporter;
    std::vector<std::string> order;
    std::vector<std::string> expected;
    std::vector<std::string> patched;
    {
        kelmo::BatchPatcher batch(
            settings, reporter, kelmo::PatchMode::Write, &journal,
            [&](const kelmo::FileOutcome& outcome) { order.push_back(outcome.path); });
        for (int i = 0; i < 1000; ++i) {
            const std::string path = (dir / (std::to_string(i) + ".avi")).string();
            if (i % 97 == 0) {
                // A file that is not there fails where it stands.
                batch.add(path);
                expected.push_back(path);
                continue;
            }
            fixtures::writeFile(path, i % 3 == 0 ? fixtures::aviHeader("DIVX", "DIVX")
                                                 : fixtures::aviHeader("XVID"));
            if (i % 3 != 0) {
                patched.push_back(path);
            }
            batch.add(path);
            expected.push_back(path);
            if (i % 50 == 0) {
                const std::string step = "step " + std::to_string(i);
                batch.defer([&order, step] { order.push_back(step); });
                expected.push_back(step);
            }
        }
        batch.finish();
    }
    EXPECT_EQ(order, expected);
    std::vector<std::string> refused;
    for (const RecordingReporter::Report& report : reporter.reports) {
        refused.push_back(report.path);
    }
    EXPECT_EQ(refused.size(), 11u);
    for (const std::string& path : patched) {
        EXPECT_EQ(fixtures::fourAt(fixtures::readFile(path), 188), "DIVX") << path;
    }
    const kelmo::JournalContents contents = journal.read();
    ASSERT_EQ(contents.batches.size(), 1u);
    EXPECT_EQ(contents.batches[0].records.size(), 2 * patched.size());
}

}  // namespace
