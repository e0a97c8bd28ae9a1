#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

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

TEST_F(RuntimeFolder, AFolderOthersCanEnterOrASymlinkIsNotUsed) {
    const auto folder = dir_ / ("kelmo-" + std::to_string(::getuid()));
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(SingleInstanceLock::runtimeFolder(), "");
    SingleInstanceLock guard("kelmo");
    EXPECT_EQ(guard.state(), SingleInstanceLock::State::Unavailable);  // runs unguarded

    ::rmdir(folder.c_str());
    const auto elsewhere = dir_ / "elsewhere";
    ::mkdir(elsewhere.c_str(), 0700);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    EXPECT_EQ(SingleInstanceLock::runtimeFolder(), "");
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
