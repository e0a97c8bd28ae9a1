#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "AviFixtures.h"
#include "CliTest.h"

namespace {

using fixtures::Bytes;
using fixtures::fourAt;
using fixtures::readFile;
using fixtures::shellQuote;
using testing::HasSubstr;

class CliFaultTest : public CliTest {
protected:
    // kelmo-cli under strace with `options` (trace and inject). LeakSanitizer cannot run
    // under a tracer.
    static std::string traced(const std::string& options) {
        return "env ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null " + options;
    }
    std::string journalPath() const { return (dir / ".state/kelmo/journal.tsv").string(); }
};

// Bytes equal but for the handler (4 bytes at 112), the bit count (186) and the compression
// (4 bytes at 188) of the common layout.
bool sameOutsideTheFields(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool field = (i >= 112 && i < 116) || i == 186 || (i >= 188 && i < 192);
        if (!field && a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// The close after the one write fails: the write went through, so the file holds the new
// codes and nothing else changed, but the system did not confirm them, and the message says
// that the file's state is not known. The journal already has the change: undo puts it back.
TEST_F(CliFaultTest, FailedCloseAfterTheWriteIsReportedAndCanBeUndone) {
    const auto path = sample("XVID", "x.avi");
    const Bytes before = readFile(path);
    const CliRun run = runCli(
        dir, "--xvid-used DX50 x.avi",
        traced("-P " + shellQuote(path.string()) + " -e trace=close -e inject=close:error=EIO"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "エラー: I/O エラー (5) x.avi (Input/output error; "
              "ファイルの状態を確かめられません。)\n");
    const Bytes after = readFile(path);
    EXPECT_EQ(fourAt(after, 188), "DX50");
    EXPECT_TRUE(sameOutsideTheFields(after, before));

    const CliRun undo = runCli(dir, "--undo");
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(readFile(path), before);
}

// A system that gives no io_uring (an old kernel, a sandbox that forbids it): the files of a
// batch large enough to be opened and closed together are opened and closed one by one, and
// patched all the same.
TEST_F(CliFaultTest, BatchWithoutIoUringOpensTheFilesOneByOne) {
    const auto first = sample("DIVX", "0.avi");
    std::string names;
    for (int i = 0; i < 40; ++i) {
        const std::string name = std::to_string(i) + ".avi";
        if (i > 0) {
            std::filesystem::copy_file(first, dir / name);
        }
        names += " " + name;
    }
    for (const char* refusal : {"ENOSYS", "EPERM"}) {
        SCOPED_TRACE(refusal);
        const CliRun run = runCli(dir, "-q" + names,
                                  "env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o trace.txt "
                                  "-e trace=io_uring_setup,openat -e inject=io_uring_setup:error=" +
                                      std::string(refusal));
        EXPECT_EQ(run.status, 0) << run.err;
        std::ifstream traceFile(dir / "trace.txt");
        const std::string trace{std::istreambuf_iterator<char>(traceFile), {}};
        for (int i = 0; i < 40; ++i) {
            const std::string name = std::to_string(i) + ".avi";
            EXPECT_THAT(trace, HasSubstr("\"" + name + "\"")) << name;
            EXPECT_EQ(fourAt(readFile(dir / name), 188), "DX50");
        }
        // Back to DIVX for the next round.
        ASSERT_EQ(runCli(dir, "-q --mpeg4-used DIVX" + names).status, 0);
    }
}

// A restore fails for one file: the others are restored, and the batch stays the one to undo,
// so that a second undo restores that file too.
TEST_F(CliFaultTest, FailedRestoreCanBeTriedAgain) {
    const auto x = sample("DIVX", "x.avi");
    const auto y = sample("DIVX", "y.avi");
    const Bytes before = readFile(x);
    ASSERT_EQ(runCli(dir, "x.avi y.avi").status, 0);

    const CliRun failed = runCli(
        dir, "--undo",
        traced("-P " + shellQuote(x.string()) + " -e trace=pwrite64 -e inject=pwrite64:error=EIO"));
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.err, HasSubstr("x.avi"));
    EXPECT_EQ(fourAt(readFile(x), 188), "DX50");
    EXPECT_EQ(readFile(y), before);

    const CliRun again = runCli(dir, "--undo");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("1 restored, 1 unchanged"));
    EXPECT_EQ(readFile(x), before);
    EXPECT_EQ(readFile(y), before);
}

// The journal cannot be written (its fsync or its write fails): no file is changed, the
// message names the journal and the reason, and the journal is left without the records of
// writes that were not made; an interrupted write is made again.
TEST_F(CliFaultTest, FailedJournalAppendLeavesTheFileAsItWas) {
    struct Case {
        const char* trace;  // "-P <journal>" is added for calls on the journal's descriptor
        bool onJournal;
        const char* reason;  // empty: patched
    };
    const Case cases[] = {
        {"-e trace=fsync -e inject=fsync:error=EIO", false, "Input/output error"},
        {"-e trace=write -e inject=write:error=ENOSPC", true, "No space left on device"},
        {"-e trace=write -e inject=write:error=EIO", true, "Input/output error"},
        {"-e trace=write -e inject=write:error=EINTR:when=1", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        std::filesystem::remove_all(dir / ".state");
        const auto path = sample("DIVX", "x.avi");
        const Bytes before = readFile(path);
        const std::string options =
            (c.onJournal ? "-P " + shellQuote(journalPath()) + " " : std::string()) + c.trace;
        const CliRun run = runCli(dir, "x.avi", traced(options));
        if (*c.reason == '\0') {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(fourAt(readFile(path), 188), "DX50");
            EXPECT_THAT(runCli(dir, "--history").out, HasSubstr("patch  1 file   "));
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(
            run.err,
            "エラー: 変更の記録 (ジャーナル) に書き込めないため、ファイルを変更しませんでした。"
            " x.avi (" +
                journalPath() + ": " + c.reason + ")\n");
        EXPECT_EQ(readFile(path), before);
        const CliRun history = runCli(dir, "--history");
        EXPECT_EQ(history.status, 0);
        EXPECT_EQ(history.err, "");
        EXPECT_THAT(history.out, HasSubstr("no changes recorded"));
    }
}

// Memory runs out (a limit on the address space, far below the 60 MB journal that --undo
// reads whole): the run ends with a line saying so and status 1, not with an abort from the
// exception that nothing caught. --history reads the newest batches only, from the end, and
// answers within the limit.
TEST_F(CliFaultTest, OutOfMemoryEndsWithAMessage) {
    // AddressSanitizer and ThreadSanitizer reserve terabytes of address space for their
    // shadows: under a limit on it the program does not even start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no limit on the address space under a sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "no limit on the address space under AddressSanitizer";
#endif
#endif
    if (fixtures::run("command -v prlimit >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "prlimit is not installed";
    }
    ASSERT_EQ(fixtures::run("mkdir -p -m 0700 " + shellQuote((dir / ".state/kelmo").string()) +
                            " && truncate -s 60M " + shellQuote(journalPath())),
              0);
    const CliRun undo = runCli(dir, "--undo", "prlimit --as=40000000");
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.err, "エラー: メモリが足りないため、処理を途中で止めました\n");
    const CliRun history = runCli(dir, "--history", "prlimit --as=40000000");
    EXPECT_EQ(history.status, 0) << history.err;
}

}  // namespace
