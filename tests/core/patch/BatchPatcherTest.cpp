#include "core/patch/BatchPatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AviFixtures.h"
#include "JournalFixtures.h"
#include "RecordingReporter.h"

namespace {

using fixtures::Bytes;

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

}  // namespace
