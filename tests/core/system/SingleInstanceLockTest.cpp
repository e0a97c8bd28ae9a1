#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "EnvironmentVariable.h"
#include "core/system/SingleInstanceLock.h"
#include "support/AviFixtures.h"

using kelmo::SingleInstanceLock;

TEST(SingleInstanceLock, SecondHolderOfTheSameNameIsRefusedAnotherNameIsNot) {
    fixtures::TempDir dir;
    const std::string folder = dir.path().string();
    {
        SingleInstanceLock first("kelmo", folder);
        ASSERT_EQ(first.state(), SingleInstanceLock::State::Acquired);
        // flock conflicts between open file descriptions, so a second guard in this process
        // stands for a second start.
        SingleInstanceLock second("kelmo", folder);
        EXPECT_TRUE(second.isSecondInstance());
        SingleInstanceLock upper("KELMO", folder);  // names are case-sensitive
        EXPECT_EQ(upper.state(), SingleInstanceLock::State::Acquired);
        SingleInstanceLock copy("kelmo-copy", folder);
        EXPECT_EQ(copy.state(), SingleInstanceLock::State::Acquired);
    }
    // The first has ended: a new start runs.
    SingleInstanceLock later("kelmo", folder);
    EXPECT_EQ(later.state(), SingleInstanceLock::State::Acquired);
}

TEST(SingleInstanceLock, LockIsNotInheritedByChildProcesses) {
    fixtures::TempDir dir;
    SingleInstanceLock first("kelmo", dir.path().string());
    ASSERT_EQ(first.state(), SingleInstanceLock::State::Acquired);
    // A child that outlives us (a PDF viewer started from the menu) must not hold the lock.
    EXPECT_EQ(fixtures::run("ls -l /proc/self/fd | grep -c " +
                            fixtures::shellQuote(first.lockPath()) + " >/dev/null"),
              1);
}

class RuntimeFolder : public ::testing::Test {
protected:
    fixtures::TempDir dir_;
    EnvironmentVariable runtime_{"XDG_RUNTIME_DIR", nullptr};
    EnvironmentVariable tmp_{"TMPDIR", dir_.path().c_str()};
};

TEST_F(RuntimeFolder, WithoutXdgRuntimeDirAPrivateFolderUnderTmpIsMade) {
    const std::string folder = SingleInstanceLock::runtimeFolder();
    EXPECT_EQ(folder, (dir_ / ("kelmo-" + std::to_string(::getuid()))).string());
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(SingleInstanceLock::runtimeFolder(), folder);  // found again on the next start
}

// A folder of our name that we cannot trust (another user made it first, anyone may enter
// it, or it is a link) is passed over for a private one of another name, which every start
// finds again: a second start is still told apart, so no second window comes up.
TEST_F(RuntimeFolder, AFolderWeCannotTrustIsPassedOverForAnotherName) {
    const auto ours = dir_ / ("kelmo-" + std::to_string(::getuid()));
    const auto elsewhere = dir_ / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    struct Case {
        const char* name;
        const char* make;  // shell commands run with the folder's path as $1, another uid as $2
    };
    const Case cases[] = {
        {"of another user", "mkdir -m 0700 \"$1\" && chown \"$2\" \"$1\""},
        {"open to others", "mkdir -m 0777 \"$1\""},
        {"symbolic link", "ln -s elsewhere \"$1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (fixtures::run("cd " + fixtures::shellQuote(dir_.path().string()) + " && sh -c " +
                          fixtures::shellQuote(c.make) + " - " +
                          fixtures::shellQuote(ours.string()) + " " +
                          std::to_string(::getuid() + 1)) != 0) {
            continue;  // only root can give a folder away
        }
        const std::string folder = SingleInstanceLock::runtimeFolder();
        ASSERT_NE(folder, "");
        EXPECT_NE(folder, ours.string());
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(SingleInstanceLock::runtimeFolder(), folder);
        {
            SingleInstanceLock first("kelmo");
            EXPECT_EQ(first.state(), SingleInstanceLock::State::Acquired);
            SingleInstanceLock second("kelmo");
            EXPECT_TRUE(second.isSecondInstance());
        }
        std::filesystem::remove_all(folder);
        std::filesystem::remove(ours);
    }
}

// The names run out only when every one of them is taken: then there is no guard.
TEST_F(RuntimeFolder, WhenEveryNameIsTakenThereIsNoGuard) {
    int names = 0;
    for (std::string folder; !(folder = SingleInstanceLock::runtimeFolder()).empty();) {
        ASSERT_LT(++names, 1000) << folder;
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    }
    EXPECT_GT(names, 1);
    SingleInstanceLock guard("kelmo");
    EXPECT_EQ(guard.state(), SingleInstanceLock::State::Unavailable);  // runs unguarded
}

// $XDG_RUNTIME_DIR is held to the rule of the folder made under TMPDIR: a shared one (mode
// 1777, as some set-ups give) or one of another user is passed over for the private folder.
TEST_F(RuntimeFolder, XdgRuntimeDirIsUsedOnlyWhenPrivate) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        bool used;
    };
    const Case cases[] = {
        {"private", 0700, ::getuid(), true},
        {"shared", 01777, ::getuid(), false},
        {"readable by the group", 0750, ::getuid(), false},
        {"of another user", 0700, ::getuid() + 1, false},
    };
    const std::string fallback = (dir_ / ("kelmo-" + std::to_string(::getuid()))).string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto runtime = dir_ / c.name;
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(runtime.c_str(), c.mode), 0);
        if (c.owner != ::getuid() && ::chown(runtime.c_str(), c.owner, ::getgid()) != 0) {
            continue;  // only root can give a folder away
        }
        EnvironmentVariable xdg("XDG_RUNTIME_DIR", runtime.c_str());
        EXPECT_EQ(SingleInstanceLock::runtimeFolder(), c.used ? runtime.string() : fallback);
    }
}
