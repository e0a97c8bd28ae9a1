#include "core/system/FolderWalk.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/AviFixtures.h"

namespace {

namespace fs = std::filesystem;
using kelmo::WalkedPath;
using Kind = WalkedPath::Kind;

// The walk's list as text, one path a line, for a child process to hand back and for the
// failure messages.
std::string listed(const std::vector<WalkedPath>& paths) {
    static const char* const kKinds[] = {"Avi", "NotAvi", "Folder", "Link", "Unreadable"};
    std::ostringstream out;
    for (const WalkedPath& p : paths) {
        out << kKinds[static_cast<int>(p.kind)] << ' ' << p.path;
        if (!p.problem.empty()) {
            out << " (" << p.problem << ')';
        }
        out << '\n';
    }
    return out.str();
}

// What the walk lists when run by an ordinary user: root may read any folder, so as root the
// walk runs in a child process that has given up root for the user "nobody".
std::string listedByAnOrdinaryUser(const std::vector<std::string>& paths,
                                   kelmo::WalkOptions options) {
    if (::geteuid() != 0) {
        return listed(kelmo::WalkPaths(paths, options));
    }
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            std::_Exit(2);
        }
        const std::string text = listed(kelmo::WalkPaths(paths, options));
        const bool written =
            ::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // No leak check in the child: it left the parent's objects behind on purpose.
        std::_Exit(written ? 0 : 3);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the child failed";
}

// A tree with what a walk meets: .avi in three letter cases, a file of another kind, nested
// folders, a link to a folder that leads back up (a cycle), a link to a file, a folder
// nobody but root may read, and a folder named like an AVI file.
class FolderWalkTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"tree/a.avi", "tree/B.AVI", "tree/c.Avi", "tree/notes.txt", "tree/sub/deep/x.avi",
              "tree/sub/y.avi", "tree/locked/hidden.avi", "tree/z.avi"}) {
            fs::create_directories((dir / name).parent_path());
            fixtures::writeFile(dir / name, fixtures::Bytes{'x'});
        }
        fs::create_directory(dir / "tree/folder.avi");
        fs::create_directory_symlink("..", dir / "tree/sub/loop");
        fs::create_symlink("a.avi", dir / "tree/file-link.avi");
        // The way in for the user that walks it.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        fs::permissions(dir / "tree/locked", fs::perms::none);
    }

    std::string at(const std::string& name) const { return (dir / name).string(); }

    fixtures::TempDir dir;
};

TEST_F(FolderWalkTest, ListsInNameOrderDepthFirstWithoutFollowingLinks) {
    // What the walk of the tree meets, in order; `other` ones are listed only when asked for.
    struct Met {
        WalkedPath path;
        bool other;
    };
    const std::vector<Met> inTree = {
        {{at("tree/B.AVI"), Kind::Video, {}}, false},
        {{at("tree/a.avi"), Kind::Video, {}}, false},
        {{at("tree/c.Avi"), Kind::Video, {}}, false},
        {{at("tree/file-link.avi"), Kind::Link, {}}, true},
        {{at("tree/locked"), Kind::Unreadable, "Permission denied"}, false},
        {{at("tree/notes.txt"), Kind::NotVideo, {}}, true},
        {{at("tree/sub/deep/x.avi"), Kind::Video, {}}, false},
        {{at("tree/sub/loop"), Kind::Link, {}}, true},
        {{at("tree/sub/y.avi"), Kind::Video, {}}, false},
        {{at("tree/z.avi"), Kind::Video, {}}, false},
    };
    const WalkedPath notes{at("tree/notes.txt"), Kind::NotVideo, {}};
    const kelmo::WalkOptions optionsOf[] = {
        {}, {.enterFolders = true}, {.enterFolders = true, .listOthers = true}};
    for (const kelmo::WalkOptions& options : optionsOf) {
        SCOPED_TRACE(testing::Message() << "enterFolders " << options.enterFolders
                                        << ", listOthers " << options.listOthers);
        std::vector<WalkedPath> expected;
        if (!options.enterFolders) {
            expected.push_back({at("tree"), Kind::Folder, {}});
        }
        for (const Met& met : inTree) {
            if (options.enterFolders && (!met.other || options.listOthers)) {
                expected.push_back(met.path);
            }
        }
        expected.push_back(notes);
        EXPECT_EQ(listedByAnOrdinaryUser({at("tree"), notes.path}, options), listed(expected));
    }
}

// What is given is taken as given: a name ending in .avi goes to the patcher whatever it
// is, unless folders are entered; a link given that leads to a folder is a folder.
TEST_F(FolderWalkTest, GivenPathsAreListedAsTheyAre) {
    fs::create_directory_symlink("tree/sub", dir / "sub-link");
    const std::vector<std::string> given{at("tree/folder.avi"), at("missing.avi"), at("missing"),
                                         at("sub-link")};
    EXPECT_EQ(listed(kelmo::WalkPaths(given, {})), listed({{at("tree/folder.avi"), Kind::Video, {}},
                                                           {at("missing.avi"), Kind::Video, {}},
                                                           {at("missing"), Kind::NotVideo, {}},
                                                           {at("sub-link"), Kind::Folder, {}}}));
    EXPECT_EQ(listed(kelmo::WalkPaths(given, {.enterFolders = true})),
              listed({{at("missing.avi"), Kind::Video, {}},
                      {at("missing"), Kind::NotVideo, {}},
                      {at("sub-link/deep/x.avi"), Kind::Video, {}},
                      {at("sub-link/y.avi"), Kind::Video, {}}}));
}

// Walked a step at a time, as the window does between events, the list is the same, and no
// step lists more than it was allowed to work for.
TEST_F(FolderWalkTest, StepsOfOneGiveTheSameList) {
    for (int i = 0; i < 300; ++i) {
        fixtures::writeFile(dir / ("tree/sub/many-" + std::to_string(i) + ".avi"),
                            fixtures::Bytes{'x'});
    }
    const std::vector<std::string> given{at("tree"), at("tree/notes.txt")};
    const kelmo::WalkOptions options{.enterFolders = true, .listOthers = true};
    kelmo::FolderWalk walk(given, options);
    std::vector<WalkedPath> stepped;
    int steps = 0;
    for (bool done = false; !done; ++steps) {
        const std::size_t before = stepped.size();
        done = walk.step(stepped, 1);
        ASSERT_LE(stepped.size(), before + 1);
    }
    EXPECT_EQ(listed(stepped), listed(kelmo::WalkPaths(given, options)));
    // Each entry read is a step of its own: the 300 files of one folder took 300 and more.
    EXPECT_GT(steps, 600);
}

}  // namespace
