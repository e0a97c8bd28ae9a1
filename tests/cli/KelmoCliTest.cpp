#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "AviFixtures.h"
#include "CliTest.h"
#include "core/settings/UserAccount.h"

namespace {

using fixtures::Bytes;
using fixtures::fourAt;
using fixtures::readFile;
using fixtures::shellQuote;
using testing::HasSubstr;

TEST_F(CliTest, OptionsOverrideTheDefaultsFieldByField) {
    struct Case {
        const char* tag;
        const char* options;
        const char* handler;
        const char* compression;
        int bitCount;  // -1: as ffmpeg wrote it (24)
    };
    const Case cases[] = {
        {"XVID", "", "XVID", "XVID", -1},
        {"XVID", "--xvid-used DX50", "XVID", "DX50", -1},
        {"XVID", "--xvid-desc DIVX --xvid-bit-count 16", "DIVX", "XVID", 16},
        {"XVID", "--xvid-bit-count 255", "XVID", "XVID", 255},
        {"DIVX", "", "DIVX", "DX50", -1},
        {"DIVX", "--mpeg4-desc XVID --mpeg4-used XVID --xvid-bit-count 16", "XVID", "XVID", -1},
        {"DIVX", "--mpeg4-used MP4S --defaults", "DIVX", "MP4S", -1},
        {"DIV3", "", "DIV3", "DIV3", -1},
        {"DIV3", "--msmp4", "MP43", "MP43", -1},
        {"DIV3", "--no-msmp4", "DIV3", "DIV3", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.options);
        const auto file = sample(c.tag, "in.avi");
        const Bytes before = readFile(file);
        const CliRun run = runCli(dir, std::string(c.options) + " in.avi");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Bytes after = readFile(file);
        EXPECT_EQ(fourAt(after, 112), c.handler);
        EXPECT_EQ(fourAt(after, 188), c.compression);
        EXPECT_EQ(after[186], c.bitCount < 0 ? before[186] : c.bitCount);
        EXPECT_EQ(after.size(), before.size());
    }
}

TEST_F(CliTest, ReportsEachFileAndGoesOnAfterErrors) {
    sample("XVID", "1.avi");
    sample("DX50", "2.avi");                            // not in the codec table: refused
    fixtures::writeFile(dir / "3.avi", Bytes(100, 0));  // too short to be an AVI file
    sample("DIV3", "4.avi");
    sample("DIVX", "5.avi");
    fixtures::writeFile(dir / "6.txt", Bytes(10, 0));
    Bytes wave = fixtures::aviHeader("XVID");
    fixtures::putTag(wave, 8, "WAVE");
    fixtures::writeFile(dir / "7.avi", wave);
    sample("XVID", "8.avi");
    ::chmod((dir / "8.avi").c_str(), 0444);

    const CliRun run = runCli(dir, "1.avi 2.avi 3.avi 4.avi 5.avi 6.txt 7.avi 8.avi");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "unchanged 1.avi (already XVID/XVID)\n"
              "left alone 4.avi (DivX ;-) code DIV3; MS-MPEG4 replacement is off)\n"
              "patched 5.avi (DIVX/DIVX -> DIVX/DX50)\n"
              "skipped 6.txt (not .avi, .mp4, .m4v, .mov or .3gp)\n"
              "8 files: 1 patched, 1 unchanged, 1 left alone, 1 skipped, 3 refused, 1 failed\n");
    EXPECT_THAT(run.err, HasSubstr("警告: FourCC\"DX50\"は処理できないデータです。"));
    EXPECT_THAT(
        run.err,
        HasSubstr("エラー: ファイルが短すぎるため、AVI、MP4、MOV ファイルではありません 3.avi\n"));
    EXPECT_THAT(
        run.err,
        HasSubstr("警告: AVIヘッダーの構造が想定と異なるため、ファイルを変更しませんでした。 7.avi "
                  "(RIFFファイルですが、AVIファイルではありません)\n"));
    EXPECT_THAT(run.err, HasSubstr("エラー: 読み取り専用属性などが原因でファイルが開けません。 "
                                   "8.avi (ファイルは読み取り専用です)\n"));
    EXPECT_EQ(fourAt(readFile(dir / "5.avi"), 188), "DX50");
    EXPECT_EQ(readFile(dir / "7.avi"), wave);

    const CliRun quiet = runCli(dir, "-q 1.avi 2.avi");
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_THAT(quiet.err, HasSubstr("FourCC\"DX50\""));
}

TEST_F(CliTest, DryRunAndListWriteNothing) {
    const auto xvid = sample("XVID", "x.avi");
    const auto div3 = sample("DIV3", "d.avi");
    const Bytes xvidBefore = readFile(xvid);
    const Bytes div3Before = readFile(div3);

    const CliRun dry = runCli(dir, "-n --xvid-used DX50 --xvid-bit-count 16 --msmp4 x.avi d.avi");
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(
        dry.out,
        "would patch x.avi (XVID/XVID -> XVID/DX50, bit count 24 -> 16)\n"
        "would patch d.avi (DIV3/DIV3 -> MP43/MP43)\n"
        "2 files: 2 would be patched, 0 unchanged, 0 left alone, 0 skipped, 0 refused, 0 failed\n");

    // Listing needs no write permission at all.
    ::chmod(div3.c_str(), 0444);
    const CliRun list = runCli(dir, "--list x.avi d.avi");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "x.avi: handler XVID, compression XVID, bit count 24, family XviD\n"
              "d.avi: handler DIV3, compression DIV3, bit count 24, family DivX ;-)\n"
              "2 files: 2 listed, 0 skipped, 0 failed\n");
    EXPECT_EQ(readFile(xvid), xvidBefore);
    EXPECT_EQ(readFile(div3), div3Before);
}

TEST_F(CliTest, RecursionWalksFoldersInNameOrderWithoutFollowingLinks) {
    sample("DIVX", "lib/b/2.AVI");
    sample("DIVX", "lib/a.avi");
    sample("DIVX", "lib/c.avi");
    fixtures::writeFile(dir / "lib/notes.txt", Bytes(5, 'x'));
    sample("DIVX", "elsewhere/linked.avi");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "lib/b/link");
    std::filesystem::create_symlink(dir / "elsewhere/linked.avi", dir / "lib/z.avi");

    const CliRun withoutR = runCli(dir, "lib");
    EXPECT_EQ(withoutR.status, 0);
    EXPECT_EQ(withoutR.out, "skipped lib (a folder; -r enters folders)\n");

    const CliRun run = runCli(dir, "-r lib");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "patched lib/a.avi (DIVX/DIVX -> DIVX/DX50)\n"
              "patched lib/b/2.AVI (DIVX/DIVX -> DIVX/DX50)\n"
              "patched lib/c.avi (DIVX/DIVX -> DIVX/DX50)\n"
              "3 files: 3 patched, 0 unchanged, 0 left alone, 0 skipped, 0 refused, 0 failed\n");
    EXPECT_EQ(fourAt(readFile(dir / "elsewhere/linked.avi"), 188), "DIVX");
}

// On a terminal, a long run shows a counter on the error output; every line printed while it
// shows starts at the left edge, clear of the counter.
TEST_F(CliTest, ProgressCounterIsClearedBeforeEachLine) {
    std::string args;
    for (int i = 0; i < 60; ++i) {
        const std::string name = std::to_string(i) + ".txt";
        fixtures::writeFile(dir / name, Bytes{'x'});
        args += " " + name;
    }
    // script(1) gives the program a terminal on both outputs and copies what it shows.
    const CliRun run = runCli(dir, args, "sh -c 'exec script -qec \"$*\" /dev/null' sh");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("[60/60]"));
    std::istringstream shown(run.out);
    int fileLines = 0;
    for (std::string line; std::getline(shown, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();  // the terminal's own CR before each LF
        }
        const std::string visible = line.substr(line.rfind('\r') + 1);
        EXPECT_FALSE(visible.starts_with("[")) << visible;
        fileLines += visible.find(".txt") != std::string::npos;
    }
    EXPECT_EQ(fileLines, 60);
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndAHint) {
    sample("XVID", "x.avi");
    const Bytes before = readFile(dir / "x.avi");
    for (const char* args :
         {"", "--bogus x.avi", "--msmp4 --no-msmp4 x.avi", "-n -l x.avi", "--xvid-desc",
          "--xvid-desc '' x.avi", "--set-handler AVC1 --xvid-used DX50 x.avi",
          "--set-bit-count 16 --msmp4 x.avi", "--set-compression AVC1 --defaults x.avi",
          "--settings missing.ini x.avi"}) {
        SCOPED_TRACE(args);
        const CliRun run = runCli(dir, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr("kelmo-cli --help"));
    }
    EXPECT_EQ(readFile(dir / "x.avi"), before);

    const CliRun version = runCli(dir, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kelmo-cli 1.0.3.6\n");
    const CliRun help = runCli(dir, "-h");
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("--xvid-bit-count"));
}

// Paths may come before, between and after the options, and an option's value is never a
// path, however the line ends: a long line's last paths skip the parser, the rest does not.
TEST_F(CliTest, PathsAndOptionsMixInAnyOrder) {
    const struct {
        const char* args;
        const char* compression;  // what a.avi and -b.avi hold after the run
    } cases[] = {
        {"--mpeg4-used XVID a.avi ./-b.avi", "XVID"},
        {"a.avi --mpeg4-used XVID ./-b.avi", "XVID"},
        {"--mpeg4-used=XVID a.avi ./-b.avi", "XVID"},
        {"-q --mpeg4-used MP4V -- -b.avi a.avi", "MP4V"},
        {"-qn a.avi ./-b.avi", "DIVX"},
        {"--settings s.ini a.avi ./-b.avi", "DX50"},
        {"--defaults ./-b.avi a.avi", "DX50"},
    };
    std::ofstream(dir / "s.ini") << "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        sample("DIVX", "a.avi");
        sample("DIVX", "-b.avi");
        const CliRun run = runCli(dir, c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(fourAt(readFile(dir / "a.avi"), 188), c.compression);
        EXPECT_EQ(fourAt(readFile(dir / "-b.avi"), 188), c.compression);
        EXPECT_THAT(run.out, testing::Not(HasSubstr("s.ini")));
    }
}

// A value in the settings file that cannot be written (edited by hand) fails only the files
// that need it, each with a message naming the key and the file; nothing is written to them.
TEST_F(CliTest, HandEditedSettingsFailOnlyTheFilesThatNeedThem) {
    struct Case {
        const char* stored;
        const char* failing;  // the sample that needs the bad value
        const char* key;
    };
    const Case cases[] = {
        {"UsedCode1=-1\nUsedCode1Text=AB\n", "XVID", "UsedCode1"},
        {"ChangeVideoSample=1\nVideoSample=-1\nVideoSampleText=abc\n", "XVID", "VideoSample"},
        {"DescCode2=-1\n", "DIVX", "DescCode2"},
        {"AlsoCode2=DX50 TOOLONG\n", "DX50", "AlsoCode2"},
    };
    const auto ini = dir / ".config" / "Brindlecraft" / "kelmo.ini";
    std::filesystem::create_directories(ini.parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string stored = "[" + kelmo::LogonUserName() + "]\n" + c.stored;
        fixtures::writeFile(ini, Bytes(stored.begin(), stored.end()));
        const auto failing = sample(c.failing, "failing.avi");
        const Bytes before = readFile(failing);
        // A file of the other family does not need the value.
        sample(std::string_view(c.failing) == "XVID" ? "DIVX" : "XVID", "other.avi");

        const CliRun run = runCli(dir, "failing.avi other.avi");
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr("エラー: 設定 "));
        EXPECT_THAT(run.err,
                    HasSubstr("(" + ini.string() + " の " + c.key + ") が正しくありません"));
        EXPECT_THAT(run.err, HasSubstr("failing.avi (ファイルは変更されていません。)"));
        EXPECT_THAT(run.out, testing::ContainsRegex("(patched|unchanged) other.avi"));
        EXPECT_EQ(readFile(failing), before);
    }
}

}  // namespace

namespace {

// A renamed window program keeps its settings in "<its name>.ini"; --settings reads that
// file, in the logon user's section, while the default is the "kelmo" program's file.
TEST_F(CliTest, SettingsFileCanBeNamed) {
    const auto storedFile = dir / ".config" / "Brindlecraft" / "kelmo-copy.ini";
    std::filesystem::create_directories(storedFile.parent_path());
    const std::string stored = "[" + kelmo::LogonUserName() + "]\nUsedCode1=1\n";
    fixtures::writeFile(storedFile, Bytes(stored.begin(), stored.end()));

    sample("XVID", "default.avi");
    ASSERT_EQ(runCli(dir, "default.avi").status, 0);
    EXPECT_EQ(fourAt(readFile(dir / "default.avi"), 188), "XVID");  // kelmo.ini: nothing stored

    sample("XVID", "named.avi");
    const CliRun run = runCli(dir, "--settings " + shellQuote(storedFile.string()) + " named.avi");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fourAt(readFile(dir / "named.avi"), 188), "DX50");

    EXPECT_EQ(runCli(dir, "--settings x.ini --defaults named.avi").status, 2);
    // A file named but not there is not taken for an empty one.
    const CliRun missing = runCli(dir, "--settings missing.ini named.avi");
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("設定ファイル missing.ini を読めません (No such file"));
    EXPECT_THAT(runCli(dir, "--help").out, HasSubstr("--settings FILE"));
}

}  // namespace

namespace {

// The one write of a file fails (made to by strace): the file stays exactly as it was and
// the message says so with the system's reason; an interrupted write is simply retried.
TEST_F(CliTest, FailedWriteLeavesTheFileAsItWasAndSaysSo) {
    struct Case {
        const char* injection;
        int status;
        const char* message;  // empty: patched
    };
    const Case cases[] = {
        {"error=EIO", 1,
         "エラー: I/O エラー (5) x.avi (Input/output error; ファイルは変更されていません。)"},
        {"error=ENOSPC", 1,
         "エラー: ディスクがいっぱいです x.avi (No space left on device; "
         "ファイルは変更されていません。)"},
        {"retval=3", 1, "エラー: ディスクがいっぱいです x.avi (ファイルは変更されていません。)"},
        {"error=EINTR:when=1", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.injection);
        const auto path = sample("XVID", "x.avi");
        const Bytes before = readFile(path);
        const CliRun run = runCli(dir, std::string("--xvid-used DX50 x.avi"),
                                  // LeakSanitizer cannot run under a tracer.
                                  std::string("env ASAN_OPTIONS=detect_leaks=0 "
                                              "strace -qq -o /dev/null -e trace=pwrite64 "
                                              "-e inject=pwrite64:") +
                                      c.injection);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (*c.message != '\0') {
            EXPECT_EQ(run.err, std::string(c.message) + "\n");
            EXPECT_EQ(readFile(path), before);
        } else {
            EXPECT_EQ(fourAt(readFile(path), 188), "DX50");
        }
    }
}

// A file that already holds the codes is not written: its modification time stays.
TEST_F(CliTest, AlreadyLabelledFileIsNotWritten) {
    const auto path = sample("XVID", "x.avi");
    ASSERT_EQ(runCli(dir, "--xvid-used DX50 x.avi").status, 0);
    struct stat first {};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);
    const CliRun again = runCli(dir, "--xvid-used DX50 x.avi");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "unchanged x.avi (already XVID/DX50)\n");
    struct stat second {};
    ASSERT_EQ(::stat(path.c_str(), &second), 0);
    EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
    EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
}

}  // namespace

namespace {

std::string lineOf(const std::string& text, const std::string& containing) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(containing) != std::string::npos) {
            return line;
        }
    }
    return {};
}

// Two batches with two settings, undone one after the other: every file is back to its
// bytes; the history lists both batches and then shows them undone.
TEST_F(CliTest, UndoPutsBackEachBatchInTurn) {
    const auto a = sample("XVID", "a.avi");
    const auto b = sample("DIVX", "b.avi");
    const auto c = sample("DIV3", "c.avi");
    const Bytes a0 = readFile(a), b0 = readFile(b), c0 = readFile(c);

    EXPECT_EQ(runCli(dir, "nothing.avi --undo").status, 2);
    EXPECT_EQ(runCli(dir, "--undo").out, "nothing to undo (no change recorded in " +
                                             (dir / ".state" / "kelmo" / "journal.tsv").string() +
                                             ")\n");

    ASSERT_EQ(runCli(dir, "--xvid-used DX50 a.avi b.avi").status, 0);
    const Bytes a1 = readFile(a), b1 = readFile(b);
    ASSERT_EQ(runCli(dir,
                     "--xvid-used XVID --xvid-desc DIVX --msmp4 --mpeg4-used XVID a.avi "
                     "b.avi c.avi")
                  .status,
              0);
    ASSERT_NE(readFile(c), c0);

    const CliRun history = runCli(dir, "--history");
    EXPECT_THAT(history.out,
                testing::ContainsRegex("patch  3 files  .*/a.avi\n.*patch  2 files  "));

    const CliRun dry = runCli(dir, "--undo -n");
    EXPECT_THAT(dry.out, HasSubstr("would restore " + c.string() + "\n"));
    EXPECT_EQ(readFile(c), readFile(c));  // nothing written
    ASSERT_NE(readFile(c), c0);

    const CliRun first = runCli(dir, "--undo");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr(": 3 restored, 0 unchanged, 0 left alone, 0 failed\n"));
    EXPECT_EQ(readFile(a), a1);
    EXPECT_EQ(readFile(b), b1);
    EXPECT_EQ(readFile(c), c0);

    ASSERT_EQ(runCli(dir, "--undo").status, 0);
    EXPECT_EQ(readFile(a), a0);
    EXPECT_EQ(readFile(b), b0);
    EXPECT_THAT(runCli(dir, "--history").out, HasSubstr("(undone)"));
    EXPECT_THAT(runCli(dir, "--undo").out, HasSubstr("nothing to undo"));
}

// Only files that are still as KELMO left them are restored; the others are named with the
// reason, and the exit status says some were left alone.
TEST_F(CliTest, UndoLeavesChangedReplacedAndMissingFilesAlone) {
    const auto kept = sample("DIVX", "kept.avi");
    const auto edited = sample("DIVX", "edited.avi");
    const auto replaced = sample("DIVX", "replaced.avi");
    const auto missing = sample("DIVX", "missing.avi");
    const auto device = sample("DIVX", "device.avi");
    const Bytes original = readFile(kept);
    ASSERT_EQ(runCli(dir, "kept.avi edited.avi replaced.avi missing.avi device.avi").status, 0);

    Bytes changed = readFile(edited);
    changed[190] = 'Q';  // a hand edit of a byte KELMO wrote ("DX50" at 188)
    fixtures::writeFile(edited, changed);
    const Bytes replacement = readFile(replaced);
    // Same name, same bytes, another file (made beside it while the old one still exists, so
    // that it cannot get the old one's inode number).
    fixtures::writeFile(dir / "replacement.tmp", replacement);
    std::filesystem::rename(dir / "replacement.tmp", replaced);
    std::filesystem::remove(missing);
    // A link to a device in its place is not even opened.
    std::filesystem::remove(device);
    std::filesystem::create_symlink("/dev/zero", device);

    const CliRun run = runCli(dir, "--undo");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile(kept), original);
    EXPECT_EQ(readFile(edited), changed);
    EXPECT_EQ(readFile(replaced), replacement);
    EXPECT_THAT(lineOf(run.err, "edited.avi"), HasSubstr("ファイルが書き換えられています"));
    EXPECT_THAT(lineOf(run.err, "replaced.avi"), HasSubstr("別のファイルに置き換えられています"));
    EXPECT_THAT(lineOf(run.err, "missing.avi"), HasSubstr("(ファイルがありません)"));
    EXPECT_THAT(lineOf(run.err, "device.avi"), HasSubstr("別のファイルに置き換えられています"));
    EXPECT_THAT(run.out, HasSubstr(": 1 restored, 0 unchanged, 4 left alone, 0 failed\n"));
}

// A journal that cannot be written stops the patch before any file is changed; a damaged
// journal line is passed over with a warning; --no-journal patches without one.
TEST_F(CliTest, JournalProblems) {
    const auto x = sample("DIVX", "x.avi");
    const Bytes before = readFile(x);
    fixtures::writeFile(dir / ".state", Bytes{'n', 'o'});  // the state folder is a file
    const CliRun refused = runCli(dir, "x.avi");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("ジャーナル"));
    EXPECT_THAT(refused.err, HasSubstr((dir / ".state" / "kelmo" / "journal.tsv").string()));
    EXPECT_EQ(readFile(x), before);

    EXPECT_EQ(runCli(dir, "--no-journal x.avi").status, 0);
    EXPECT_EQ(fourAt(readFile(x), 188), "DX50");
    std::filesystem::remove(dir / ".state");

    fixtures::writeFile(x, before);
    ASSERT_EQ(runCli(dir, "x.avi").status, 0);
    const auto journal = dir / ".state" / "kelmo" / "journal.tsv";
    std::string text = slurp(journal) + "R\tbroken line\n";
    fixtures::writeFile(journal, Bytes(text.begin(), text.end()));
    const CliRun undo = runCli(dir, "--undo");
    EXPECT_EQ(undo.status, 0);
    EXPECT_THAT(undo.err, HasSubstr("警告: " + journal.string()));
    EXPECT_EQ(readFile(x), before);

    // A relative name below a folder so deep that the absolute path passes PATH_MAX: the
    // journal cannot name it, so that file is left alone and the others go on.
    std::string deep;
    for (int level = 0; level < 18; ++level) {
        deep += std::string(220, 'd') + "/";
    }
    const std::string longName = std::string(240, 'n') + ".avi";
    ASSERT_EQ(fixtures::run("cd " + shellQuote(dir.path().string()) + " && mkdir -p " + deep +
                            " && cd " + deep + " && cp " + shellQuote(x.string()) + " " + longName),
              0);
    const CliRun deepRun =
        runCli(dir, longName + " " + shellQuote(sample("DIVX", "y.avi").string()),
               "sh -c 'cd " + deep + " && exec \"$0\" \"$@\"'");
    EXPECT_EQ(deepRun.status, 1);
    EXPECT_THAT(deepRun.err, HasSubstr("ジャーナル"));
    EXPECT_EQ(fourAt(readFile(dir / "y.avi"), 188), "DX50");
    EXPECT_EQ(fixtures::run("cd " + shellQuote(dir.path().string()) + " && cd " + deep +
                            " && cmp -s " + shellQuote(x.string()) + " " + longName),
              0);
}

}  // namespace
