// kelmo-cli on Windows, run in the test's process under wine: paths as a Windows user types
// them (drive letters, "\", "/" from the drive's root, names outside the ANSI code page) are
// patched and undone, none taken for an option.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "AviFixtures.h"
#include "EnvironmentVariable.h"
#include "cli/KelmoCli.h"
#include "core/i18n/Translation.h"
#include "core/system/Paths.h"
#include "core/system/SystemFile.h"
#include "core/system/Win32Text.h"

namespace {

using kelmo::SystemFile;
namespace open = kelmo::file_open;

struct CliRun {
    int status = -1;
    std::string out, err;
};

CliRun runCli(std::vector<std::string> args) {
    args.insert(args.begin(), "kelmo-cli.exe");
    std::ostringstream out, err;
    CliRun run;
    run.status = kelmo::cli::Run(std::move(args), out, err, false);
    run.out = out.str();
    run.err = err.str();
    return run;
}

fixtures::Bytes readBytes(const std::string& path) {
    const SystemFile file = SystemFile::open(path, open::kReadOnly);
    fixtures::Bytes bytes(static_cast<std::size_t>(file.status().size));
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    return bytes;
}

// How the file is named on the command line: the test folder is "C:\<folder>", the file
// "<folder>\ビデオ\ä.avi" in it; the current folder is the test folder's.
struct NamingRow {
    const char* name;
    std::string (*argument)(const std::string& folderName);
};

class KelmoCliWindows : public testing::TestWithParam<NamingRow> {};

TEST_P(KelmoCliWindows, PatchesAndUndoesByAnyWindowsName) {
    const std::string folderName =
        "kelmo-cli-\xc3\x9f-" + std::to_string(::GetCurrentProcessId()) + "-" + GetParam().name;
    const std::string folder = "C:\\" + folderName;
    const std::string videos = folder + "\\\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa";  // ビデオ
    ASSERT_TRUE(kelmo::MakeFolders(videos, 0700));
    const std::string path = videos + "\\\xc3\xa4.avi";  // ä.avi
    const fixtures::Bytes original = fixtures::aviHeader("DIVX", "DIVX");
    {
        SystemFile file = SystemFile::open(path, open::kReadWrite | open::kCreate);
        file.writeAt(0, original.data(), original.size());
        file.close();
    }
    ASSERT_NE(::SetCurrentDirectoryW(kelmo::win32::ToWide(folder).c_str()), 0);
    // A journal of the row's own, inside the profile where it is trusted: the rows and the
    // other tests run at the same time.
    // (ASCII: the C runtime sets variables in the ANSI code page.)
    const std::string state = kelmo::EnvironmentValue("LOCALAPPDATA") + "\\kelmo-cli-state-" +
                              std::to_string(::GetCurrentProcessId()) + "-" + GetParam().name;
    const EnvironmentVariable localAppData("LOCALAPPDATA", state.c_str());

    const std::string argument = GetParam().argument(folderName);
    const CliRun patch = runCli({"--set-handler", "XVID", "--set-compression", "XVID", argument});
    EXPECT_EQ(patch.status, 0) << patch.err;
    EXPECT_NE(patch.out.find("\xc3\xa4.avi"), std::string::npos) << patch.out;
    const fixtures::Bytes patched = readBytes(path);
    EXPECT_EQ(fixtures::fourAt(patched, 112), "XVID");
    EXPECT_EQ(fixtures::fourAt(patched, 188), "XVID");

    const CliRun undo = runCli({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(readBytes(path), original);

    ::SetCurrentDirectoryW(L"C:\\");
    std::error_code ec;
    for (const std::string& made : {folder, state}) {
        std::filesystem::remove_all(std::filesystem::path(std::u8string(made.begin(), made.end())),
                                    ec);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KelmoCliWindows,
    testing::Values(
        NamingRow{"Drive",
                  [](const std::string& f) {
                      return "C:\\" + f + "\\\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa\\\xc3\xa4.avi";
                  }},
        NamingRow{"ForwardSlashes",
                  [](const std::string& f) {
                      return "C:/" + f + "/\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa/\xc3\xa4.avi";
                  }},
        NamingRow{"FromTheDrivesRoot",
                  [](const std::string& f) {
                      return "/" + f + "/\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa/\xc3\xa4.avi";
                  }},
        NamingRow{"Relative",
                  [](const std::string&) {
                      return std::string("\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa\\\xc3\xa4.avi");
                  }},
        // From drive C:'s current folder: journaled by its full name, so that undo finds it.
        NamingRow{"DriveRelative",
                  [](const std::string&) {
                      return std::string("C:\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa\\\xc3\xa4.avi");
                  }},
        // The shell leaves the wildcard to the program.
        NamingRow{"Wildcard",
                  [](const std::string&) {
                      return std::string("\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa\\*.avi");
                  }}),
    [](const testing::TestParamInfo<NamingRow>& info) { return info.param.name; });

// Names that reach no file say why in their own words, not under "may be read-only".
TEST(KelmoCliWindowsNames, AnUnusableNameIsToldForWhatItIs) {
    const struct {
        const char* argument;
        const char* says;
    } rows[] = {
        {"C:\\kelmo-cli-no-such-folder\\*.avi", "No file or folder matches this name."},
        {"C:\\*.kelmo-none", "No file or folder matches this name."},
        {"C:\\a|b.avi", "The name is not one the file system accepts"},
        {"C:\\kelmo-cli-no-such-file.avi", "The file does not exist"},
    };
    const EnvironmentVariable english("LANG", "C.UTF-8");
    for (const auto& row : rows) {
        const CliRun run = runCli({"-n", row.argument});
        EXPECT_EQ(run.status, 1) << row.argument;
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("read-only"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(row.argument), std::string::npos) << run.err;
    }
}

}  // namespace

namespace {

// A file another program holds without sharing (a player, an editor) is said to be in use,
// when listed as when patched: once "I/O error (16)" and "may be read-only".
TEST(KelmoCliWindowsNames, AFileInUseIsToldSo) {
    const EnvironmentVariable english("LANG", "C.UTF-8");
    const std::string path =
        "C:\\kelmo-cli-held-" + std::to_string(::GetCurrentProcessId()) + ".avi";
    const fixtures::Bytes header = fixtures::aviHeader("DIVX", "DIVX");
    {
        SystemFile file = SystemFile::open(path, open::kReadWrite | open::kCreate);
        file.writeAt(0, header.data(), header.size());
        file.close();
    }
    HANDLE held = ::CreateFileW(kelmo::win32::ToWide(path).c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const CliRun list = runCli({"-l", path});
    const CliRun patch = runCli({"--no-journal", "--set-handler", "XVID", path});
    ::CloseHandle(held);
    ::DeleteFileW(kelmo::win32::ToWide(path).c_str());
    for (const CliRun& run : {list, patch}) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("in use by another program"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("I/O error"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("read-only"), std::string::npos) << run.err;
    }
}

// --help names the folders as Windows does, not as Linux's XDG rules do.
TEST(KelmoCliWindowsTexts, HelpNamesTheWindowsFolders) {
    const EnvironmentVariable english("LANG", "C.UTF-8");
    kelmo::InitTranslations(kelmo::DefaultLocaleDir());
    const CliRun help = runCli({"--help"});
    kelmo::InitTranslations(kelmo::DefaultLocaleDir());
    EXPECT_EQ(help.status, 0);
    for (const char* said : {"%LOCALAPPDATA%\\kelmo\\journal.tsv",
                             "%APPDATA%\\Brindlecraft\\kelmo.ini", "wildcards * and ?"}) {
        EXPECT_NE(help.out.find(said), std::string::npos) << said << "\n" << help.out;
    }
    for (const char* linux : {"XDG", "~/", ".local/state", ".config/"}) {
        EXPECT_EQ(help.out.find(linux), std::string::npos) << linux << "\n" << help.out;
    }
}

}  // namespace
