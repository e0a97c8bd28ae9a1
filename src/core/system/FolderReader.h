#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kelmo {

// One entry of a folder as FolderReader gives it.
struct FolderEntry {
    enum class Type {
        File,        // anything that is neither of the others: a regular file, a device, a pipe
        Folder,      // a folder to enter
        Link,        // POSIX: a symbolic link; Windows: a symbolic link or a junction (a reparse
                     // point that names another path). Never followed.
        Unknown,     // its type cannot be looked up; `problem` says why
        NameNotText  // its name cannot be written in UTF-8 (Windows: an unpaired surrogate),
                     // so no path of the program's can reach it; `name` is the nearest text
    };
    std::string name;
    Type type = Type::File;
    std::string problem;
};

// Reads the entries of one folder, in the order the file system keeps them, without "." and
// "..". POSIX reads through std::filesystem; Windows through FindFirstFileExW on the "\\?\"
// form of the path, which no length limit cuts short (FolderReaderPosix.cpp,
// FolderReaderWin32.cpp).
class FolderReader {
public:
    FolderReader();
    ~FolderReader();
    FolderReader(FolderReader&&) noexcept;
    FolderReader& operator=(FolderReader&&) noexcept;

    // Opens `folder`. With a `pattern` (Windows only: a name with the wildcards "*" and "?")
    // only the entries whose names match it are read. False, with the system's reason in
    // `problem` and errno set, when the folder cannot be read; a pattern that matches nothing is
    // not a failure: next() then ends at once.
    bool open(const std::string& folder, std::string_view pattern, std::string& problem);
    // The next entry. False at the end, or when reading failed (`problem` is then set).
    bool next(FolderEntry& entry, std::string& problem);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// True when `path` is a folder or a link to one; false for anything else or nothing.
bool IsFolderPath(const std::string& path);

// True when the last part of `path` holds a wildcard the program expands itself. Windows:
// "*" or "?", which the shell leaves to the program (and no file name may hold); POSIX:
// never, the shell has expanded them and what is left is a name.
bool HasWildcards(std::string_view path);

}  // namespace kelmo
