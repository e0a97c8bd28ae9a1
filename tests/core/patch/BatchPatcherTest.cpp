#include "core/patch/BatchPatcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
            items.push_back({(dir / name).string(), kelmo::WalkedPath::Kind::Video, {}});
            fixtures::writeFile(items.back().path, original);
        }
        kelmo::FixedPatchSettings settings;
        settings.values = {"DX50", "DX50", false, "", "DX50", "DX50", true, "", ""};
        std::vector<kelmo::FileOutcome> outcomes;
        kelmo::BatchPatcher batch(
            kelmo::PatchPlan(settings), kelmo::PatchMode::Write, &journal,
            [&](const kelmo::FileOutcome& outcome) { outcomes.push_back(outcome); }, c.source);
        batch.reserveJournalRoom(items);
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
            for (const kelmo::FileOutcome& outcome : outcomes) {
                EXPECT_TRUE(outcome.reports.empty());
            }
            const kelmo::JournalContents contents = journal.read();
            ASSERT_FALSE(contents.batches.empty());
            EXPECT_EQ(contents.batches.back().id, batch.batchId());
            continue;
        }
        EXPECT_EQ(textOf(journalPath), journalBefore);
        for (std::size_t i = 0; i < items.size(); ++i) {
            ASSERT_EQ(outcomes[i].reports.size(), 1U);  // every file, none left unsaid
            const kelmo::FileReport& report = outcomes[i].reports[0];
            EXPECT_EQ(report.kind, kelmo::FileReport::Kind::Failed);
            EXPECT_EQ(report.message, kelmo::kJournalWriteFailed);
            EXPECT_EQ(outcomes[i].path, items[i].path);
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

// A file named again in the batch (the same path, or a second link to the file) is changed
// once, wherever its names stand: next to each other (one group, read together), in the group
// after (worked on beside the first) or groups later. The second name is read once the first
// write is made and is not written again, though the family of the new code (DIVX, MPEG-4)
// would be relabelled once more (DX50): one change in the journal, and the second name's
// outcome says the file holds the codes already.
TEST(BatchPatcherTest, FileNamedAgainInABatchIsChangedOnce) {
    for (const bool viaLink : {false, true}) {
        for (const std::size_t between : {std::size_t{0}, kelmo::BatchPatcher::kFirstGroupSize - 1,
                                          4 * kelmo::BatchPatcher::kFirstGroupSize}) {
            SCOPED_TRACE(std::string(viaLink ? "second link" : "same path") + ", files between " +
                         std::to_string(between));
            fixtures::TempDir dir;
            const kelmo::Journal journal((dir / "state" / "journal.tsv").string());
            const std::string first = (dir / "twice.avi").string();
            fixtures::writeFile(first, fixtures::aviHeader("XVID"));
            const std::string again = viaLink ? (dir / "link.avi").string() : first;
            if (viaLink) {
                ASSERT_EQ(::link(first.c_str(), again.c_str()), 0);
            }
            kelmo::FixedPatchSettings settings = settingsWriting("DIVX");
            settings.values.mpeg4Handler = settings.values.mpeg4Compression = "DX50";
            std::vector<kelmo::FileReport> reports;
            std::vector<kelmo::PatchResult> results;
            // Made first, so that the files are added as fast as the batch takes them.
            std::vector<std::string> others;
            for (std::size_t i = 0; i < between + kelmo::BatchPatcher::kFirstGroupSize; ++i) {
                others.push_back((dir / (std::to_string(i) + ".avi")).string());
                fixtures::writeFile(others.back(), fixtures::aviHeader("XVID"));
            }
            {
                kelmo::BatchPatcher batch(kelmo::PatchPlan(settings), kelmo::PatchMode::Write,
                                          &journal, [&](const kelmo::FileOutcome& outcome) {
                                              reports.insert(reports.end(), outcome.reports.begin(),
                                                             outcome.reports.end());
                                              if (outcome.path == first || outcome.path == again) {
                                                  results.push_back(outcome.result);
                                              }
                                          });
                batch.add(first);
                for (std::size_t i = 0; i < others.size(); ++i) {
                    if (i == between) {
                        batch.add(again);
                    }
                    batch.add(others[i]);
                }
                batch.finish();
            }
            EXPECT_TRUE(reports.empty());
            ASSERT_EQ(results.size(), 2u);
            EXPECT_EQ(results[0].outcome, PatchOutcome::Patched);
            EXPECT_EQ(results[1].outcome, PatchOutcome::Unchanged);
            EXPECT_EQ(kelmo::FourCCText(*results[1].newCompression), "DIVX");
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
}

// Settings as a dialog's widgets hand them out: what they say now, asked on any thread.
struct LiveSettings final : kelmo::FixedPatchSettings {
    std::string xvidHandler() const override { return asked(values.xvidHandler); }
    std::string xvidCompression() const override { return asked(values.xvidCompression); }
    std::string asked(const std::string& value) const {
        offThread = offThread || std::this_thread::get_id() != caller;
        return value;
    }
    std::thread::id caller = std::this_thread::get_id();
    mutable bool offThread = false;
};

// A batch reads its settings once, on the caller's thread, when it is made: its files are
// read on other threads, which may not ask a settings dialog, and a change made meanwhile is
// for the next batch.
TEST(BatchPatcherTest, SettingsAreReadOnceWhenTheBatchIsMade) {
    fixtures::TempDir dir;
    LiveSettings settings;
    settings.values = settingsWriting("DIVX").values;
    std::vector<kelmo::FileReport> reports;
    std::vector<std::string> paths;
    {
        kelmo::BatchPatcher batch(kelmo::PatchPlan(settings), kelmo::PatchMode::Write, nullptr,
                                  [&](const kelmo::FileOutcome& outcome) {
                                      reports.insert(reports.end(), outcome.reports.begin(),
                                                     outcome.reports.end());
                                  });
        settings.values.xvidHandler = settings.values.xvidCompression = "DX50";
        for (std::size_t i = 0; i < 4 * kelmo::BatchPatcher::kFirstGroupSize; ++i) {
            paths.push_back((dir / (std::to_string(i) + ".avi")).string());
            fixtures::writeFile(paths.back(), fixtures::aviHeader("XVID"));
            batch.add(paths.back());
        }
        batch.finish();
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(settings.offThread);
    for (const std::string& path : paths) {
        EXPECT_EQ(fixtures::fourAt(fixtures::readFile(path), 188), "DIVX") << path;
    }
}

// Over many groups, several worked on at once: every file is journaled and written, and
// outcomes (with what was reported of their files) and deferred steps come in the order the
// files were added, on the caller's thread.
TEST(BatchPatcherTest, ManyGroupsKeepTheOrderOfTheFiles) {
    for (const bool lengthKnown : {false, true}) {
        SCOPED_TRACE(lengthKnown ? "length told" : "length not told");
        fixtures::TempDir dir;
        const kelmo::Journal journal((dir / "state" / "journal.tsv").string());
        const kelmo::FixedPatchSettings settings = settingsWriting("DIVX");
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<std::string> order;
        std::vector<std::string> expected;
        std::vector<std::string> patched;
        std::vector<kelmo::WalkedPath> items;
        for (int i = 0; i < 3000; ++i) {
            const std::string path = (dir / (std::to_string(i) + ".avi")).string();
            items.push_back({path, kelmo::WalkedPath::Kind::Video, {}});
            if (i % 97 == 0) {
                continue;  // a file that is not there fails where it stands
            }
            fixtures::writeFile(path, i % 3 == 0 ? fixtures::aviHeader("DIVX", "DIVX")
                                                 : fixtures::aviHeader("XVID"));
            if (i % 3 != 0) {
                patched.push_back(path);
            }
        }
        bool outcomeOffThread = false;
        {
            kelmo::BatchPatcher batch(kelmo::PatchPlan(settings), kelmo::PatchMode::Write, &journal,
                                      [&](const kelmo::FileOutcome& outcome) {
                                          for (std::size_t i = 0; i < outcome.reports.size(); ++i) {
                                              order.push_back("reported " + outcome.path);
                                          }
                                          order.push_back(outcome.path);
                                          outcomeOffThread = outcomeOffThread ||
                                                             std::this_thread::get_id() != caller;
                                      });
            if (lengthKnown) {
                batch.reserveJournalRoom(items);
            }
            for (std::size_t i = 0; i < items.size(); ++i) {
                const std::string& path = items[i].path;
                batch.add(path);
                if (i % 97 == 0) {
                    expected.push_back("reported " + path);
                }
                expected.push_back(path);
                if (i % 50 == 0) {
                    const std::string step = "step " + std::to_string(i);
                    batch.defer([&order, step] { order.push_back(step); });
                    expected.push_back(step);
                }
            }
            batch.finish();
        }
        EXPECT_FALSE(outcomeOffThread);
        EXPECT_EQ(order, expected);
        for (const std::string& path : patched) {
            EXPECT_EQ(fixtures::fourAt(fixtures::readFile(path), 188), "DIVX") << path;
        }
        const kelmo::JournalContents contents = journal.read();
        ASSERT_EQ(contents.batches.size(), 1u);
        const std::vector<kelmo::JournalRecord>& records = contents.batches[0].records;
        EXPECT_EQ(records.size(), 2 * patched.size());
        // The records come in the order of the files, whichever group was ready first: an
        // undo lists the batch's files in that order, and the first names it in a history.
        std::vector<std::string> journaled;
        for (const kelmo::JournalRecord& record : records) {
            if (journaled.empty() || journaled.back() != record.path) {
                journaled.push_back(record.path);
            }
        }
        EXPECT_EQ(journaled, patched);
    }
}

}  // namespace
