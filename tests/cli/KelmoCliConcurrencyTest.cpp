// kelmo-cli runs and undos that meet, and other programs writing the files a run is changing:
// whatever the order the runs take, undoing everything gives back every file as it was, and
// no run writes bytes it did not work out from what the file holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "AviFixtures.h"
#include "CliTest.h"

namespace {

using fixtures::Bytes;
using fixtures::readFile;
using fixtures::shellQuote;
using testing::HasSubstr;

// Until `condition` holds, for a minute at most: the waits are for events, not times.
template <typename Condition>
bool waitFor(const Condition& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) {
            return true;
        }
        ::usleep(20000);
    }
    return false;
}

class ConcurrencyTest : public CliTest {
protected:
    // The shell's start of a command run in the test folder with its private settings and
    // journal.
    std::string inDir() const {
        return "cd " + shellQuote(dir.path().string()) +
               " && export XDG_CONFIG_HOME=\"$PWD/.config\" XDG_STATE_HOME=\"$PWD/.state\"" +
               " LANGUAGE= LC_ALL=C.UTF-8 && ";
    }
    static std::string cli() { return shellQuote(KELMO_CLI_PATH); }

    // Undoes until nothing is left to undo; every undo must succeed and be silent.
    void undoEverything() {
        for (int i = 0; i < 200; ++i) {
            const CliRun undo = runCli(dir, "--undo -q");
            ASSERT_EQ(undo.status, 0) << undo.err;
            ASSERT_EQ(undo.err, "");
            if (undo.out.find("nothing to undo") != std::string::npos) {
                return;
            }
        }
        FAIL() << "still something to undo after 200 undos";
    }

    // Starts `command` in the background; its status goes to `statusFile`.
    void startInBackground(const std::string& command, const std::string& statusFile) {
        ASSERT_EQ(fixtures::run("(" + inDir() + command + "; echo $? >" + statusFile +
                                ") >/dev/null 2>&1 &"),
                  0);
    }
    std::string waitForStatus(const std::string& statusFile) {
        EXPECT_TRUE(waitFor([&] { return !slurp(dir / statusFile).empty(); })) << statusFile;
        return slurp(dir / statusFile);
    }
};

// Ten runs at a time, patch runs with all kinds of rules over overlapping sets of files (some
// named twice) and undos, started together, over and over: the patch runs all succeed, an
// undo is refused only while another run holds the batch lock, and undoing everything then
// gives back every file byte for byte. Each seed is one set of runs; every seed tried holds
// (and, before runs took the batch lock alone, most failed).
TEST_F(ConcurrencyTest, RunsAndUndosStartedTogetherUndoToTheOriginals) {
    constexpr int kFiles = 200;
    const char* const tags[] = {"XVID", "DIVX", "DIV3", "DX50"};
    std::vector<std::string> names;
    std::vector<Bytes> originals;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f/%03d.avi", i);
        names.emplace_back(name);
        originals.push_back(readFile(sample(tags[i % 4], name)));
    }
    const char* const rules[] = {
        "",
        "--set-handler AAAA",
        "--set-compression BBBB",
        "--set-handler HHHH --set-compression CCCC",
        "--xvid-used DX50 --msmp4",
        "--mpeg4-used MP4V --set-bit-count 16",
    };
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::string script = inDir() + "rm -f .patch-err .undo-err; ";
        for (int run = 0; run < 10; ++run) {
            if (random() % 4 == 0) {
                script += cli() + " -q --undo >/dev/null 2>>.undo-err & ";
                continue;
            }
            std::string args = std::string(rules[random() % std::size(rules)]) + " --";
            for (int i = 0; i < kFiles; ++i) {
                if (random() % 2 == 0) {
                    args += ' ' + names[i];
                    if (random() % 16 == 0) {
                        args += ' ' + names[random() % kFiles];
                    }
                }
            }
            script += cli() + " -q " + args + " 2>>.patch-err & ";
        }
        ASSERT_EQ(fixtures::run(script + "wait"), 0);
        // Codes a family rule does not know are refused with a warning; no file fails.
        const std::string patchErr = slurp(dir / ".patch-err");
        EXPECT_EQ(patchErr.find("Error:"), std::string::npos) << patchErr;
        // A refused undo says why: another run holds the lock. Nothing else may be said.
        const std::string undoErr = slurp(dir / ".undo-err");
        for (std::size_t at = 0; at < undoErr.size();) {
            const std::size_t end = undoErr.find('\n', at);
            EXPECT_THAT(undoErr.substr(at, end - at), HasSubstr("batches.lock"));
            at = end == std::string::npos ? end : end + 1;
        }

        undoEverything();
        for (int i = 0; i < kFiles; ++i) {
            ASSERT_EQ(readFile(dir / names[i]), originals[i]) << names[i];
        }
    }
}

// One file, two runs and an undo made to meet by delays strace puts into their calls: a run
// started while an undo is restoring waits for it and works on what the undo left; a run
// started while another is between its journal and its write waits for that write. Either
// way the journal's order is the order the file changed in, and two undos give back the
// original.
TEST_F(ConcurrencyTest, RunsThatMeetAnUndoOrAnotherRunWaitForIt) {
    if (fixtures::run("command -v strace >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    struct Case {
        const char* what;
        const char* before;     // a run made before the two that meet, if any
        const char* first;      // started first, its first file write held up for 1.5 s
        const char* second;     // started while the first is held up
        const char* between;    // the codes (handler, compression) once both have ended
        const char* journaled;  // in the journal once the first holds the lock and is held up
    };
    const Case cases[] = {
        {"a run during an undo", "--set-handler AAAA --set-compression AAAA f.avi", "--undo",
         "--set-compression BBBB f.avi", "XVIDBBBB", "\tundo\t"},
        {"a run during another run", nullptr, "--set-handler BBBB f.avi g.avi",
         "--set-handler AAAA --set-compression AAAA f.avi", "AAAAAAAA", "\tpatch\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / ".state");
        const auto file = sample("XVID", "f.avi");
        sample("XVID", "g.avi");
        const Bytes original = readFile(file);
        if (c.before != nullptr) {
            ASSERT_EQ(runCli(dir, std::string("-q ") + c.before).status, 0);
        }
        std::filesystem::remove(dir / ".first-status");
        std::filesystem::remove(dir / ".second-status");
        startInBackground(
            "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e "
            "trace=pwrite64 -e inject=pwrite64:delay_enter=1500000:when=1 " +
                cli() + " -q " + c.first,
            ".first-status");
        // The first run holds the batch lock once the journal has its records.
        ASSERT_TRUE(waitFor([&] {
            return slurp(dir / ".state/kelmo/journal.tsv").find(c.journaled) != std::string::npos;
        }));
        startInBackground(cli() + " -q " + c.second, ".second-status");
        EXPECT_EQ(waitForStatus(".first-status"), "0\n");
        EXPECT_EQ(waitForStatus(".second-status"), "0\n");
        const Bytes between = readFile(file);
        EXPECT_EQ(fixtures::fourAt(between, 112) + fixtures::fourAt(between, 188), c.between);

        // No undo finds a change of the other's in its way, or calls the file as before
        // while it is not.
        undoEverything();
        EXPECT_EQ(readFile(file), original);
    }
}

// Another program writes the file while a run waits for its journal's sync, between the run's
// reading and its write: a change to the bytes between the label fields (the stream's rate)
// stays, and the labels are still written; a change to the labels themselves, or to the
// file's size, makes the run leave the file alone and say so, and the journal learns that
// the write was not made, so that an undo has nothing to put back.
TEST_F(ConcurrencyTest, FileChangedBetweenItsReadingAndItsWriteIsNeverWrittenOver) {
    if (fixtures::run("command -v strace >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    struct Case {
        const char* what;
        const char* edit;  // a shell command run in the test folder while the run waits
        bool refused;      // the run leaves the file alone
    };
    const Case cases[] = {
        {"the stream's rate", "printf 'RATE' | dd of=f.avi bs=1 seek=132 conv=notrunc", false},
        {"the handler", "printf 'ZZZZ' | dd of=f.avi bs=1 seek=112 conv=notrunc", true},
        {"the size", "printf 'x' >>f.avi", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / ".state");
        const auto file = sample("XVID", "f.avi");
        std::filesystem::remove(dir / ".run-status");
        // The journal's first sync is held up for as long as the edit takes.
        startInBackground(
            "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e "
            "trace=fsync -e inject=fsync:delay_enter=1500000:when=1 " +
                cli() + " --set-handler AAAA --set-compression BBBB f.avi " +
                ">.run-out 2>.run-err",
            ".run-status");
        ASSERT_TRUE(waitFor([&] {
            return slurp(dir / ".state/kelmo/journal.tsv").find("f.avi") != std::string::npos;
        }));
        ASSERT_EQ(fixtures::run(inDir() + c.edit + " 2>/dev/null"), 0);
        const Bytes edited = readFile(file);
        EXPECT_EQ(waitForStatus(".run-status"), c.refused ? "1\n" : "0\n")
            << slurp(dir / ".run-err");
        const Bytes after = readFile(file);
        if (c.refused) {
            EXPECT_EQ(after, edited);
            EXPECT_THAT(slurp(dir / ".run-err"), HasSubstr("f.avi"));
            const CliRun undo = runCli(dir, "--undo");
            EXPECT_EQ(undo.status, 0) << undo.err;
            EXPECT_EQ(undo.err, "");
            EXPECT_THAT(undo.out, HasSubstr("nothing to undo"));
            EXPECT_EQ(readFile(file), edited);
        } else {
            EXPECT_EQ(fixtures::fourAt(after, 132), "RATE");
            EXPECT_EQ(fixtures::fourAt(after, 112) + fixtures::fourAt(after, 188), "AAAABBBB");
            const CliRun undo = runCli(dir, "--undo -q");
            EXPECT_EQ(undo.status, 0) << undo.err;
            EXPECT_EQ(readFile(file), edited);  // the labels back, the rate as edited
        }
    }
}

}  // namespace
