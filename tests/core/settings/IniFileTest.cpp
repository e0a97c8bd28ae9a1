/*
 * Runs kelmo::IniFile against real files in a temporary folder and compares the bytes left on
 * disk, so that an edit, a refused text or a failed save shows in the whole file and not just in
 * the value read back. Most tests write a starting file, open an IniFile on it, change a key and
 * then read the file again without IniFile. Those on failed saves also list the folder, since a
 * save that gives up must leave nothing beside the old file. The last test needs no folder: it
 * sets environment variables and checks which settings path follows from them.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "EnvironmentVariable.h"
#include "FileSizeLimit.h"
#include "core/settings/IniFile.h"
#include "core/settings/SettingsLocation.h"

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in this buffer with the name it picked, so the string
        // must be modifiable and holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "kelmo-ini-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Set only once the folder exists: the assertion above leaves SetUp early, and TearDown
        // then has an empty path and nothing to remove.
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Some tests take write permission away, and entries cannot be removed from a folder
        // without it. A folder gets its owner bits back before the iterator goes down into it.
        for (const auto& entry : fs::recursive_directory_iterator(dir_, ec)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // The unnamed stream is closed at the end of the statement, so the content is on file before
    // the caller's next line opens it.
    static void write(const std::string& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }
    // A file that cannot be opened gives an empty string.
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Everything in the folder, so that a left-over temporary file shows.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator promises no order, and the tests compare with fixed lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(IniFileTest, EditsOnlyWhatItWritesAndKeepsTheRestByteForByte) {
    const std::string file = path("kelmo.ini");
    write(file,
          "; written by hand\r\n"
          "[Other]\r\n"
          "DescCode1=7\r\n"
          "\r\n"
          "[alice]\r\n"
          "descCODE1 = 1\r\n"
          "; keep me\r\n"
          "Unknown=zzz\r\n"
          "\r\n"
          "[ALICE]\r\n"
          "UsedCode1=9\r\n"
          "[Third]\r\n"
          "x=1");

    kelmo::IniFile ini(file);
    // Names match without regard to case; the first matching section wins.
    EXPECT_EQ(ini.readInteger("Alice", "DescCode1", -5), 1);
    EXPECT_EQ(ini.readInteger("other", "DESCCODE1", -5), 7);
    EXPECT_EQ(ini.readString("alice", "unknown"), "zzz");
    // UsedCode1 stands only in the second section, [ALICE]; the search does not go on there once
    // [alice] has matched.
    EXPECT_EQ(ini.readString("alice", "UsedCode1"), std::nullopt);
    EXPECT_EQ(ini.readString("nobody", "x"), std::nullopt);

    // The line keeps its own spelling up to the "=", and all after it is replaced: "descCODE1 = 1"
    // becomes "descCODE1 =0", without the space.
    ini.writeInteger("ALICE", "DescCode1", 0);     // in place
    ini.writeInteger("alice", "UsedCode1", -1);    // after the section's last non-blank line
    // The file's last line, "x=1", has no line break. It is given one first, then a blank line, or
    // the new header would run into it.
    ini.writeString("Bob", "SetupFormTop", "12");  // a new section at the end
    // Finds the [Bob] section made by the call before, in spite of the other case, and stores true
    // as 1.
    ini.writeBool("bob", "ForceMSMP4", true);

    EXPECT_EQ(read(file),
              "; written by hand\r\n"
              "[Other]\r\n"
              "DescCode1=7\r\n"
              "\r\n"
              "[alice]\r\n"
              "descCODE1 =0\r\n"
              "; keep me\r\n"
              "Unknown=zzz\r\n"
              "UsedCode1=-1\r\n"
              "\r\n"
              "[ALICE]\r\n"
              "UsedCode1=9\r\n"
              "[Third]\r\n"
              "x=1\r\n"
              "\r\n"
              "[Bob]\r\n"
              "SetupFormTop=12\r\n"
              "ForceMSMP4=1\r\n");

    // A fresh reader sees what was written.
    kelmo::IniFile again(file);
    EXPECT_EQ(again.readInteger("alice", "usedcode1", 5), -1);
    EXPECT_TRUE(again.readBool("BOB", "forcemsmp4", false));

    ini.deleteKey("alice", "unknown");
    // A key that is not there is no error.
    ini.deleteKey("alice", "NotThere");
    EXPECT_EQ(read(file).find("Unknown"), std::string::npos);
    // The deleted line goes with its line break, so its neighbours now touch.
    EXPECT_NE(read(file).find("; keep me\r\nUsedCode1=-1\r\n"), std::string::npos);
}

TEST_F(IniFileTest, NewFileUsesPlainLineEndings) {
    const std::string file = path("new.ini");
    kelmo::IniFile ini(file);
    ini.deleteKey("s", "k");  // nothing to delete: no file is made
    EXPECT_FALSE(fs::exists(file));

    // With no line of an existing file to follow, "\n" is used, and the first section gets no
    // blank line before it.
    ini.writeInteger("s", "a", 1);
    ini.writeInteger("s", "b", 2);
    EXPECT_EQ(read(file), "[s]\na=1\nb=2\n");
}

TEST_F(IniFileTest, ReadsIntegersAndFlagsWithTheProfileRule) {
    struct Case {
        const char* text;
        std::int32_t value;  // the default is 77
        bool flag;           // the default is false
    };
    // A number may start with "0x", "x" or "$" for hexadecimal, and 32 bits wrap: "$FFFFFFFF" is
    // -1. A prefix without digits or anything after the digits, as in "12abc", gives the default
    // and not the part that could be read. As a flag, a number other than 0 is true.
    const Case cases[] = {
        {"0x20", 32, true},   {"0X1f", 31, true}, {"$20", 32, true},  {"-1200", -1200, true},
        {"2", 2, true},       {"0", 0, false},    {"abc", 77, false}, {"", 77, false},
        {"  -3  ", -3, true}, {"0x", 77, false},  {"x20", 32, true},  {"$FFFFFFFF", -1, true},
        {"12abc", 77, false},
    };
    std::string content = "[s]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        content += "k" + std::to_string(i) + "=" + cases[i].text + "\n";
    }
    write(path("n.ini"), content);
    kelmo::IniFile ini(path("n.ini"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string key = "k" + std::to_string(i);
        EXPECT_EQ(ini.readInteger("s", key, 77), cases[i].value) << cases[i].text;
        EXPECT_EQ(ini.readBool("s", key, false), cases[i].flag) << cases[i].text;
    }
    EXPECT_EQ(ini.readInteger("s", "missing", 77), 77);
    EXPECT_TRUE(ini.readBool("s", "missing", true));
}

TEST_F(IniFileTest, LongValuesComeBackCutToWholeCharacters) {
    kelmo::IniFile ini(path("long.ini"));
    // Each of the two kana takes 3 bytes in UTF-8, so the first one ends at byte 2048. Getting
    // 2045 bytes back means the limit falls before that, and that the kana is dropped whole
    // instead of being split.
    ini.writeString("s", "k", std::string(2045, 'a') + "あい");  // 2051 bytes
    EXPECT_EQ(ini.readString("s", "k"), std::string(2045, 'a'));
}

TEST_F(IniFileTest, RefusesTextsThatWouldBreakTheLineStructure) {
    const std::string file = path("k.ini");
    write(file, "[s]\nk=1\n");
    kelmo::IniFile ini(file);
    // Written as they are, these would add an entry "b=2", move the place where key and value
    // part, and open a section [t]. They are refused as bad arguments, not as an IniWriteError,
    // and the file is not touched.
    EXPECT_THROW(ini.writeString("s", "k", "a\nb=2"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("s", "a=b", "1"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("s]\n[t", "k", "1"), std::invalid_argument);
    EXPECT_EQ(read(file), "[s]\nk=1\n");
}

TEST_F(IniFileTest, AFailedWriteLeavesTheFileAsItWas) {
    const std::string original = "; mine\n[s]\nk=1\n";

    // No write permission bit: refused even for root, who passes every access check.
    const std::string readOnly = path("readonly.ini");
    write(readOnly, original);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);

    // Something that is not a file, so its old content cannot be kept.
    const std::string directory = path("directory.ini");
    fs::create_directory(directory);

    const std::string missingFolder = path("missing/kelmo.ini");

    for (const std::string& file : {readOnly, directory, missingFolder}) {
        kelmo::IniFile ini(file);
        // Caught by hand because the message is checked too: it must begin with the path as the
        // caller gave it.
        try {
            ini.writeInteger("s", "k", 2);
            ADD_FAILURE() << "no failure for " << file;
        } catch (const kelmo::IniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), file + " に書き込めません");
        }
    }
    EXPECT_EQ(read(readOnly), original);
    // A save does not create the folder it is missing.
    EXPECT_FALSE(fs::exists(path("missing")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"directory.ini", "readonly.ini"}));
}

// A file past the size bound is not read, so its keys give the defaults, and it is never
// written, so nothing in it is lost. Just under the bound it is an ordinary file.
TEST_F(IniFileTest, AFileLargerThanTheBoundIsNeitherReadNorWritten) {
    struct Case {
        const char* name;
        std::int64_t blankLines;
        bool tooLarge;
    };
    const std::string keys = "[s]\nk=7\n";
    const auto bound = kelmo::IniFile::kMaxFileBytes;
    // The keys take 8 bytes, so bound - 8 line breaks make a file of exactly kMaxFileBytes, which
    // is still read; one more is too many.
    const Case cases[] = {
        {"at the bound", bound - static_cast<std::int64_t>(keys.size()), false},
        {"one byte past", bound - static_cast<std::int64_t>(keys.size()) + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("big.ini");
        const std::string content =
            keys + std::string(static_cast<std::size_t>(c.blankLines), '\n');
        write(file, content);
        kelmo::IniFile ini(file);
        EXPECT_EQ(ini.tooLarge(), c.tooLarge);
        // The key stands at the very start, so the default 0 shows that not even the beginning of
        // a too large file is used.
        EXPECT_EQ(ini.readInteger("s", "k", 0), c.tooLarge ? 0 : 7);
        if (c.tooLarge) {
            EXPECT_THROW(ini.writeInteger("s", "k", 2), kelmo::IniWriteError);
            EXPECT_EQ(read(file), content);
        }
    }
}

TEST_F(IniFileTest, AnUnwritableFolderFailsTheWrite) {
    const std::string file = path("locked/kelmo.ini");
    fs::create_directory(path("locked"));
    write(file, "[s]\nk=1\n");
    // The file itself can still be read and written; only making or renaming entries beside it is
    // barred. The failure therefore comes from the folder.
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);

    // Root writes into any folder, so as root the write is tried by an ordinary user (the
    // folder and file handed to "nobody" first) in a child process.
    const bool asRoot = geteuid() == 0;
    // An ordinary user does not fork: child is 0 and the branch below runs in the test process
    // itself.
    const pid_t child = asRoot ? fork() : 0;
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool failed = false;
        if (asRoot) {
            constexpr uid_t kNobody = 65534;
            // The order matters: only root may hand files over and change groups, so the user id
            // is given up last. dir_ is handed over as well because mkdtemp opens it to its owner
            // alone.
            if (::chown(dir_.c_str(), kNobody, kNobody) != 0 ||
                ::chown(path("locked").c_str(), kNobody, kNobody) != 0 ||
                ::chown(file.c_str(), kNobody, kNobody) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0) {
                _exit(2);
            }
        }
        try {
            kelmo::IniFile ini(file);
            ini.writeInteger("s", "k", 2);
        } catch (const kelmo::IniWriteError&) {
            failed = true;
        }
        if (asRoot) {
            // _exit ends the child here. Were it to return, it would run TearDown and delete the
            // folder the parent is about to check, so the result travels as the exit code.
            _exit(failed ? 0 : 1);
        }
        EXPECT_TRUE(failed);
    } else {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: the write went through; 2: could not become nobody";
    }
    EXPECT_EQ(read(file), "[s]\nk=1\n");
}

TEST_F(IniFileTest, AnInterruptedWriteLeavesTheOldFileWhole) {
    const std::string file = path("kelmo.ini");
    // 209 bytes in all, with the key at the end: a limit of 100 cuts the new content inside the
    // comment line, before "k" is reached.
    const std::string original = "[s]\n" + std::string(200, ';') + "\nk=1\n";
    write(file, original);
    kelmo::IniFile ini(file);
    {
        const FileSizeLimit limit(100);  // the new content stops being written after 100 bytes
        EXPECT_THROW(ini.writeInteger("s", "k", 2), kelmo::IniWriteError);
    }
    EXPECT_EQ(read(file), original);
    EXPECT_EQ(entries(), std::vector<std::string>{"kelmo.ini"});
    // The failed write is not remembered either.
    EXPECT_EQ(ini.readInteger("s", "k", 0), 1);
}

TEST_F(IniFileTest, ReplacesALinksTargetAndKeepsTheFilesMode) {
    fs::create_directory(path("real"));
    const std::string target = path("real/kelmo.ini");
    write(target, "[s]\nk=1\n");
    // Mode 0640 is neither the 0600 of a mkstemp file nor the 0644 of a common umask, so finding
    // it afterwards shows that it was carried over.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string link = path("kelmo.ini");
    // The link's target is relative, so it has to be resolved from the link's folder, not from the
    // working directory.
    fs::create_symlink("real/kelmo.ini", link);

    kelmo::IniFile ini(link);
    ini.writeInteger("s", "k", 2);

    // Renaming a new file over the link's own name would have left a plain file here and the old
    // content in the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), "[s]\nk=2\n");
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(), (std::vector<std::string>{"kelmo.ini", "real"}));
    EXPECT_EQ(fs::directory_iterator(path("real"))->path().filename(), "kelmo.ini");
}

TEST(IniLocation, FindsThePerUserConfigFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/cfg", "/home/a", "/cfg"},
        {"/cfg/", "/home/a", "/cfg"},
        {"relative", "/home/a", "/home/a/.config"},  // relative XDG paths are ignored
        {"", "/home/a", "/home/a/.config"},
        {nullptr, "/home/a/", "/home/a/.config"},
        {nullptr, "", ""},  // never the root folder
        {nullptr, nullptr, ""},
        {nullptr, "home", ""},
    };
    for (const Case& c : cases) {
        const EnvironmentVariable xdg("XDG_CONFIG_HOME", c.xdg);
        const EnvironmentVariable home("HOME", c.home);
        EXPECT_EQ(kelmo::UserConfigFolder(), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << ", " << (c.home ? c.home : "(unset)");
        // With no folder the path is empty too, and not one that starts at "/".
        EXPECT_EQ(kelmo::SettingsFilePath("/usr/bin/kelmo"),
                  *c.folder ? std::string(c.folder) + "/Brindlecraft/kelmo.ini" : "");
    }
}

}  // namespace
