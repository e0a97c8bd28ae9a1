#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "AviFixtures.h"
#include "CliTest.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::fourAt;
using fixtures::readFile;
using fixtures::shellQuote;
using testing::HasSubstr;

using CliInputTest = CliTest;

// Whatever a run meets, it ends: a hang shows as the status of timeout(1).
const std::string kTimeout = "timeout 60";
constexpr int kTimedOut = 124;

// A file name with a newline, a control character or bytes that are no UTF-8 is printed
// quoted as a shell would read it back, in every line that names it; other names, spaces
// and quotes and Japanese included, are printed as they are. The name is only ever a name.
TEST_F(CliInputTest, NamesArePrintedUnambiguously) {
    struct Case {
        const char* name;
        const char* printed;
        const char* absolute;  // as the undo prints the absolute path, DIR for the folder
    };
    const Case cases[] = {
        {"plain.avi", "plain.avi", "DIR/plain.avi"},
        {"it's a \\ name.avi", "it's a \\ name.avi", "DIR/it's a \\ name.avi"},
        {"日本語 の 名前.avi", "日本語 の 名前.avi", "DIR/日本語 の 名前.avi"},
        {"a\nb.avi", "$'a\\nb.avi'", "$'DIR/a\\nb.avi'"},
        {"tab\there.avi", "$'tab\\there.avi'", "$'DIR/tab\\there.avi'"},
        {"clear\x1b[2J.avi", "$'clear\\e[2J.avi'", "$'DIR/clear\\e[2J.avi'"},
        {"\xff\xfe latin-1 \xe9.avi", "$'\\xFF\\xFE latin-1 \\xE9.avi'",
         "$'DIR/\\xFF\\xFE latin-1 \\xE9.avi'"},
        // U+0085, a C1 control.
        {"next \xc2\x85.avi", "$'next \\xC2\\x85.avi'", "$'DIR/next \\xC2\\x85.avi'"},
        {"it's\n.avi", "$'it\\'s\\n.avi'", "$'DIR/it\\'s\\n.avi'"},
        // A plain name must not pass for a quoted one; a path starting with "/" cannot.
        {"$'x'.avi", "$'$\\'x\\'.avi'", "DIR/$'x'.avi"},
    };
    std::string names, patched, listed, restored;
    for (const Case& c : cases) {
        sample("DIVX", c.name);
        names += shellQuote(c.name) + " ";
        patched += std::string("patched ") + c.printed + " (DIVX/DIVX -> DIVX/DX50)\n";
        listed += std::string(c.printed) +
                  ": handler DIVX, compression DX50, bit count 24, family DivX/other MPEG-4\n";
        // The undo names the file by its absolute path, quoted as a whole.
        std::string absolute = c.absolute;
        absolute.replace(absolute.find("DIR"), 3, dir.path().string());
        restored += "restored " + absolute + "\n";
    }
    // Errors name the file the same way.
    fixtures::writeFile(dir / "short\n.avi", Bytes(10, 0));

    const CliRun run = runCli(dir, names + shellQuote("short\n.avi"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, patched +
                           "11 files: 10 patched, 0 unchanged, 0 left alone, 0 skipped, 0 "
                           "refused, 1 failed\n");
    EXPECT_EQ(run.err,
              "エラー: ファイルが短すぎるため、AVI、MP4、MOV ファイルではありません "
              "$'short\\n.avi'\n");
    for (const Case& c : cases) {
        EXPECT_EQ(fourAt(readFile(dir / c.name), 188), "DX50") << c.printed;
    }
    EXPECT_EQ(runCli(dir, "-l " + names).out,
              listed + "10 files: 10 listed, 0 skipped, 0 failed\n");
    const CliRun undo = runCli(dir, "--undo");
    EXPECT_EQ(undo.out.substr(0, restored.size()), restored);

    // A quoted name is one the shell reads back.
    EXPECT_EQ(fixtures::outputOf("cd " + shellQuote(dir.path().string()) +
                                 " && bash -c \"wc -c < $'short\\n.avi'\""),
              "10\n");
}

// Names that lead nowhere or to something that is no file: a symbolic link to itself, a
// FIFO, a device, a folder. Each gets a message with the reason; nothing waits for data.
TEST_F(CliInputTest, SpecialFilesAreRefusedWithAReasonAndNeverWaitedFor) {
    fs::create_symlink("loop.avi", dir / "loop.avi");
    ASSERT_EQ(::mkfifo((dir / "fifo.avi").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", dir / "null.avi");
    fs::create_symlink("/dev/zero", dir / "zero.avi");
    fs::create_directory(dir / "folder.avi");
    const std::string names = "loop.avi fifo.avi null.avi zero.avi folder.avi gone.avi";

    // The reasons are checked word for word: in English.
    const std::string english = "env LANGUAGE= LC_ALL= LC_MESSAGES= LANG=C.UTF-8 " + kTimeout;
    const CliRun run = runCli(dir, names, english);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out,
              "6 files: 0 patched, 0 unchanged, 0 left alone, 0 skipped, 6 refused, 0 failed\n");
    const std::string cannotOpen = "Error: The file cannot be opened (it may be read-only). ";
    EXPECT_EQ(run.err, cannotOpen + "loop.avi (Too many levels of symbolic links)\n" + cannotOpen +
                           "fifo.avi (not a regular file)\n" + cannotOpen +
                           "null.avi (not a regular file)\n" + cannotOpen +
                           "zero.avi (not a regular file)\n" + cannotOpen +
                           "folder.avi (a folder, not a file)\n" +
                           "Error: The file does not exist (it may have been moved, renamed or "
                           "deleted). gone.avi\n");

    // Among enough other files to be opened and read together (one system call for many),
    // the same reasons, and still no wait.
    std::string many;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "plain" + std::to_string(i) + ".avi";
        sample("DIVX", name);
        many += " " + name;
    }
    const CliRun mixed = runCli(dir, "-q" + many + " " + names, english);
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.out, "");
    EXPECT_EQ(mixed.err, run.err);

    for (const char* mode : {"-n", "-l"}) {
        SCOPED_TRACE(mode);
        const CliRun other = runCli(dir, std::string(mode) + " " + names, english);
        EXPECT_EQ(other.status, 1);
        for (const char* name : {"loop.avi", "fifo.avi", "null.avi", "zero.avi", "folder.avi"}) {
            EXPECT_THAT(other.err, HasSubstr(std::string(name) + " (")) << name;
        }
        EXPECT_THAT(other.err, HasSubstr("fifo.avi (not a regular file)"));
    }

    // A link is followed only once what it leads to is known to be a file: the devices are
    // never opened, for writing or at all.
    if (fixtures::run("command -v strace >/dev/null 2>&1") == 0) {
        const CliRun traced =
            runCli(dir, names,
                   "env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o .opens -e trace=open,openat " +
                       kTimeout);
        EXPECT_EQ(traced.status, 1);
        const std::string opens = slurp(dir / ".opens");
        for (const char* link : {"null.avi", "zero.avi"}) {
            const std::string call = std::string("\"") + link + "\", ";
            for (std::size_t at = opens.find(call); at != std::string::npos;
                 at = opens.find(call, at + 1)) {
                const std::string line = opens.substr(at, opens.find('\n', at) - at);
                EXPECT_THAT(line, HasSubstr("= -1 ELOOP")) << line;
            }
        }
    }

    // Under -r, links are not followed, the folder is entered and the FIFO is refused like
    // any file named *.avi.
    const CliRun recursive = runCli(dir, "-r .", english);
    EXPECT_EQ(recursive.status, 1);
    EXPECT_EQ(recursive.err, cannotOpen + "./fifo.avi (not a regular file)\n");
}

// -r meets a folder it may not read: the message names it, the rest is done. Run as an
// ordinary user when the tests run as root, who may read any folder.
TEST_F(CliInputTest, UnreadableFolderUnderRecursionIsNamedAndTheRestIsDone) {
    sample("DIVX", "lib/a.avi");
    sample("DIVX", "lib/locked/b.avi");
    sample("DIVX", "lib/z.avi");
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read |
                                    fs::perms::others_exec | fs::perms::group_read |
                                    fs::perms::group_exec);
    fs::permissions(dir / "lib/locked", fs::perms::none);
    const std::string asUser =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";

    const CliRun run = runCli(dir, "-l -r lib", kTimeout + " " + asUser);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out,
              "lib/a.avi: handler DIVX, compression DIVX, bit count 24, family DivX/other MPEG-4\n"
              "lib/z.avi: handler DIVX, compression DIVX, bit count 24, family DivX/other MPEG-4\n"
              "3 files: 2 listed, 0 skipped, 1 failed\n");
    EXPECT_EQ(run.err, "エラー: Permission denied lib/locked\n");
}

// -r meets entries it cannot look at: each is named, the run ends with status 1 and the files
// around them are patched. A folder that may be read but not searched (mode 0644, as
// `chmod -R 644` leaves it) lists names whose type cannot be looked up; a tree deeper than
// PATH_MAX has paths the system refuses. Run as an ordinary user when the tests run as root.
TEST_F(CliInputTest, EntriesThatCannotBeLookedAtAreNamedUnderRecursion) {
    struct Case {
        const char* name;
        bool deep;           // else a folder of mode 0644
        const char* reason;  // the system's, in the line that names the entry
    };
    const Case cases[] = {
        {"0644", false, "Permission denied"},
        {"deep", true, "File name too long"},
    };
    const std::string asUser =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string component(200, 'd');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lib = std::string(c.name) + "/lib";
        sample("DIVX", lib + "/a.avi");
        sample("DIVX", lib + "/z.avi");
        const fs::path inner = sample("DIVX", lib + "/locked/b.avi");
        if (c.deep) {
            // 25 levels of 200 bytes, made one level at a time through descriptors: no single
            // path may be that long.
            int at = ::open((dir / lib / "locked").c_str(), O_RDONLY | O_DIRECTORY);
            for (int level = 0; level < 25 && at >= 0; ++level) {
                const int next = ::mkdirat(at, component.c_str(), 0755) == 0
                                     ? ::openat(at, component.c_str(), O_RDONLY | O_DIRECTORY)
                                     : -1;
                ::close(at);
                at = next;
            }
            ASSERT_GE(at, 0);
            EXPECT_EQ(::renameat(AT_FDCWD, inner.c_str(), at, "b.avi"), 0);
            ::close(at);
        }
        // The journal is written too, by the user the run is made as.
        ASSERT_EQ(fixtures::run("chown -R 65534:65534 " + shellQuote(dir.path().string()) +
                                " 2>/dev/null || true"),
                  0);
        if (!c.deep) {
            ::chmod((dir / lib / "locked").c_str(), 0644);
        }

        const CliRun run = runCli(dir, "--mpeg4-desc XVID -r " + lib, kTimeout + " " + asUser);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(run.out, HasSubstr("patched " + lib + "/a.avi (DIVX/DIVX -> XVID/"));
        EXPECT_THAT(run.out, HasSubstr("patched " + lib + "/z.avi (DIVX/DIVX -> XVID/"));
        EXPECT_THAT(run.err, HasSubstr(c.reason));
        EXPECT_THAT(run.err, HasSubstr(lib + "/locked/" + (c.deep ? component : "b.avi")));
        // A tree deeper than PATH_MAX is beyond what the fixture's clean-up can remove.
        ::chmod((dir / lib / "locked").c_str(), 0755);
        fixtures::run("rm -rf " + shellQuote((dir / lib).string()));
    }
}

// A settings file of 200 MB (sparse, or of empty lines as a runaway script leaves) is not
// read: the run warns, names it, goes on with the defaults and stays small in memory.
TEST_F(CliInputTest, HugeSettingsFileIsNotReadAndCostsNoMemory) {
    struct Case {
        const char* name;
        const char* make;  // a shell command that writes big.ini in the current folder
    };
    const Case cases[] = {
        {"sparse", "truncate -s 200M big.ini"},
        {"empty lines", "yes '' | head -c 4194304 >big.ini"},
    };
    sample("DIVX", "a.avi");
    const auto memory = dir / ".memory";
    const std::string measured = "/usr/bin/time -f %M -o " + shellQuote(memory.string());
    // The same run with the default settings is the reference: a sanitizer's build costs more
    // memory for the program itself, not for the file it leaves unread.
    ASSERT_EQ(runCli(dir, "--defaults --dry-run a.avi", measured).status, 0);
    const long reference = std::stol(slurp(memory));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(fixtures::run("cd " + shellQuote(dir.path().string()) + " && " + c.make), 0);
        const CliRun run = runCli(dir, "--settings big.ini --dry-run a.avi", measured);
        fs::remove(dir / "big.ini");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.err, HasSubstr("big.ini"));
        EXPECT_EQ(run.out, "would patch a.avi (DIVX/DIVX -> DIVX/DX50)\n");  // the defaults
        const std::string kilobytes = slurp(memory);
        ASSERT_FALSE(kilobytes.empty());
        EXPECT_LT(std::stol(kilobytes), reference + 10 * 1024)
            << "maximum resident set in KiB, against " << reference << " with the defaults";
    }
}

// A folder of 100,000 entries under -r: walked, the one AVI file among them patched. The
// folder is made on a tmpfs when there is one, where making and removing the entries is quick.
TEST_F(CliInputTest, FolderOfAHundredThousandEntriesIsWalked) {
    std::string pattern =
        (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : dir.path().string()) + "/kelmo-big-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path big = pattern;
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove_all(path); }
    } remove{big};
    for (int i = 0; i < 100000; ++i) {
        const std::string name = (big / ("entry-" + std::to_string(i) + ".txt")).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    fs::copy_file(sample("DIVX", "video.avi"), big / "video.avi");
    const CliRun run = runCli(dir, "-r " + shellQuote(big.string()), kTimeout);
    ASSERT_NE(run.status, kTimedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "patched " + (big / "video.avi").string() + " (DIVX/DIVX -> DIVX/DX50)\n");
}

}  // namespace
