// kelmo-cli --undo against the limits and the hostile places a journal meets: a low
// open-file limit, files that cannot be written for a while, and a state folder or journal
// that is not what this program made.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AviFixtures.h"
#include "CliTest.h"

namespace {

using fixtures::Bytes;
using fixtures::readFile;
using fixtures::shellQuote;
using testing::HasSubstr;

// Runs kelmo-cli with its open-file limit lowered to `files`.
std::string withOpenFileLimit(int files) {
    return "sh -c 'ulimit -n " + std::to_string(files) + " && exec \"$0\" \"$@\"'";
}

// A batch of 2,000 files is patched and undone under a limit of 64 open files: both work
// in groups sized from the limit, not from the batch.
TEST_F(CliTest, LargeBatchIsPatchedAndUndoneUnderALowOpenFileLimit) {
    const auto first = sample("DIVX", "many/0000.avi");
    const Bytes original = readFile(first);
    std::vector<std::filesystem::path> files{first};
    for (int i = 1; i < 2000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.avi", i);
        files.push_back(dir / "many" / name);
        std::filesystem::copy_file(first, files.back());
    }
    const CliRun patch = runCli(dir, "-q -r many", withOpenFileLimit(64));
    ASSERT_EQ(patch.status, 0) << patch.err.substr(0, 2000);
    ASSERT_NE(readFile(files.back()), original);

    const CliRun undo = runCli(dir, "--undo", withOpenFileLimit(64));
    EXPECT_EQ(undo.status, 0) << undo.err.substr(0, 2000);
    EXPECT_THAT(undo.out, HasSubstr(": 2000 restored, 0 unchanged, 0 left alone, 0 failed\n"));
    for (const auto& file : files) {
        ASSERT_EQ(readFile(file), original) << file;
    }
}

// Rounds of patching and undoing 100 files carry the journal, its byte budget lowered to
// 64 KiB, past the size at which it trims: the trims let the undone rounds go, never warn of
// an undo mark left without its batch, and keep the older change that was never undone,
// which undo still restores.
TEST_F(CliTest, ManyRoundsOfPatchAndUndoKeepTheChangeNotUndone) {
    const std::string smallJournal = "env KELMO_JOURNAL_KEEP_BYTES=65536";
    const auto kept = sample("DIVX", "kept.avi");
    const Bytes keptBefore = readFile(kept);
    ASSERT_EQ(runCli(dir, "-q kept.avi", smallJournal).status, 0);
    const auto first = sample("DIVX", "many/0000.avi");
    for (int i = 1; i < 100; ++i) {
        std::filesystem::copy_file(first, dir / "many" / (std::to_string(i) + ".avi"));
    }
    const auto journal = dir / ".state" / "kelmo" / "journal.tsv";
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const char* args : {"-q -r many", "-q --undo"}) {
            const CliRun run = runCli(dir, args, smallJournal);
            ASSERT_EQ(run.status, 0) << args << "\n" << run.err.substr(0, 2000);
            ASSERT_EQ(run.err, "") << args;
        }
    }
    // The rounds passed the byte budget: trims let the oldest undone rounds go, with their
    // undo marks.
    const std::string text = slurp(journal);
    std::size_t marks = 0;
    for (std::size_t at = text.find("\nU\t"); at != std::string::npos;
         at = text.find("\nU\t", at + 1)) {
        ++marks;
    }
    EXPECT_LT(marks, 40U);

    EXPECT_LT(std::filesystem::file_size(journal), 4 * 65536U);
    const CliRun history = runCli(dir, "--history", smallJournal);
    EXPECT_EQ(history.err, "");
    const CliRun undo = runCli(dir, "--undo", smallJournal);
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err, "");
    EXPECT_THAT(undo.out, HasSubstr("restored " + kept.string() + "\n"));
    EXPECT_EQ(readFile(kept), keptBefore);
}

// A file that cannot be opened or written at undo time keeps its batch the one to undo: the others
// are restored, the history says the batch is partly undone, and once the file can be written again
// the next undo restores it and marks the batch undone.
TEST_F(CliTest, FileThatCannotBeWrittenIsRestoredByTheNextUndo) {
    struct Case {
        const char* what;
        const char* takeAway;  // shell commands run in the test folder
        const char* giveBack;
    };
    const Case cases[] = {
        // Refused as the patcher refuses it, whoever runs the tests (root too).
        {"no write bit", "chmod 0444 sub/locked.avi", "chmod 0644 sub/locked.avi"},
        // As a drive that is not mounted: the path's folder is not there.
        {"folder not there", "mv sub away", "mv away sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / ".state");
        const auto open = sample("DIVX", "open.avi");
        const auto locked = sample("XVID", "sub/locked.avi");
        const Bytes openBefore = readFile(open), lockedBefore = readFile(locked);
        ASSERT_EQ(runCli(dir, "--xvid-used DX50 open.avi sub/locked.avi").status, 0);
        ASSERT_EQ(fixtures::run("cd " + shellQuote(dir.path().string()) + " && " + c.takeAway), 0);

        const CliRun first = runCli(dir, "--undo");
        EXPECT_EQ(first.status, 1);
        EXPECT_EQ(readFile(open), openBefore);
        EXPECT_THAT(first.err, HasSubstr("locked.avi"));
        EXPECT_THAT(first.out, HasSubstr(": 1 restored, 0 unchanged, 0 left alone, 1 failed\n"));
        EXPECT_THAT(runCli(dir, "--history").out, HasSubstr("(partly undone)"));

        ASSERT_EQ(fixtures::run("cd " + shellQuote(dir.path().string()) + " && " + c.giveBack), 0);
        EXPECT_NE(readFile(locked), lockedBefore);
        const CliRun second = runCli(dir, "--undo");
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_THAT(second.out, HasSubstr(": 1 restored, 1 unchanged, 0 left alone, 0 failed\n"));
        EXPECT_EQ(readFile(locked), lockedBefore);
        EXPECT_THAT(runCli(dir, "--history").out, HasSubstr("(undone)"));
        EXPECT_THAT(runCli(dir, "--undo").out, HasSubstr("nothing to undo"));
    }
}

// Another process's kelmo-cli batch is stopped between two of its groups (strace stops it at
// a file write of its third group, whose records are in the journal): an undo run
// then changes nothing and says why, since marking the batch undone would leave the groups
// still to come with no way back. Once the batch has ended, the undo restores all of it.
TEST_F(CliTest, UndoFromAnotherProcessWaitsForABatchStoppedBetweenGroups) {
    if (fixtures::run("command -v strace >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    constexpr int kFiles = 50;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "batch/%02d.avi", i);
        files.push_back(sample("DIVX", name));
    }
    const Bytes original = readFile(files[0]);
    const std::string folder = dir.path().string();
    // Under 64 open files the groups hold ten files: the write into file 25 comes after the
    // first groups are journaled and written, and long before the last file. strace counts a
    // thread's calls, and the batch's threads share the writes: only the calls on file 25 are
    // traced (-P), hence its first. Files are written on those threads, hence -f. $! is
    // strace's, whose child is kelmo-cli.
    const std::string state = (dir / ".state").string();
    ASSERT_EQ(
        fixtures::run("cd " + shellQuote(folder) + " && (ulimit -n 64; XDG_CONFIG_HOME=" +
                      shellQuote(folder + "/.config") + " XDG_STATE_HOME=" + shellQuote(state) +
                      " ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o .strace-out -e "
                      "trace=pwrite64 -P " +
                      shellQuote(files[25].string()) +
                      " -e inject=pwrite64:signal=SIGSTOP:when=1 " + shellQuote(KELMO_CLI_PATH) +
                      " -q -r batch </dev/null >.batch-out 2>.batch-err & echo $! "
                      ">.strace-pid; wait $!; echo $? >.batch-status) >/dev/null 2>&1 &"),
        0);
    // Until the condition holds, for a minute at most: the wait is for an event, not a time.
    const auto waitFor = [](const auto& condition) {
        for (int i = 0; i < 3000; ++i) {
            if (condition()) {
                return true;
            }
            ::usleep(20000);
        }
        return false;
    };
    std::string batchPid;
    struct Release {
        std::string& pid;
        ~Release() {
            if (!pid.empty()) {
                fixtures::run("kill -CONT " + pid + " 2>/dev/null");
            }
        }
    } release{batchPid};
    const auto stopped = [&] {
        const std::string strace = slurp(dir / ".strace-pid");
        if (strace.empty()) {
            return false;
        }
        batchPid = fixtures::outputOf("pgrep -P " + strace);
        batchPid = batchPid.substr(0, batchPid.find('\n'));
        // Stopped means every thread is: the stop reaches the threads one by one, and strace
        // says so of each. A thread also shows as stopped while strace looks at one of its
        // calls, so the state alone could be all the threads passing through a call at once.
        return !batchPid.empty() &&
               fixtures::run("cd " + shellQuote(folder) + " && test -d /proc/" + batchPid +
                             "/task && ! grep -h '^State:' /proc/" + batchPid +
                             "/task/*/status | grep -qv '^State:[[:space:]]*[tT]' && [ \"$(grep -c "
                             "'stopped by SIGSTOP' .strace-out)\" -ge \"$(ls /proc/" +
                             batchPid + "/task | wc -l)\" ]") == 0;
    };
    ASSERT_TRUE(waitFor(stopped)) << slurp(dir / ".batch-err");

    const CliRun refused = runCli(dir, "--undo");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("batches.lock"));
    EXPECT_EQ(slurp(dir / ".state/kelmo/journal.tsv").find("\nU\t"), std::string::npos);
    EXPECT_NE(readFile(files[0]), original);           // the first group is written
    EXPECT_EQ(readFile(files[kFiles - 1]), original);  // the last is still to come

    ASSERT_EQ(fixtures::run("kill -CONT " + batchPid), 0);
    ASSERT_TRUE(waitFor([&] { return !slurp(dir / ".batch-status").empty(); }));
    batchPid.clear();
    EXPECT_EQ(slurp(dir / ".batch-status"), "0\n") << slurp(dir / ".batch-err");
    for (const auto& file : files) {
        EXPECT_NE(readFile(file), original) << file;
    }

    const CliRun undo = runCli(dir, "--undo -q");
    EXPECT_EQ(undo.status, 0) << undo.err;
    for (const auto& file : files) {
        EXPECT_EQ(readFile(file), original) << file;
    }
}

// A journal that another user could have written, or that is not a plain file of this
// program, is refused before anything is read or written through it, and never waited
// for; a forged record in a sound journal writes only into the fields KELMO writes, so a
// text file named by it is left alone.
TEST_F(CliTest, JournalThatCannotBeTrustedIsRefusedWithoutAHang) {
    const auto state = dir / ".state" / "kelmo";
    const auto journal = state / "journal.tsv";
    const auto victim = dir / "profile";
    const std::string text = "export PATH=$HOME/bin:$PATH\n# a text file, not a video\n";
    fixtures::writeFile(victim, Bytes(text.begin(), text.end()));
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    // The forger's record: the file as it is now is what "the patch wrote", and the bytes
    // of the forger's choice are what "it held before".
    const std::string forged = "# kelmo journal 1\nR\tforged\tpatch\t1\t" + victim.string() + "\t" +
                               std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" +
                               std::to_string(st.st_size) + "\t0\t7273202d7266\t6578706f7274\n";

    struct Case {
        const char* what;
        const char* make;  // shell commands run in the state folder's parent
        bool refused;      // the whole journal is refused, not just the record
    };
    const Case cases[] = {
        {"folder writable by others",
         "mkdir kelmo && chmod 0777 kelmo && cp forged kelmo/journal.tsv", true},
        {"symbolic link", "mkdir -m 0700 kelmo && ln -s ../forged kelmo/journal.tsv", true},
        {"FIFO", "mkdir -m 0700 kelmo && mkfifo kelmo/journal.tsv", true},
        {"sound journal, forged record", "mkdir -m 0700 kelmo && cp forged kelmo/journal.tsv",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / ".state");
        std::filesystem::create_directories(state.parent_path());
        fixtures::writeFile(state.parent_path() / "forged", Bytes(forged.begin(), forged.end()));
        ASSERT_EQ(fixtures::run("cd " + shellQuote(state.parent_path().string()) + " && " + c.make),
                  0);
        const Bytes forgedBefore = readFile(state.parent_path() / "forged");

        const CliRun undo = runCli(dir, "--undo");
        EXPECT_EQ(undo.status, 1) << undo.out << undo.err;
        EXPECT_THAT(undo.err, HasSubstr(c.refused ? journal.string() : victim.string()));
        const CliRun history = runCli(dir, "--history");
        EXPECT_EQ(history.status, c.refused ? 1 : 0) << history.out << history.err;
        if (c.refused) {
            // The undo, writing or not, names the reason the history gives after the
            // journal's name on its warning line.
            const std::string named = journal.string() + ": ";
            const std::size_t at = history.err.find(named);
            const std::string reason =
                at == std::string::npos
                    ? std::string()
                    : history.err.substr(at + named.size(),
                                         history.err.find('\n', at) - at - named.size());
            ASSERT_NE(reason, "") << history.err;
            EXPECT_THAT(undo.err, HasSubstr(reason));
            EXPECT_THAT(runCli(dir, "--undo --dry-run").err, HasSubstr(reason));
        }
        const auto avi = sample("DIVX", "x.avi");
        const Bytes aviBefore = readFile(avi);
        const CliRun patch = runCli(dir, "x.avi");
        if (c.refused) {
            EXPECT_EQ(patch.status, 1);
            EXPECT_EQ(readFile(avi), aviBefore);
        }
        EXPECT_EQ(readFile(victim), Bytes(text.begin(), text.end()));
        EXPECT_EQ(readFile(state.parent_path() / "forged"), forgedBefore);
    }
}

}  // namespace
