/*
 * Tests the journal as a file on disk: where it lives, its permissions, appending, trimming, size
 * limits and several processes writing at once. The fixture gives each test a new folder and
 * points XDG_STATE_HOME into it, so that the default path ends up there. Tests write through
 * append, markUndone and markNotMade, sometimes add raw text to play a crash, then read the
 * journal back and judge the batches, the warnings and the bytes. Refused writes must throw, and
 * where the earlier contents are checked they must be unchanged.
 */
#include "core/journal/Journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "JournalFixtures.h"
#include "core/Errors.h"

namespace {

using journal_fixtures::ids;
using journal_fixtures::lines;
using journal_fixtures::record;
using kelmo::BatchKind;
using kelmo::BatchSource;
using kelmo::Journal;
using kelmo::JournalContents;
using kelmo::JournalLimits;
using kelmo::JournalRecord;

// Sets an environment variable (or unsets it for nullopt) and puts the old value back.
class ScopedEnv {
public:
    // The name is kept as a pointer, not copied, so it must outlive the object; the callers pass
    // string literals.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string at once, because the pointer getenv gave may no longer be valid
            // after the variable is set.
            old_ = old;
        }
        set(value);
    }
    // An old_ without a value means the variable was not set before, and it is unset again rather
    // than left empty.
    ~ScopedEnv() { set(old_); }
    // A copy would put the old value back a second time, perhaps over a newer one.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        // An empty string is set as an empty value, which is not the same as unset; the path test
        // uses both.
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

// A file that cannot be opened reads as an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Goes round the Journal class, to leave bytes in the file that append would not write. Creates
// the file if needed, but not its folder.
void appendRaw(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type and keeps the permission bits, so that a folder compares as plain 0700.
    return st.st_mode & 07777;
}

// A fresh folder, XDG_STATE_HOME inside it and a known umask for every test.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelmo-journal-XXXXXX");
        // mkdtemp writes the name it chose over the X's, so `pattern` holds the real folder
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        state_.emplace("XDG_STATE_HOME", root_ + "/state");
        // Under this umask a folder created with the usual 0777 would come out as 0755. The 0700
        // and 0600 expected further down therefore have to be asked for by the journal itself.
        oldMask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(oldMask_);
        std::filesystem::remove_all(root_);
    }

    // The same file that DefaultPath gives while state_ is in force.
    std::string journalPath() const { return root_ + "/state/kelmo/journal.tsv"; }

    std::string root_;
    // Optional because its value needs root_, which is not known before SetUp. The variable gets
    // its old value back when the fixture is destroyed, after TearDown.
    std::optional<ScopedEnv> state_;
    mode_t oldMask_ = 0;
};

TEST(JournalDefaultPath, StateHomeThenHomeThenUnknown) {
    struct Case {
        std::optional<std::string> state, home;
        std::string expected;
    };
    // A state folder counts only if it is an absolute path; otherwise HOME is used under the same
    // rule, and with neither the path is empty. Slashes at the end are dropped, and a HOME of "/"
    // must not give a path that begins with two.
    const Case cases[] = {
        {"/x/state", "/home/u", "/x/state/kelmo/journal.tsv"},
        {"/x/state//", "/home/u", "/x/state/kelmo/journal.tsv"},
        {"relative/state", "/home/u", "/home/u/.local/state/kelmo/journal.tsv"},
        {"", "/home/u/", "/home/u/.local/state/kelmo/journal.tsv"},
        {std::nullopt, "/", "/.local/state/kelmo/journal.tsv"},
        {std::nullopt, "home/u", ""},
        {std::nullopt, "", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ScopedEnv state("XDG_STATE_HOME", c.state);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(Journal::DefaultPath(), c.expected)
            << c.state.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

TEST(JournalBatchId, UniqueFitsTheFormatAndNamesItsProgram) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const BatchSource source = i % 2 == 0 ? BatchSource::Window : BatchSource::CommandLine;
        const std::string id = Journal::NewBatchId(source);
        // insert reports false in `second` when the id was there already.
        EXPECT_TRUE(seen.insert(id).second) << id;
        EXPECT_LE(id.size(), 64U);
        EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                       "0123456789._-"),
                  std::string::npos)
            << id;
        EXPECT_EQ(kelmo::SourceOfBatch(id), source) << id;
    }
}

// Ids of journals written before the mark, and any id without it, are the window's; a
// batch's summary carries its program.
TEST(JournalBatchId, SourceComesFromTheEnd) {
    // What counts is the exact ending "-cli", in lower case and with its hyphen: "cli" alone,
    // "x-CLI" and "x-cli.1" do not have it.
    const struct {
        const char* id;
        BatchSource source;
    } cases[] = {
        {"20240501T101500Z-4242-000001-9f3a01bc", BatchSource::Window},
        {"20240501T101500Z-4242-000001-9f3a01bc-cli", BatchSource::CommandLine},
        {"p1", BatchSource::Window},
        {"cli", BatchSource::Window},
        {"-cli", BatchSource::CommandLine},
        {"x-cli.1", BatchSource::Window},
        {"x-CLI", BatchSource::Window},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelmo::SourceOfBatch(c.id), c.source) << c.id;
        // A batch with an id and no records, which SummarizeBatch must be able to take.
        kelmo::JournalBatch batch;
        batch.id = c.id;
        EXPECT_EQ(kelmo::SummarizeBatch(batch).source, c.source) << c.id;
    }
}

TEST_F(JournalTest, BatchesKeepOrderKindAndUndoneState) {
    const Journal journal(Journal::DefaultPath());
    journal.append("p1", BatchKind::Patch, 100, {record("/v/1.avi"), record("/v/2.avi")});
    journal.append("p2", BatchKind::Patch, 200, {record("/v/3.avi")});
    // LatestUndoable returns a pointer into the contents, here a temporary that lives until the
    // end of the statement. The id has to be compared within it; a pointer kept for later would
    // dangle.
    EXPECT_EQ(kelmo::LatestUndoable(journal.read())->id, "p2");
    // A second group of p1 (a batch journaled in parts) joins p1, which now wrote last: the
    // batch to undo first is the one whose writes the files hold.
    journal.append("p1", BatchKind::Patch, 250, {record("/v/4.avi"), record("/v/1.avi", 186)});
    EXPECT_EQ(kelmo::LatestUndoable(journal.read())->id, "p1");

    // The restores of an undo are an undo batch, never a batch to undo.
    journal.append("u1", BatchKind::Undo, 300,
                   {record("/v/3.avi", 112, {'D', 'X', '5', '0'}, {'X', 'V', 'I', 'D'})});
    EXPECT_EQ(kelmo::LatestUndoable(journal.read())->id, "p1");
    journal.markUndone("p2", "u1", 301);

    JournalContents contents = journal.read();
    EXPECT_TRUE(contents.warnings.empty());
    // Batches are listed by their first line, so p1 stays first although it wrote again after p2.
    // LatestUndoable goes by the last write instead, which is why it gave p1 above.
    EXPECT_EQ(ids(contents), (std::vector<std::string>{"p1", "p2", "u1"}));
    EXPECT_EQ(contents.batches[0].records.size(), 4U);
    // The time of the first group; the 250 of the second does not replace it.
    EXPECT_EQ(contents.batches[0].time, 100);
    EXPECT_EQ(contents.batches[2].kind, BatchKind::Undo);
    EXPECT_TRUE(contents.batches[1].undone);
    EXPECT_EQ(contents.batches[1].undoneBy, "u1");
    EXPECT_EQ(contents.batches[1].undoneTime, 301);
    EXPECT_EQ(kelmo::LatestUndoable(contents)->id, "p1");

    // Newest first, which here is the order above reversed: u1, p2, p1.
    const std::vector<kelmo::BatchSummary> recent = kelmo::RecentBatches(contents, 2);
    ASSERT_EQ(recent.size(), 2U);
    EXPECT_EQ(recent[0].id, "u1");
    EXPECT_EQ(recent[0].kind, BatchKind::Undo);
    EXPECT_EQ(recent[1].id, "p2");
    EXPECT_TRUE(recent[1].undone);
    const kelmo::BatchSummary oldest = kelmo::RecentBatches(contents, 10).back();
    EXPECT_EQ(oldest.id, "p1");
    EXPECT_EQ(oldest.time, 100);
    // Four records, but three different files.
    EXPECT_EQ(oldest.fileCount, 3U);  // /v/1.avi twice
    EXPECT_EQ(oldest.firstPath, "/v/1.avi");

    journal.markUndone("p1", "u2", 400);
    // Both patch batches are undone now, and u1 does not qualify because it is an undo batch.
    EXPECT_EQ(kelmo::LatestUndoable(journal.read()), nullptr);
}

TEST_F(JournalTest, TornLastLineIsIgnoredAndCutOffByTheNextAppend) {
    const Journal journal(Journal::DefaultPath());
    journal.append("p1", BatchKind::Patch, 100, {record("/v/1.avi")});
    appendRaw(journalPath(), "R\tp9\tpatch\t101\t/v/9.avi\t1\t2\t4096\t112\t5856");  // a crash

    JournalContents contents = journal.read();
    EXPECT_EQ(ids(contents), std::vector<std::string>{"p1"});
    ASSERT_EQ(contents.warnings.size(), 1U);
    EXPECT_EQ(contents.warnings[0].rfind("line 3:", 0), 0U) << contents.warnings[0];

    // Its writes were never made: the append that tore waited for its sync. The next append
    // takes its place, so that no reader after warns of it again.
    journal.append("p2", BatchKind::Patch, 200, {record("/v/2.avi")});
    contents = journal.read();
    EXPECT_EQ(ids(contents), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(contents.warnings, std::vector<std::string>{});
    // The third line, counted from 0, is where the torn text was; p2 stands there now instead of
    // after it.
    EXPECT_EQ(lines(readText(journalPath())).at(2).rfind("R\tp2\t", 0), 0U);
}

TEST_F(JournalTest, JournalOverItsSizeLimitIsNeitherReadNorGrown) {
    // A limit of 300 bytes leaves room for the header and one record.
    const Journal small(journalPath(), JournalLimits{.maxFileBytes = 300});
    small.append("p1", BatchKind::Patch, 1, {record("/v/1.avi")});
    EXPECT_TRUE(small.read().readable);
    // This comment line is 303 bytes long, so it takes the file over the limit whatever was there
    // before.
    appendRaw(journalPath(), "# " + std::string(300, '-') + "\n");

    const JournalContents contents = small.read();
    EXPECT_FALSE(contents.readable);
    EXPECT_TRUE(contents.batches.empty());
    EXPECT_EQ(contents.warnings.size(), 1U);
    try {
        small.append("p2", BatchKind::Patch, 2, {record("/v/2.avi")});
        // Reached only if append did not throw, which a catch block alone would let pass.
        ADD_FAILURE() << "the append went through";
    } catch (const kelmo::Error& e) {
        EXPECT_EQ(e.what(), kelmo::kJournalWriteFailed);
        EXPECT_NE(e.detail().find(journalPath()), std::string::npos) << e.detail();
    }
    // The limit belongs to the Journal object and not to the file, and the comment line does not
    // count as a batch.
    EXPECT_EQ(Journal(journalPath()).read().batches.size(), 1U);  // the same file, the usual limit
}

// A journal at its size limit makes room by letting go of the changes already undone; when
// what it holds are changes not undone, the append is refused before anything is written,
// saying how much room there is and what to do, and the journal is left as it was.
TEST_F(JournalTest, FullJournalLetsUndoneBatchesGoOrRefusesSayingHowMuchRoomIsLeft) {
    for (const bool undone : {false, true}) {
        SCOPED_TRACE(undone ? "undone changes fill it" : "changes not undone fill it");
        std::filesystem::remove_all(root_ + "/state");
        // The trim step of 1 MiB is far above the 2000 bytes allowed, so nothing but the size
        // limit can set off a trim here.
        const JournalLimits limits{.trimStepBytes = 1 << 20, .maxFileBytes = 2000};
        const Journal journal(journalPath(), limits);
        // The test for i == 0 comes first because file_size throws while the journal does not
        // exist yet. The loop ends with 100 bytes or fewer left, and the two records of the group
        // need 61 each, 122 together, so the next append cannot fit as it is.
        for (int i = 0; i == 0 || std::filesystem::file_size(journalPath()) < 1900; ++i) {
            const std::string id = "old" + std::to_string(i);
            journal.append(id, BatchKind::Patch, i, {record("/v/" + id + ".avi")});
            if (undone) {
                journal.markUndone(id, "u" + std::to_string(i), i);
            }
        }
        const std::string before = readText(journalPath());
        const std::vector<JournalRecord> group = {record("/v/a.avi"), record("/v/b.avi")};
        if (undone) {
            journal.append("new", BatchKind::Patch, 100, group);
            const JournalContents contents = journal.read();
            EXPECT_TRUE(contents.warnings.empty());
            EXPECT_EQ(contents.batches.back().id, "new");
            EXPECT_EQ(contents.batches.back().records.size(), 2U);
            continue;
        }
        try {
            journal.append("new", BatchKind::Patch, 100, group);
            ADD_FAILURE() << "the append went through";
        } catch (const kelmo::Error& e) {
            EXPECT_EQ(e.what(), kelmo::kJournalWriteFailed);
            // The limit, the room left and what the group needs, in any language.
            const std::string detail = e.detail();
            // The spaces on both sides keep a number from being found inside a longer one. The
            // subtraction cannot wrap, since the journal held fewer than 2000 bytes.
            for (const std::size_t bytes : {std::size_t{2000}, 2000 - before.size()}) {
                EXPECT_NE(detail.find(" " + std::to_string(bytes) + " "), std::string::npos)
                    << detail;
            }
        }
        // Byte for byte the same: the refusal came before any write or trim.
        EXPECT_EQ(readText(journalPath()), before);
    }
}

TEST_F(JournalTest, CreatesEveryMissingFolderPrivateAndTheFilePrivate) {
    // Takes the place of the fixture's setting until the test ends. None of the folders a, b and c
    // exists yet, so the journal has to create every level.
    ScopedEnv state("XDG_STATE_HOME", root_ + "/a/b/c");
    const Journal journal(Journal::DefaultPath());
    journal.append("p1", BatchKind::Patch, 1, {record("/v/1.avi")});
    for (const char* folder : {"/a", "/a/b", "/a/b/c", "/a/b/c/kelmo"}) {
        EXPECT_EQ(modeOf(root_ + folder), 0700U) << folder;
    }
    EXPECT_EQ(modeOf(root_ + "/a/b/c/kelmo/journal.tsv"), 0600U);
}

TEST_F(JournalTest, UnwritableJournalGivesTheJournalErrorAndItsPath) {
    // Blocked for root as well: a folder level that is a regular file, a journal that is a
    // folder.
    appendRaw(root_ + "/plain", "x");
    // The last part of this path is created as a folder too, so the journal's own name is taken by
    // something that cannot be opened for writing.
    std::filesystem::create_directories(root_ + "/folder/journal.tsv");
    const std::string cases[] = {
        root_ + "/plain/kelmo/journal.tsv", root_ + "/folder/journal.tsv",
        "",  // no state folder
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        try {
            Journal(path).append("p1", BatchKind::Patch, 1, {record("/v/1.avi")});
            ADD_FAILURE() << "the append went through";
        } catch (const kelmo::Error& e) {
            EXPECT_EQ(e.what(), kelmo::kJournalWriteFailed);
            // rfind from position 0 with result 0 means "begins with". An empty path is replaced
            // by words, so that the message still names the cause.
            EXPECT_EQ(e.detail().rfind(path.empty() ? "(no state folder)" : path + ": ", 0), 0U)
                << e.detail();
        }
    }
}

TEST_F(JournalTest, AppendRefusesWhatTheFormatCannotHold) {
    const std::vector<std::uint8_t> big(257, 1);
    // In order: a relative path, a path with a NUL in it, old and new bytes of different lengths,
    // no bytes, 257 bytes, a write ending at 4097 in a file of 4096, and a negative offset.
    const JournalRecord cases[] = {
        record("v/relative.avi"),
        record(std::string("/v/nul\0.avi", 11)),
        record("/v/x.avi", 112, {1, 2}, {1}),
        record("/v/x.avi", 112, {}, {}),
        record("/v/x.avi", 112, big, big),
        record("/v/x.avi", 4093),  // four bytes from 4093 pass the end of a 4096-byte file
        record("/v/x.avi", -1),
    };
    const Journal journal(journalPath());
    for (const JournalRecord& bad : cases) {
        SCOPED_TRACE(bad.path);
        // A sound record goes before the bad one, so a journal that wrote records as it checked
        // them would leave the first behind.
        EXPECT_THROW(journal.append("p1", BatchKind::Patch, 1, {record("/v/ok.avi"), bad}),
                     std::invalid_argument);
    }
    EXPECT_THROW(journal.append("p 1", BatchKind::Patch, 1, {record("/v/ok.avi")}),
                 std::invalid_argument);
    EXPECT_THROW(journal.markUndone("p1", "u\t1", 1), std::invalid_argument);
    // The checks come before the file is created, so after all these refusals there is still none.
    EXPECT_FALSE(std::filesystem::exists(journalPath()));
}

TEST_F(JournalTest, TrimKeepsTheNewestBatchesAsAValidJournal) {
    struct Case {
        const char* what;
        JournalLimits limits;
        std::vector<std::string> kept;
    };
    // An empty `kept` stands for "nothing was trimmed": all twelve batches are then expected.
    const Case cases[] = {
        {"batch limit", {.maxBatches = 5, .trimStepBytes = 1}, {"b07", "b08", "b09", "b10", "b11"}},
        // Over the byte budget only the batches undone go: a change not undone is kept
        // whatever its size, and so is the batch being appended.
        {"byte budget",
         {.keepBytes = 1, .trimStepBytes = 1},
         {"b00", "b01", "b02", "b04", "b06", "b07", "b08", "b09", "b10", "b11"}},
        {"no trim below the step", {.maxBatches = 5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root_ + "/state");
        const Journal journal(Journal::DefaultPath(), c.limits);
        std::vector<std::string> all;
        for (int i = 0; i < 12; ++i) {
            // Two digits each, b00 to b11.
            const std::string id = (i < 10 ? "b0" : "b1") + std::to_string(i % 10);
            all.push_back(id);
            journal.append(id, BatchKind::Patch, i, {record("/v/" + id + ".avi")});
            // Undoes an older batch and leaves two damaged lines in the middle, so that the later
            // appends have something to clear away when they trim.
            if (i == 4) {
                journal.markUndone("b03", "u1", 50);
                appendRaw(journalPath(), "damaged\n");
                // A record torn by a crash and ended by an older version's next append.
                appendRaw(journalPath(), "R\tb04\tpatch\t4\t/v/b04.avi\t1\t2\t4096\t112\t5856\n");
            }
            if (i == 8) {
                journal.markUndone("b05", "u3", 55);
            }
        }
        journal.markUndone("b11", "u2", 60);
        journal.markNotMade("b10", 65, {"/v/b10.avi"});
        // b11 is already marked undone when it gets this record. As the batch being appended it
        // must survive the trim, even under a budget of one byte, and it keeps both its mark and
        // its first record.
        journal.append("b11", BatchKind::Patch, 70, {record("/v/b11-more.avi")});

        const JournalContents contents = journal.read();
        EXPECT_TRUE(contents.readable);
        const std::vector<std::string> kept = c.kept.empty() ? all : c.kept;
        EXPECT_EQ(ids(contents), kept);
        EXPECT_EQ(contents.batches.back().records.size(), 2U);
        // The N line took b10's record, but the batch itself is still there and still counts among
        // the five newest.
        EXPECT_TRUE(contents.batches.at(contents.batches.size() - 2).records.empty());  // b10
        for (const kelmo::JournalBatch& batch : contents.batches) {
            // A trim rewrites the file, and the undo marks of the batches it keeps have to come
            // through with them. Batches trimmed away are not visited here.
            EXPECT_EQ(batch.undone, batch.id == "b03" || batch.id == "b05" || batch.id == "b11")
                << batch.id;
        }
        if (!c.kept.empty()) {
            EXPECT_TRUE(contents.warnings.empty());  // the damaged lines went with the trim
            // The rewritten file needs its header line and its private mode again, just like a new
            // one.
            EXPECT_EQ(readText(journalPath()).rfind("# kelmo journal 1\n", 0), 0U);
            EXPECT_EQ(modeOf(journalPath()), 0600U);
        }
        for (const auto& entry : std::filesystem::directory_iterator(root_ + "/state/kelmo")) {
            EXPECT_EQ(entry.path().filename(), "journal.tsv");  // no temporary file left
        }
    }
}

TEST_F(JournalTest, ConcurrentRunsTrimmingEachOtherLoseNoAppend) {
    // Every append trims to the newest 150 batches; two runs append 100 each. An append that
    // went into a journal another run had just replaced would be missing afterwards.
    const JournalLimits limits{.maxBatches = 150, .trimStepBytes = 1};
    const char* runs[] = {"a", "b"};
    std::vector<pid_t> children;
    for (const char* run : runs) {
        // Real processes rather than threads, since what is tested is two separate runs sharing
        // one file. Each child creates its own Journal after the fork.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                const Journal journal(journalPath(), limits);
                for (int i = 0; i < 100; ++i) {
                    // Counting from 1000 gives every id four digits, a1000 to a1099.
                    const std::string id = std::string(run) + std::to_string(1000 + i);
                    journal.append(id, BatchKind::Patch, i, {record("/v/" + id + ".avi")});
                }
            } catch (const kelmo::Error& e) {
                std::fprintf(stderr, "run %s: %s %s\n", run, e.what(), e.detail().c_str());
                // A failed child can report only through its exit status, which the parent checks
                // below; the text on stderr is for whoever reads the output.
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        // Waits for both runs before reading, so that the journal is complete and no child is left
        // behind.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const JournalContents contents = Journal(journalPath(), limits).read();
    EXPECT_TRUE(contents.warnings.empty());
    // 200 batches were appended in all, so exactly the 50 oldest must be gone.
    EXPECT_EQ(contents.batches.size(), 150U);
    // Each run's batches still in the journal are its newest ones, down to the last.
    for (const char* run : runs) {
        SCOPED_TRACE(run);
        std::vector<int> numbers;
        for (const std::string& id : ids(contents)) {
            if (id.rfind(run, 0) == 0) {
                // Drops the letter of the run and keeps the number.
                numbers.push_back(std::stoi(id.substr(1)));
            }
        }
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(numbers.back(), 1099);
        // No gap between the first and the last number: 1025 to 1099, for example, must be 75
        // batches. One lost append in between would make the count smaller than the span.
        EXPECT_EQ(numbers.back() - numbers.front() + 1, static_cast<int>(numbers.size()));
    }
}

}  // namespace
