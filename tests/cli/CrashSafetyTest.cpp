#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "AviFixtures.h"
#include "CliTest.h"
#include "core/settings/IniFile.h"

namespace {

using fixtures::Bytes;
using fixtures::readFile;
using fixtures::shellQuote;

constexpr int kKills = 50;

// Runs `command` with sh in a process group of its own and kills the whole group with
// SIGKILL after `delay`. Returns once every process of the group has ended, so that no
// write of theirs is still on its way when the files are checked: the test process is made
// the subreaper of what it starts, and reaps the group's orphans too.
void runAndKill(const std::string& command, std::chrono::microseconds delay) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(child, child);  // either side may come first
    std::this_thread::sleep_for(delay);
    ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(-child, &status, 0) > 0 || errno == EINTR) {
    }
}

class CrashSafetyTest : public CliTest {
protected:
    std::mt19937 random_{std::random_device{}()};
    std::chrono::microseconds randomDelay(int maxMilliseconds) {
        return std::chrono::microseconds(
            std::uniform_int_distribution<int>(0, maxMilliseconds * 1000)(random_));
    }
};

// kelmo-cli relabels three files back and forth (handler, compression and bit count all
// change) and is killed at random moments: each file is always wholly as it was or wholly
// relabelled, never a mix, and the journal stays readable; an undo after all this still
// leaves every file whole.
TEST_F(CrashSafetyTest, KilledPatchesLeaveEveryFileWhollyOldOrWhollyNew) {
    const std::string toNew = "-q --xvid-desc xvid --xvid-used DX50 --xvid-bit-count 16";
    const std::string toOld = "-q --xvid-desc XVID --xvid-used XVID --xvid-bit-count 24";
    const Bytes oldBytes = readFile(sample("XVID", "a.avi"));
    ASSERT_EQ(runCli(dir, toNew + " a.avi").status, 0);
    const Bytes newBytes = readFile(dir / "a.avi");
    ASSERT_NE(newBytes, oldBytes);
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        sample("XVID", name);
    }

    const std::string cli = shellQuote(KELMO_CLI_PATH);
    const std::string loop = "cd " + shellQuote(dir.path().string()) +
                             " && export XDG_CONFIG_HOME=.config XDG_STATE_HOME=.state" +
                             " && while :; do " + cli + " " + toNew + " a.avi b.avi c.avi; " + cli +
                             " " + toOld + " a.avi b.avi c.avi; done";
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        runAndKill(loop, randomDelay(150));
        for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
            const Bytes now = readFile(dir / name);
            EXPECT_TRUE(now == oldBytes || now == newBytes) << name << " is half relabelled";
        }
    }

    const CliRun history = runCli(dir, "--history");
    EXPECT_EQ(history.status, 0) << history.err;
    const CliRun undo = runCli(dir, "--undo");
    EXPECT_NE(undo.status, 2) << undo.err;
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        const Bytes now = readFile(dir / name);
        EXPECT_TRUE(now == oldBytes || now == newBytes) << name << " is half restored";
    }
}

// A program saving settings keys over and over is killed at random moments: the settings
// file is always whole, its own lines kept, and every key saved reads back as a value that
// was saved.
TEST_F(CrashSafetyTest, KilledSettingsSavesLeaveTheIniWhole) {
    const auto ini = dir / "kelmo.ini";
    const std::string original = "; kept by hand\n[other]\nx=1\n\n[s]\n";
    fixtures::writeFile(ini, Bytes(original.begin(), original.end()));
    const std::string loop =
        shellQuote(KELMO_INI_SAVE_PROBE) + " --loop " + shellQuote(ini.string());
    const std::string filler(300, 'x');
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        runAndKill(loop, randomDelay(60));
        const std::string text = slurp(ini);
        EXPECT_EQ(text.rfind("; kept by hand\n[other]\nx=1\n\n[s]\n", 0), 0U) << text;
        const kelmo::IniFile file(ini.string());
        EXPECT_EQ(file.readString("other", "x"), "1");
        for (int key = 0; key < 5; ++key) {
            const auto value = file.readString("s", "k" + std::to_string(key));
            if (!value) {
                continue;  // killed before its first save
            }
            const std::size_t colon = value->find(':');
            ASSERT_NE(colon, std::string::npos) << *value;
            EXPECT_EQ(std::stol(value->substr(0, colon)) % 5, key);
            EXPECT_EQ(value->substr(colon + 1), filler);
        }
    }
}

}  // namespace
