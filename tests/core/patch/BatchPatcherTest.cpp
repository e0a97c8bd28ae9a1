#include "core/patch/BatchPatcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AviFixtures.h"
#include "JournalFixtures.h"
#include "PatchValues.h"
#include "RecordingReporter.h"
#include "core/journal/Journal.h"

namespace {

using fixtures::Bytes;
using kelmo::PatchOutcome;

std::string textOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A batch whose records could pass the journal's limit is refused before any of its files is
// written, unless letting the undone batches go makes the room: then it is written whole. The
// three files' records need about 3 KB at most; the journal is shrunk around that.
TEST(BatchPatcherTest, BatchLargerThanTheJournalsRoomIsRefusedWhole) {
    enum class Earlier { None, NotUndone, Undone };
    struct Case {
        const char* what;
        std::int64_t maxFileBytes;
        Earlier earlier;  // earlier batches, about 4 KB of records
        kelmo::BatchSource source;
        bool written;
    };
    using enum kelmo::BatchSource;
    const Case cases[] = {
        {"a journal with room", 1 << 20, Earlier::None, Window, true},
        {"a new journal too small for the batch", 2000, Earlier::None, Window, false},
        {"changes not undone leave too little", 6000, Earlier::NotUndone, Window, false},
        {"undone changes go to make room", 6000, Earlier::Undone, Window, true},
        {"kelmo-cli's batch is refused too", 2000, Earlier::None, CommandLine, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        const std::filesystem::path journalPath = dir / "state" / "journal.tsv";
        const kelmo::Journal journal(journalPath.string(),
                                     kelmo::JournalLimits{.maxFileBytes = c.maxFileBytes});
        for (int i = 0; c.earlier != Earlier::None && i < 60; ++i) {
            const std::string id = "old" + std::to_string(i);
            journal.append(id, kelmo::BatchKind::Patch, i,
                           {journal_fixtures::record("/v/" + id + ".avi")});
            if (c.earlier == Earlier::Undone) {
                journal.markUndone(id, "u" + std::to_string(i), i);
            }
        }
        const std::string journalBefore = textOf(journalPath);

        const Bytes original = fixtures::aviHeader("XVID");
        std::vector<kelmo::WalkedPath> items;
        for (const char* name : {"1.avi", "2.avi", "3.avi"}) {
            items.push_back({(dir / name).string(), kelmo::WalkedPath::Kind::Avi, {}});
            fixtures::writeFile(items.back().path, original);
        }
        kelmo::FixedPatchSettings settings;
        settings.values = {"DX50", "DX50", false, "", "DX50", "DX50", true, "", ""};
        RecordingReporter reporter;
        std::vector<kelmo::FileOutcome> outcomes;
        kelmo::BatchPatcher batch(
            settings, reporter, kelmo::PatchMode::Write, &journal,
            [&](const kelmo::FileOutcome& outcome) { outcomes.push_back(outcome); }, c.source);
        batch.expect(items);
        for (const kelmo::WalkedPath& item : items) {
            batch.add(item.path);
        }
        batch.finish();

        ASSERT_EQ(outcomes.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(outcomes[i].failed, !c.written);
            EXPECT_EQ(fixtures::readFile(items[i].path) == original, !c.written);
        }
        if (c.written) {
            EXPECT_TRUE(reporter.reports.empty());
            const kelmo::JournalContents contents = journal.read();
            ASSERT_FALSE(contents.batches.empty());
            EXPECT_EQ(contents.batches.back().id, batch.batchId());
            continue;
        }
        EXPECT_EQ(textOf(journalPath), journalBefore);
        ASSERT_EQ(reporter.reports.size(), items.size());  // every file, none left unsaid
        for (std::size_t i = 0; i < items.size(); ++i) {
            const RecordingReporter::Report& report = reporter.reports[i];
            EXPECT_EQ(report.kind, "failed");
            EXPECT_EQ(report.message, kelmo::kJournalWriteFailed);
            EXPECT_EQ(report.path, items[i].path);
            // The journal, the room (in KiB for this small one) and the batch's files, in any
            // language; only kelmo-cli can patch without the journal.
            EXPECT_EQ(report.reason.rfind(journalPath.string() + ": ", 0), 0U) << report.reason;
            EXPECT_NE(report.reason.find(" KiB"), std::string::npos) << report.reason;
            EXPECT_NE(report.reason.find(" 3 "), std::string::npos) << report.reason;
            EXPECT_EQ(report.reason.find("--no-journal") != std::string::npos,
                      c.source == CommandLine)
                << report.reason;
        }
    }
}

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
