// kelmo-cli's own output: a write that fails ends the run with status 1, and the lines of
// both streams keep the order of the files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "AviFixtures.h"
#include "CliTest.h"

namespace {

using fixtures::shellQuote;
using testing::HasSubstr;

class CliOutputTest : public CliTest {
protected:
    // kelmo-cli on `args` in `dir` with the standard streams redirected by `redirects`; what
    // it wrote to stderr, unless that is redirected too, is in `err`.
    CliRun runRedirected(const std::string& args, const std::string& redirects) {
        const auto errFile = dir / ".err";
        const std::string cmd = "cd " + shellQuote(dir.path().string()) +
                                " && XDG_CONFIG_HOME=" + shellQuote((dir / ".config").string()) +
                                " XDG_STATE_HOME=" + shellQuote((dir / ".state").string()) + " " +
                                shellQuote(KELMO_CLI_PATH) + " " + args + " 2>" +
                                shellQuote(errFile.string()) + " " + redirects + " </dev/null";
        CliRun run;
        run.status = fixtures::run(cmd);
        run.err = slurp(errFile);
        return run;
    }
};

// Output that cannot be written is an error, as it is for the core utilities: the run says so
// on stderr with the system's reason and ends with status 1, though the files were done.
TEST_F(CliOutputTest, FailedWriteOfTheOutputEndsWithStatusOne) {
    struct Case {
        const char* name;
        const char* args;
        const char* redirects;
        const char* reason;
    };
    const Case cases[] = {
        {"a full disk", "--dry-run a.avi", ">/dev/full", "No space left on device"},
        {"a closed stdout", "--dry-run a.avi", ">&-", "Bad file descriptor"},
        {"the help on a full disk", "--help", ">/dev/full", "No space left on device"},
    };
    sample("XVID", "a.avi");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = runRedirected(c.args, c.redirects);
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr(std::string("kelmo-cli: ")));
        EXPECT_THAT(run.err, HasSubstr(c.reason));
    }
    // With nothing to say, a closed stdout is no error.
    EXPECT_EQ(runRedirected("--quiet --dry-run a.avi", ">&-").status, 0);
}

// Into one pipe, a file's problem line comes after the result lines of the files before it,
// though its group's journal record makes those results wait.
TEST_F(CliOutputTest, LinesOfBothStreamsKeepTheOrderOfTheFiles) {
    sample("XVID", "a.avi");
    sample("XVID", "c.avi");
    const auto merged = dir / ".merged";
    const std::string cmd = "cd " + shellQuote(dir.path().string()) +
                            " && XDG_CONFIG_HOME=" + shellQuote((dir / ".config").string()) +
                            " XDG_STATE_HOME=" + shellQuote((dir / ".state").string()) + " " +
                            shellQuote(KELMO_CLI_PATH) +
                            " --xvid-desc DIVX a.avi missing.avi c.avi notes.txt 2>&1 | cat >" +
                            shellQuote(merged.string());
    fixtures::run(cmd);  // the status is that of cat; the text is what counts
    const std::string text = slurp(merged);
    const auto a = text.find("a.avi");
    const auto missing = text.find("missing.avi");
    const auto c = text.find("c.avi");
    const auto notes = text.find("notes.txt");
    ASSERT_NE(notes, std::string::npos) << text;
    EXPECT_LT(a, missing) << text;
    EXPECT_LT(missing, c) << text;
    EXPECT_LT(c, notes) << text;
}

}  // namespace
