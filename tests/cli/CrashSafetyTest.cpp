#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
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

// Whether each label field of `now` (a run of the bytes where `oldBytes` and `newBytes`
// differ) holds wholly its old or wholly its new bytes.
bool fieldsWhole(const Bytes& now, const Bytes& oldBytes, const Bytes& newBytes) {
    if (now.size() != oldBytes.size()) {
        return false;
    }
    for (std::size_t i = 0; i < now.size();) {
        if (oldBytes[i] == newBytes[i]) {
            if (now[i] != oldBytes[i]) {
                return false;  // a byte no patch writes
            }
            ++i;
            continue;
        }
        std::size_t end = i;
        bool old = true, changed = true;
        for (; end < now.size() && oldBytes[end] != newBytes[end]; ++end) {
            old = old && now[end] == oldBytes[end];
            changed = changed && now[end] == newBytes[end];
        }
        if (!old && !changed) {
            return false;
        }
        i = end;
    }
    return true;
}

// kelmo-cli relabels three files back and forth (handler, compression and bit count all
// change) and is killed at random moments: no field of a file is ever torn, and each file is
// wholly as it was or wholly relabelled but where the kill came between the writes of two of
// its fields, a few microseconds apart (the journal has the records of both by then); the
// journal stays readable, and undoing every change recorded gives back the original files.
TEST_F(CrashSafetyTest, KilledPatchesLeaveNoFieldTornAndUndoToTheOriginals) {
    const std::string toNew = "-q --xvid-desc xvid --xvid-used DX50 --xvid-bit-count 16";
    const std::string toOld = "-q --xvid-desc XVID --xvid-used XVID --xvid-bit-count 24";
    const Bytes oldBytes = readFile(sample("XVID", "a.avi"));
    ASSERT_EQ(runCli(dir, toNew + " a.avi").status, 0);
    const Bytes newBytes = readFile(dir / "a.avi");
    ASSERT_NE(newBytes, oldBytes);
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        sample("XVID", name);
    }
    std::filesystem::remove_all(dir / ".state");

    const std::string cli = shellQuote(KELMO_CLI_PATH);
    const std::string loop =
        "cd " + shellQuote(dir.path().string()) + " && export XDG_CONFIG_HOME=\"$PWD/.config\" " +
        "XDG_STATE_HOME=\"$PWD/.state\" && for i in 1 2 3 4 5 6 7 8; do " + cli + " " + toNew +
        " a.avi b.avi c.avi; " + cli + " " + toOld + " a.avi b.avi c.avi; done";
    // At most 16 batches a round: the journal keeps the newest 1,000, and every one is
    // undone at the end.
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        runAndKill(loop, randomDelay(60));
        for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
            EXPECT_TRUE(fieldsWhole(readFile(dir / name), oldBytes, newBytes))
                << name << " has a torn field";
        }
    }

    const CliRun history = runCli(dir, "--history");
    EXPECT_EQ(history.status, 0) << history.err;
    for (int undos = 0;; ++undos) {
        ASSERT_LT(undos, 2000) << "still something to undo";
        const CliRun undo = runCli(dir, "--undo -q");
        ASSERT_EQ(undo.status, 0) << undo.err;
        if (undo.out.find("nothing to undo") != std::string::npos) {
            break;
        }
    }
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        EXPECT_EQ(readFile(dir / name), oldBytes) << name;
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
