#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AviFixtures.h"
#include "core/settings/IniFile.h"

namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& file) {
    const fixtures::Bytes bytes = fixtures::readFile(file);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// One key saved by ini-save-probe while strace makes a system call of the save fail: the
// old file stays whole and readable, the user gets the message, no temporary file is left;
// an interrupted call is simply made again.
TEST(IniFault, AFailedSaveLeavesTheOldFileWholeAndSaysSo) {
    struct Case {
        const char* injection;
        bool saved;
    };
    const Case cases[] = {
        {"write:error=ENOSPC:when=1", false},  // the disk is full
        {"write:error=EIO:when=1", false},
        {"fsync:error=EIO:when=1", false},  // the temporary file's contents never reach the disk
        {"rename:error=EIO", false},        // the new file cannot take the old one's place
        {"rename:error=EXDEV", false},
        {"write:error=EINTR:when=1", true},
        {"fsync:error=EINTR:when=1", true},
    };
    const std::string original = "; mine\r\n[s]\r\nk=1\r\nother=keep\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.injection);
        const fixtures::TempDir dir;
        const fs::path file = dir / "kelmo.ini";
        fixtures::writeFile(file, fixtures::Bytes(original.begin(), original.end()));
        const std::string injection = c.injection;
        const std::string syscall = injection.substr(0, injection.find(':'));
        // LeakSanitizer cannot run under a tracer.
        const std::string command =
            "env ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -e trace=" + syscall +
            " -e inject=" + injection + " " + fixtures::shellQuote(KELMO_INI_SAVE_PROBE) + " " +
            fixtures::shellQuote(file.string()) + " s k 2 2>" +
            fixtures::shellQuote((dir / ".err").string());
        const int status = fixtures::run(command);
        const std::string err = text(dir / ".err");
        fs::remove(dir / ".err");

        const kelmo::IniFile ini(file.string());
        EXPECT_EQ(ini.readString("s", "other"), "keep");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"kelmo.ini"});
        if (c.saved) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(ini.readInteger("s", "k", 0), 2);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err, file.string() + " に書き込めません\n");
            EXPECT_EQ(text(file), original);
        }
    }
}

}  // namespace
