// The Windows side of the system layer, run under wine: what a plain port of the POSIX code
// gets wrong without any compiler error. Every file lives under a folder with a name outside
// the ANSI code page, on drive C:, as a Windows user's would.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "AviFixtures.h"
#include "EnvironmentVariable.h"
#include "PatchFiles.h"
#include "RecordingReporter.h"
#include "core/i18n/Translation.h"
#include "core/journal/Journal.h"
#include "core/patch/Patcher.h"
#include "core/settings/SettingsLocation.h"
#include "core/settings/SettingsSchema.h"
#include "core/system/Environment.h"
#include "core/system/FolderWalk.h"
#include "core/system/Paths.h"
#include "core/system/SingleInstanceLock.h"
#include "core/system/SystemFile.h"
#include "core/system/Win32Text.h"

namespace {

using kelmo::SystemFile;
namespace open = kelmo::file_open;

std::wstring wide(const std::string& utf8) {
    return kelmo::win32::ToWide(utf8);
}

// Removes `path` ("\\?\" form) and what it holds, whatever its depth, without following a
// link: std::filesystem reads folders through mingw-w64's _wopendir, which goes wrong past
// MAX_PATH, and follows links to folders.
void removeTree(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileW(path.c_str());
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW data{};
        HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name != L"." && name != L"..") {
                    removeTree(path + L"\\" + name);
                }
            } while (::FindNextFileW(find, &data) != 0);
            ::FindClose(find);
        }
    }
    ::RemoveDirectoryW(path.c_str());
}

// A folder "C:\kelmo-テスト-ß-<n>" with everything in it removed afterwards. On drive C:,
// which is a Windows drive under wine too (Z:, the build machine's root, would hide path
// mistakes), and outside the user's profile unless asked for.
class WindowsFolder {
public:
    explicit WindowsFolder(bool inProfile = false) {
        const std::string base =
            inProfile ? kelmo::EnvironmentValue("LOCALAPPDATA") : std::string("C:");
        for (unsigned n = ::GetCurrentProcessId();; ++n) {
            path_ =
                base + "\\kelmo-\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88-\xc3\x9f-" + std::to_string(n);
            if (::CreateDirectoryW(wide(path_).c_str(), nullptr) != 0) {
                break;
            }
        }
    }
    ~WindowsFolder() { removeTree(kelmo::win32::SystemPath(path_, true)); }
    WindowsFolder(const WindowsFolder&) = delete;
    WindowsFolder& operator=(const WindowsFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

void writeBytes(const std::string& path, const fixtures::Bytes& bytes) {
    SystemFile file = SystemFile::open(path, open::kReadWrite | open::kCreate);
    file.writeAt(0, bytes.data(), bytes.size());
    file.close();
}

fixtures::Bytes readBytes(const std::string& path) {
    const SystemFile file = SystemFile::open(path, open::kReadOnly);
    fixtures::Bytes bytes(static_cast<std::size_t>(file.status().size));
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    return bytes;
}

// Files are binary: "\n" stays one byte and 0x1A does not end a read, as the C runtime's
// text mode would have it, which would corrupt an AVI header.
TEST(Win32Files, BytesGoInAndOutUnchanged) {
    const WindowsFolder dir;
    const fixtures::Bytes bytes = {'a', '\n', 'b', 0x1A, 'c', '\r', '\n', 0x00, 0xFF};
    const std::string path = dir / "binary.bin";
    writeBytes(path, bytes);
    EXPECT_EQ(readBytes(path), bytes);
    std::uint8_t tail[4] = {};
    const SystemFile file = SystemFile::open(path, open::kReadOnly);
    ASSERT_EQ(file.readAt(3, tail, sizeof tail), 4u);
    EXPECT_EQ(tail[0], 0x1A);
    EXPECT_EQ(tail[1], 'c');
}

// Names outside the ANSI code page are opened, made, walked and replaced by their UTF-8
// names.
TEST(Win32Files, NamesOutsideTheAnsiCodePage) {
    const WindowsFolder dir;
    const std::string videos = dir / "\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa";  // ビデオ
    ASSERT_TRUE(kelmo::MakeFolders(videos + "\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 0700));
    const std::string path = videos + "\\\xc3\xa4 \xc3\x9f.avi";  // ä ß.avi
    writeBytes(path, fixtures::aviHeader("DIVX", "DIVX"));
    EXPECT_EQ(::GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

    const std::vector<kelmo::WalkedPath> walked = kelmo::WalkPaths({videos}, {true, false});
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].path, path);

    RecordingReporter reporter;
    kelmo::FixedPatchSettings settings = kelmo::settings_schema::DesignDefaults();
    settings.values.mpeg4Handler = "DX50";
    settings.values.mpeg4Compression = "DX50";
    const kelmo::PatchResult result = kelmo::PatchAviFile(path, settings, reporter);
    EXPECT_EQ(result.outcome, kelmo::PatchOutcome::Patched);
    EXPECT_TRUE(reporter.reports.empty());
    EXPECT_EQ(fixtures::fourAt(readBytes(path), 112), "DX50");
    EXPECT_EQ(fixtures::fourAt(readBytes(path), 188), "DX50");
}

// rename() does not replace an existing file on Windows: every save after the first would
// fail. A read-only file is refused, as one without write bits is on POSIX.
TEST(Win32Files, ReplacingAFileReplacesItEachTime) {
    const WindowsFolder dir;
    const std::string path = dir / "kelmo.ini";
    for (const std::string content : {"[a]\n", "[b]\nx=1\n", "[c]\n"}) {
        ASSERT_TRUE(kelmo::ReplaceFileAtomically(path, content)) << content;
        const fixtures::Bytes bytes = readBytes(path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    }
    ASSERT_NE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    EXPECT_FALSE(kelmo::ReplaceFileAtomically(path, "[d]\n"));
    const fixtures::Bytes bytes = readBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[c]\n");
    EXPECT_EQ(kelmo::WalkPaths({dir.path()}, {true, true}).size(), 1u);  // no temporary left
}

// Saving keeps what the user set on the file: a hidden settings file stays hidden.
TEST(Win32Files, ReplacingAFileKeepsItsAttributes) {
    const WindowsFolder dir;
    const std::string path = dir / "kelmo.ini";
    ASSERT_TRUE(kelmo::ReplaceFileAtomically(path, "[a]\n"));
    ASSERT_NE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
    ASSERT_TRUE(kelmo::ReplaceFileAtomically(path, "[b]\n"));
    EXPECT_NE(::GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    const fixtures::Bytes bytes = readBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[b]\n");
    EXPECT_EQ(kelmo::WalkPaths({dir.path()}, {true, true}).size(), 1u);  // no temporary left
}

// The identity undo compares: the same file by two names agrees, another file does not,
// and neither is the 0 that st_ino always is on Windows.
TEST(Win32Files, FileIdentityComesFromTheVolumeAndTheFileIndex) {
    const WindowsFolder dir;
    writeBytes(dir / "one.avi", {1});
    writeBytes(dir / "two.avi", {2});
    const kelmo::FileStatus one = SystemFile::open(dir / "one.avi", open::kReadOnly).status();
    const kelmo::FileStatus again =
        SystemFile::open(dir.path() + "/./ONE.AVI", open::kReadOnly).status();
    const kelmo::FileStatus two = SystemFile::open(dir / "two.avi", open::kReadOnly).status();
    EXPECT_NE(one.identity.number, 0u);
    EXPECT_EQ(one.identity, again.identity);
    EXPECT_NE(one.identity, two.identity);
}

// What the patcher says of a file it cannot patch for a reason only Windows has, or one it
// shares with POSIX in Windows' terms. Each row makes its file and may hold it.
struct RefusalRow {
    const char* name;
    const char* file;  // under the test folder; a reserved name opens the device
    bool readOnlyAttribute;
    bool heldWithoutSharing;
    const char* reason;   // what the reason says, in English
    const char* message;  // what the heading says, in English
};

class Win32Refusals : public testing::TestWithParam<RefusalRow> {};

TEST_P(Win32Refusals, NamesTheReason) {
    const RefusalRow& row = GetParam();
    const EnvironmentVariable english("LANG", "C.UTF-8");
    kelmo::InitTranslations(kelmo::DefaultLocaleDir());
    const WindowsFolder dir;
    const std::string path = dir / row.file;
    const bool device =
        std::string(row.file).starts_with("NUL") || std::string(row.file).starts_with("CON");
    const bool badName = std::string(row.file).find_first_of("|<>\"") != std::string::npos;
    if (!device && !badName) {
        writeBytes(path, fixtures::aviHeader("XVID", "XVID"));
    }
    if (row.readOnlyAttribute) {
        ASSERT_NE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    if (row.heldWithoutSharing) {
        // As a player holding the file open does.
        held = ::CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    RecordingReporter reporter;
    const kelmo::PatchResult result =
        kelmo::PatchAviFile(path, kelmo::settings_schema::DesignDefaults(), reporter);
    if (held != INVALID_HANDLE_VALUE) {
        ::CloseHandle(held);
    }
    kelmo::InitTranslations(kelmo::DefaultLocaleDir());
    EXPECT_EQ(result.outcome, kelmo::PatchOutcome::CannotOpen);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0].path, path);
    EXPECT_NE(reporter.reports[0].reason.find(row.reason), std::string::npos)
        << reporter.reports[0].reason;
    EXPECT_NE(reporter.reports[0].message.find(row.message), std::string::npos)
        << reporter.reports[0].message;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Win32Refusals,
    testing::Values(
        RefusalRow{"ReadOnlyAttribute", "ro.avi", true, false, "read-only", "may be read-only"},
        RefusalRow{"SharingViolation", "held.avi", false, true, "sharing violation",
                   "in use by another program"},
        RefusalRow{"ReservedNul", "NUL.avi", false, false, "not a regular file",
                   "cannot be opened"},
        RefusalRow{"ReservedCon", "CON.avi", false, false, "not a regular file",
                   "cannot be opened"},
        // A character no Windows name may hold: neither "read-only" nor "Not a directory".
        RefusalRow{"InvalidName", "a|b.avi", false, false, "syntax is incorrect",
                   "not one the file system accepts"}),
    [](const testing::TestParamInfo<RefusalRow>& info) { return info.param.name; });

// Files as ffmpeg writes them (made on the build machine before the tests run, see
// tests/core/MakeWindowsFixtures.sh), patched in a folder outside the ANSI code page: only the
// header bytes at 112, 186 and 188 may change.
struct FfmpegRow {
    const char* vtag;
    bool divx3ToMsMpeg4;
    const char* handler;
    const char* compression;
};

class Win32FfmpegFiles : public testing::TestWithParam<FfmpegRow> {};

TEST_P(Win32FfmpegFiles, OnlyTheLabelsChange) {
    const FfmpegRow& row = GetParam();
    const WindowsFolder dir;
    const std::string path = dir / (std::string(row.vtag) + " \xe5\x8b\x95\xe7\x94\xbb.avi");
    fixtures::makeFfmpegAvi(path, row.vtag);
    const fixtures::Bytes before = readBytes(path);

    kelmo::FixedPatchSettings settings = kelmo::settings_schema::DesignDefaults();
    settings.values.divx3ToMsMpeg4 = row.divx3ToMsMpeg4;
    RecordingReporter reporter;
    const kelmo::PatchResult result = kelmo::PatchAviFile(path, settings, reporter);
    EXPECT_TRUE(reporter.reports.empty());

    const fixtures::Bytes after = readBytes(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(fixtures::fourAt(after, 112), row.handler);
    EXPECT_EQ(fixtures::fourAt(after, 188), row.compression);
    EXPECT_EQ(result.outcome,
              before == after ? kelmo::PatchOutcome::Unchanged : kelmo::PatchOutcome::Patched);
    for (std::size_t i = 0; i < after.size(); ++i) {
        const bool patchable = (i >= 112 && i < 116) || i == 186 || (i >= 188 && i < 192);
        if (!patchable && after[i] != before[i]) {
            ADD_FAILURE() << "byte " << i << " changed";
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Win32FfmpegFiles,
                         testing::Values(FfmpegRow{"XVID", false, "XVID", "XVID"},
                                         FfmpegRow{"DIVX", false, "DIVX", "DX50"},
                                         FfmpegRow{"FMP4", false, "DIVX", "DX50"},
                                         FfmpegRow{"DIV3", true, "MP43", "MP43"}),
                         [](const testing::TestParamInfo<FfmpegRow>& info) {
                             return std::string(info.param.vtag);
                         });

struct PathRow {
    const char* path;
    const char* fileName;
    const char* folder;
    bool absolute;
    const char* fromBase;  // made absolute against "C:\\base"
};

class Win32Paths : public testing::TestWithParam<PathRow> {};

TEST_P(Win32Paths, SplitAtEitherSeparatorAndKeepTheirRoot) {
    const PathRow& row = GetParam();
    EXPECT_EQ(kelmo::FileName(row.path), row.fileName);
    EXPECT_EQ(kelmo::FolderOf(row.path), row.folder);
    EXPECT_EQ(kelmo::IsAbsolutePath(row.path), row.absolute);
    EXPECT_EQ(kelmo::AbsolutePath(row.path, "C:\\base"), row.fromBase);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Win32Paths,
    testing::Values(PathRow{"C:\\v\\a.avi", "a.avi", "C:\\v", true, "C:\\v\\a.avi"},
                    PathRow{"C:\\a.avi", "a.avi", "C:\\", true, "C:\\a.avi"},
                    PathRow{"C:/v/a.avi", "a.avi", "C:/v", true, "C:/v/a.avi"},
                    PathRow{"D:a.avi", "a.avi", "D:", false, "D:\\a.avi"},
                    PathRow{"\\\\server\\share\\a.avi", "a.avi", "\\\\server\\share\\", true,
                            "\\\\server\\share\\a.avi"},
                    PathRow{"\\\\server\\share\\v\\a.avi", "a.avi", "\\\\server\\share\\v", true,
                            "\\\\server\\share\\v\\a.avi"},
                    PathRow{"v\\a.avi", "a.avi", "v", false, "C:\\base\\v\\a.avi"},
                    PathRow{"\\v\\a.avi", "a.avi", "\\v", false, "C:\\v\\a.avi"},
                    PathRow{"/v/a.avi", "a.avi", "/v", false, "C:\\v/a.avi"}));

// "C:x" is relative to drive C:'s current folder, as Windows completes it; it was once
// taken from the drive's root, and undo then looked for a file that was never patched.
TEST(Win32Paths, ADriveRelativePathStartsFromThatDrivesCurrentFolder) {
    const WindowsFolder dir;
    ASSERT_NE(::SetCurrentDirectoryW(wide(dir.path()).c_str()), 0);
    const std::string absolute = kelmo::AbsolutePath("C:me.avi", kelmo::CurrentFolder());
    const std::string beside = kelmo::AbsolutePath("C:..\\me.avi", kelmo::CurrentFolder());
    ::SetCurrentDirectoryW(L"C:\\");
    EXPECT_EQ(absolute, dir / "me.avi");
    EXPECT_EQ(beside, "C:\\me.avi");
}

// Names Windows allows that UTF-8 cannot hold: an unpaired surrogate is told apart, so that
// the walk lists such a file as one it cannot name instead of failing.
TEST(Win32Text, OnlyWellFormedUtf16BecomesUtf8Exactly) {
    const struct {
        std::wstring wide;
        bool exact;
    } rows[] = {
        {L"plain.avi", true},
        {L"\u30d3\u30c7\u30aa.avi", true},
        {L"\U0001F3AC.avi", true},  // a surrogate pair
        {std::wstring(L"x") + wchar_t(0xD800) + L".avi", false},
        {std::wstring(L"x") + wchar_t(0xDC00), false},
    };
    for (const auto& row : rows) {
        std::string utf8 = "untouched";
        EXPECT_EQ(kelmo::win32::ToUtf8Exactly(row.wide, utf8), row.exact);
        EXPECT_EQ(utf8, row.exact ? kelmo::win32::ToUtf8(row.wide) : "untouched");
    }
}

// Windows shells hand "*" and "?" to the program; the walk expands them as console programs
// do, keeping the folder part as written, in byte order of the names. The rows run in a
// folder holding a.avi, B.AVI, c.txt and clips\d.avi, which is the current folder.
struct WildcardRow {
    const char* name;
    const char* pattern;
    bool enterFolders;
    std::vector<std::pair<std::string, kelmo::WalkedPath::Kind>> expected;
};

class Win32Wildcards : public testing::TestWithParam<WildcardRow> {};

TEST_P(Win32Wildcards, ExpandAsConsoleProgramsDo) {
    const WildcardRow& row = GetParam();
    const WindowsFolder dir;
    for (const char* file : {"a.avi", "B.AVI", "c.txt"}) {
        writeBytes(dir / file, {1});
    }
    ASSERT_TRUE(kelmo::MakeFolders(dir / "clips", 0700));
    writeBytes(dir / "clips\\d.avi", {1});
    ASSERT_NE(::SetCurrentDirectoryW(wide(dir.path()).c_str()), 0);
    const std::vector<kelmo::WalkedPath> walked =
        kelmo::WalkPaths({row.pattern}, {.enterFolders = row.enterFolders});
    ::SetCurrentDirectoryW(L"C:\\");
    std::vector<std::pair<std::string, kelmo::WalkedPath::Kind>> listed;
    for (const kelmo::WalkedPath& path : walked) {
        listed.emplace_back(path.path, path.kind);
    }
    EXPECT_EQ(listed, row.expected);
}

using Kind = kelmo::WalkedPath::Kind;
INSTANTIATE_TEST_SUITE_P(
    Rows, Win32Wildcards,
    testing::Values(
        WildcardRow{"Star", "*.avi", false, {{"B.AVI", Kind::Video}, {"a.avi", Kind::Video}}},
        WildcardRow{
            "QuestionMarkInAFolder", "clips\\?.avi", false, {{"clips\\d.avi", Kind::Video}}},
        WildcardRow{"DriveRelative",
                    "C:*.avi",
                    false,
                    {{"C:B.AVI", Kind::Video}, {"C:a.avi", Kind::Video}}},
        WildcardRow{"FoldersNamedAsGiven",
                    "c*",
                    false,
                    {{"c.txt", Kind::NotVideo}, {"clips", Kind::Folder}}},
        WildcardRow{"FoldersEntered",
                    "*",
                    true,
                    {{"B.AVI", Kind::Video},
                     {"a.avi", Kind::Video},
                     {"c.txt", Kind::NotVideo},
                     {"clips\\d.avi", Kind::Video}}},
        WildcardRow{"NothingMatches", "*.xyz", false, {{"*.xyz", Kind::NoMatch}}},
        WildcardRow{"NoSuchFolder", "none\\*.avi", true, {{"none\\*.avi", Kind::NoMatch}}}),
    [](const testing::TestParamInfo<WildcardRow>& info) { return info.param.name; });

// A folder deeper than MAX_PATH is walked where it is (mingw-w64's _wopendir once read
// another folder instead) and its file is patched by its full name.
TEST(Win32Walk, FoldersDeeperThanMaxPathAreWalkedAndPatched) {
    const WindowsFolder dir;
    std::string deep = dir.path();
    while (deep.size() < 300) {
        deep += "\\" + std::string(40, 'd');
    }
    ASSERT_TRUE(kelmo::MakeFolders(deep, 0700));
    const std::string path = deep + "\\deep.avi";
    writeBytes(path, fixtures::aviHeader("DIVX", "DIVX"));
    writeBytes(dir / "top.avi", fixtures::aviHeader("DIVX", "DIVX"));

    const std::vector<kelmo::WalkedPath> walked =
        kelmo::WalkPaths({dir.path()}, {.enterFolders = true, .listOthers = true});
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[0].path, path);
    EXPECT_EQ(walked[0].kind, Kind::Video);
    EXPECT_EQ(walked[1].path, dir / "top.avi");

    RecordingReporter reporter;
    kelmo::FixedPatchSettings settings = kelmo::settings_schema::DesignDefaults();
    settings.values.mpeg4Handler = "DX50";
    settings.values.mpeg4Compression = "DX50";
    EXPECT_EQ(kelmo::PatchAviFile(path, settings, reporter).outcome, kelmo::PatchOutcome::Patched);
    EXPECT_TRUE(reporter.reports.empty());
    EXPECT_EQ(fixtures::fourAt(readBytes(path), 112), "DX50");
}

// %APPDATA%\Brindlecraft\<executable name>.ini, in the logon user's section; the journal in
// %LOCALAPPDATA%\kelmo. Nothing depends on HOME, which Windows does not set.
TEST(Win32Locations, SettingsAndJournalFollowTheUsersFolders) {
    const EnvironmentVariable home("HOME", nullptr);
    const EnvironmentVariable appData("APPDATA", "C:\\users\\u\\AppData\\Roaming");
    const EnvironmentVariable localAppData("LOCALAPPDATA", "C:\\users\\u\\AppData\\Local\\");
    EXPECT_EQ(kelmo::SettingsFilePath("C:\\Program Files\\KELMO\\kelmo.exe"),
              "C:\\users\\u\\AppData\\Roaming\\Brindlecraft\\kelmo.ini");
    EXPECT_EQ(kelmo::Journal::DefaultPath(), "C:\\users\\u\\AppData\\Local\\kelmo\\journal.tsv");

    wchar_t name[257] = {};
    DWORD size = 257;
    ASSERT_NE(::GetUserNameW(name, &size), 0);
    EXPECT_EQ(kelmo::SettingsSection("kelmo.exe"), kelmo::win32::ToUtf8(name));
}

// The journal's folder is trusted by its owner and access list, wherever it lies
// (%LOCALAPPDATA% set to "C:\state", a moved profile): refused only when another user may
// write into it, and then in Windows' words.
struct JournalFolderRow {
    const char* name;
    bool inProfile;
    const wchar_t* accessList;  // set on the folder; nullptr keeps what it inherits
    bool trusted;
};

class Win32JournalFolder : public testing::TestWithParam<JournalFolderRow> {};

TEST_P(Win32JournalFolder, IsTrustedWhenNoOtherUserMayWriteIntoIt) {
    const JournalFolderRow& row = GetParam();
    const EnvironmentVariable english("LANG", "C.UTF-8");
    kelmo::InitTranslations(kelmo::DefaultLocaleDir());
    const WindowsFolder dir(row.inProfile);
    const std::string folder = dir / "kelmo";
    ASSERT_TRUE(kelmo::MakeFolders(folder, 0700));
    if (row.accessList != nullptr) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_NE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                      row.accessList, SDDL_REVISION_1, &descriptor, nullptr),
                  0);
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_NE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted), 0);
        std::wstring name = wide(folder);
        EXPECT_EQ(::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, dacl, nullptr),
                  ERROR_SUCCESS);
        ::LocalFree(descriptor);
    }
    const kelmo::Journal journal(folder + "\\journal.tsv");
    kelmo::JournalRecord record;
    record.path = dir / "x.avi";
    record.oldBytes = {'D', 'I', 'V', 'X'};
    record.newBytes = {'X', 'V', 'I', 'D'};
    record.size = 256;
    record.offset = 112;
    if (row.trusted) {
        journal.append("b1", kelmo::BatchKind::Patch, 1, {record});
        EXPECT_TRUE(journal.read().readable);
    } else {
        try {
            journal.append("b2", kelmo::BatchKind::Patch, 1, {record});
            ADD_FAILURE() << "the journal was written";
        } catch (const kelmo::Error& e) {
            EXPECT_NE(e.detail().find("Security tab"), std::string::npos) << e.detail();
            EXPECT_EQ(e.detail().find("0700"), std::string::npos) << e.detail();
        }
    }
    kelmo::InitTranslations(kelmo::DefaultLocaleDir());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Win32JournalFolder,
    testing::Values(JournalFolderRow{"InTheProfile", true, nullptr, true},
                    JournalFolderRow{"OutsideTheProfile", false, nullptr, true},
                    JournalFolderRow{"EveryoneMayWrite", false, L"D:(A;;FA;;;WD)", false}),
    [](const testing::TestParamInfo<JournalFolderRow>& info) { return info.param.name; });

// One instance per executable name: the named mutex's existence is the whole signal.
TEST(Win32SingleInstance, TheMutexNamedAfterTheExecutableIsHeldOnce) {
    const std::string name = "kelmo-test-" + std::to_string(::GetCurrentProcessId()) + ".exe";
    {
        const kelmo::SingleInstanceLock first(name);
        EXPECT_EQ(first.state(), kelmo::SingleInstanceLock::State::Acquired);
        const kelmo::SingleInstanceLock second(name);
        EXPECT_TRUE(second.isSecondInstance());
        const kelmo::SingleInstanceLock other("other-" + name);
        EXPECT_EQ(other.state(), kelmo::SingleInstanceLock::State::Acquired);
    }
    const kelmo::SingleInstanceLock again(name);
    EXPECT_EQ(again.state(), kelmo::SingleInstanceLock::State::Acquired);
}

// A lock taken through a folder is a lock file's, and a second holder is refused at once.
TEST(Win32Locks, AFolderIsLockedThroughAFileInIt) {
    const WindowsFolder dir;
    SystemFile first = SystemFile::open(dir.path(), open::kReadOnly | open::kFolder);
    SystemFile second = SystemFile::open(dir.path(), open::kReadOnly | open::kFolder);
    ASSERT_TRUE(first.lock(kelmo::FileLock::Exclusive));
    EXPECT_FALSE(second.lock(kelmo::FileLock::ExclusiveOrFail));
    EXPECT_EQ(errno, EWOULDBLOCK);
    first.close();
    EXPECT_TRUE(second.lock(kelmo::FileLock::ExclusiveOrFail));
}

}  // namespace
