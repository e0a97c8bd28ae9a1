// The Windows side of the system layer, run under wine: what a plain port of the POSIX code
// gets wrong without any compiler error. Every file lives under a folder with a name outside
// the ANSI code page, on drive C:, as a Windows user's would.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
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
    ~WindowsFolder() {
        std::error_code ec;
        const std::filesystem::path root(std::u8string(path_.begin(), path_.end()));
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        std::filesystem::remove_all(root, ec);
    }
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
    const char* reason;  // what the reason says, in English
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
    if (!device) {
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
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Win32Refusals,
    testing::Values(RefusalRow{"ReadOnlyAttribute", "ro.avi", true, false, "read-only"},
                    RefusalRow{"SharingViolation", "held.avi", false, true, "sharing violation"},
                    RefusalRow{"ReservedNul", "NUL.avi", false, false, "not a regular file"},
                    RefusalRow{"ReservedCon", "CON.avi", false, false, "not a regular file"}),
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

// The journal's folder is trusted inside the user's profile only: anywhere else another
// user may have made it.
TEST(Win32Locations, TheJournalIsKeptInsideTheProfileOnly) {
    const WindowsFolder inProfile(true);
    const kelmo::Journal trusted(inProfile / "kelmo\\journal.tsv");
    trusted.append("b1", kelmo::BatchKind::Patch, 1, {});
    kelmo::JournalRecord record;
    record.path = inProfile / "x.avi";
    record.oldBytes = {'D', 'I', 'V', 'X'};
    record.newBytes = {'X', 'V', 'I', 'D'};
    record.size = 256;
    record.offset = 112;
    trusted.append("b1", kelmo::BatchKind::Patch, 1, {record});
    EXPECT_TRUE(trusted.read().readable);

    const WindowsFolder outside;
    const kelmo::Journal untrusted(outside / "kelmo\\journal.tsv");
    EXPECT_THROW(untrusted.append("b2", kelmo::BatchKind::Patch, 1, {record}), kelmo::Error);
}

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
