#include <windows.h>

#include <cerrno>
#include <memory>
#include <string>

#include "core/system/FolderReader.h"
#include "core/system/Paths.h"
#include "core/system/SystemFile.h"
#include "core/system/Win32Text.h"

// Folders through FindFirstFileExW rather than the C runtime's _wopendir, which mingw-w64
// copies into a MAX_PATH buffer unchecked: a deeper folder was read as some other one. The
// "\\?\" form of the path takes any length; the entry's attributes and reparse tag come with
// its name, so no entry is opened to learn its type.
namespace kelmo {
namespace {

std::string lastErrorText() {
    return SystemErrorText(win32::SetErrnoFromLastError());
}

bool isDotOrDotDot(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == L'\0') ||
           (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

// A symbolic link or a junction names another path: followed, a link to a folder above
// would walk that folder again and again. Other reparse points (OneDrive's files kept in the
// cloud, deduplicated files) are the files themselves and are read as such. Windows gives
// every reparse point its tag; wine shows the build machine's links to folders as reparse
// points with none (0), and those are links too.
bool isLink(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (data.dwReserved0 == 0 || IsReparseTagNameSurrogate(data.dwReserved0));
}

}  // namespace

struct FolderReader::State {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data{};
    bool pending = false;  // `data` holds an entry not given yet
    bool ended = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (find != INVALID_HANDLE_VALUE) {
            ::FindClose(find);
        }
    }
};

FolderReader::FolderReader() = default;
FolderReader::~FolderReader() = default;
FolderReader::FolderReader(FolderReader&&) noexcept = default;
FolderReader& FolderReader::operator=(FolderReader&&) noexcept = default;

bool FolderReader::open(const std::string& folder, std::string_view pattern, std::string& problem) {
    const std::wstring base = win32::SystemPath(folder, true);
    // A file given as a folder: FindFirstFileExW would list the file itself under "x\*".
    const DWORD attributes = ::GetFileAttributesW(base.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        problem = lastErrorText();
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        problem = SystemErrorText(ENOTDIR);
        return false;
    }
    std::wstring query = base;
    if (!query.ends_with(L'\\')) {
        query += L'\\';
    }
    query += pattern.empty() ? std::wstring(L"*") : win32::ToWide(pattern);
    auto state = std::make_unique<State>();
    // FindExInfoBasic: the short 8.3 names are not looked up.
    state->find = ::FindFirstFileExW(query.c_str(), FindExInfoBasic, &state->data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (state->find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
            errno = win32::ErrnoFor(error);
            problem = SystemErrorText(errno);
            return false;
        }
        state->ended = true;  // nothing matches the pattern
    } else {
        state->pending = true;
    }
    state_ = std::move(state);
    return true;
}

bool FolderReader::next(FolderEntry& entry, std::string& problem) {
    while (state_ && !state_->ended) {
        if (!state_->pending) {
            if (::FindNextFileW(state_->find, &state_->data) == 0) {
                const DWORD error = ::GetLastError();
                state_.reset();
                if (error != ERROR_NO_MORE_FILES) {
                    errno = win32::ErrnoFor(error);
                    problem = SystemErrorText(errno);
                }
                return false;
            }
        }
        state_->pending = false;
        const WIN32_FIND_DATAW& data = state_->data;
        if (isDotOrDotDot(data.cFileName)) {
            continue;
        }
        entry.problem.clear();
        if (!win32::ToUtf8Exactly(data.cFileName, entry.name)) {
            entry.name = win32::ToUtf8(data.cFileName);
            entry.type = FolderEntry::Type::NameNotText;
        } else if (isLink(data)) {
            entry.type = FolderEntry::Type::Link;
        } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            entry.type = FolderEntry::Type::Folder;
        } else {
            entry.type = FolderEntry::Type::File;
        }
        return true;
    }
    return false;
}

bool IsFolderPath(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(win32::SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool HasWildcards(std::string_view path) {
    const std::string_view name = FileName(path);
    return name.find_first_of("*?") != std::string_view::npos;
}

}  // namespace kelmo
