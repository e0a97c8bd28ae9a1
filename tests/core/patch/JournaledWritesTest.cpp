#include "core/patch/JournaledWrites.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "AviFixtures.h"
#include "RecordingReporter.h"
#include "core/system/SystemFile.h"

namespace {

using fixtures::Bytes;

// Two files of one group, each with a write of two bytes at offset 1: the journal either
// takes their records, and only then are the files written, or it cannot be written, and
// both files stay as they were, each reported with the journal's error.
TEST(JournaledWritesTest, FilesAreWrittenOnlyOnceTheJournalHasTheirRecords) {
    struct Case {
        const char* what;
        bool journalWritable;
    };
    const Case cases[] = {{"journal written", true}, {"journal refused", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        // A journal below a regular file cannot be created, for root too.
        fixtures::writeFile(dir / "plain", {'x'});
        const kelmo::Journal journal(
            (c.journalWritable ? dir / "journal.tsv" : dir / "plain/journal.tsv").string());

        const Bytes before = {'a', 'b', 'c', 'd'};
        std::vector<std::string> paths;
        std::vector<kelmo::PendingWrite> writes;
        kelmo::JournaledWrites group;
        for (const char* name : {"1.avi", "2.avi"}) {
            paths.push_back((dir / name).string());
            fixtures::writeFile(paths.back(), before);
            kelmo::SystemFile file =
                kelmo::SystemFile::open(paths.back(), kelmo::file_open::kReadWrite);
            const kelmo::FileStatus st = file.status();
            writes.emplace_back(std::move(file), st, 1, Bytes{'b', 'c'}, Bytes{'X', 'Y'},
                                std::vector<kelmo::ByteRange>{{1, 2}});
            group.add(writes.back(), paths.back());
        }
        group.record(journal, "b1", kelmo::BatchKind::Patch, 7);

        const kelmo::JournalContents contents = journal.read();
        ASSERT_EQ(contents.batches.size(), c.journalWritable ? 1U : 0U);
        if (c.journalWritable) {
            ASSERT_EQ(contents.batches[0].records.size(), 2U);
            EXPECT_EQ(contents.batches[0].records[1].path, paths[1]);
            EXPECT_EQ(fixtures::readFile(paths[0]), before);  // not yet written
        }

        RecordingReporter reporter;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(group.make(writes[i], paths[i], reporter), c.journalWritable);
            EXPECT_EQ(fixtures::readFile(paths[i]),
                      c.journalWritable ? Bytes({'a', 'X', 'Y', 'd'}) : before);
        }
        ASSERT_EQ(reporter.reports.size(), c.journalWritable ? 0U : 2U);
        for (std::size_t i = 0; i < reporter.reports.size(); ++i) {
            EXPECT_EQ(reporter.reports[i].kind, "failed");
            EXPECT_EQ(reporter.reports[i].message, kelmo::kJournalWriteFailed);
            EXPECT_EQ(reporter.reports[i].path, paths[i]);
        }
    }
}

}  // namespace
