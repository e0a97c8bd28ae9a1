#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelmo {

// Path helpers on UTF-8 strings. A path's file name is the part after its last separator
// ("/"; on Windows "\\" too); its extension is the part of the file name from the last ".".
// The separators and what makes a path absolute are the system's (PathsPosix.cpp,
// PathsWin32.cpp); the rest is the same everywhere.

// True for a character that separates folders in a path: "/", and on Windows "\\" too.
bool IsPathSeparator(char c);

// The separator the system writes between a folder and a name.
char PreferredSeparator();

// The length of the root a path starts with, 0 for a relative path: "/" (POSIX); "C:\\",
// "C:", "\\\\server\\share\\" or a leading separator (Windows).
std::size_t RootLength(std::string_view path);

// True when `path` does not depend on the current folder: it starts with "/" (POSIX), with
// a drive and a separator, or is a UNC path (Windows).
bool IsAbsolutePath(std::string_view path);

// "/opt/x/kelmo.bin" -> "kelmo.bin", "kelmo" -> "kelmo".
std::string_view FileName(std::string_view path);

// The folder part: "/a/b" -> "/a", "/b" -> "/", "b" -> "."; on Windows "C:\\a" -> "C:\\".
std::string FolderOf(std::string_view path);

// True when the extension is ".avi" in any letter case. A file named just ".avi" has it.
bool HasAviExtension(std::string_view path);
// True when the extension is that of an ISO base media or QuickTime file KELMO relabels:
// ".mp4", ".m4v", ".mov" or ".3gp", in any letter case.
bool HasMp4Extension(std::string_view path);

// `path` with the extension of its file name replaced by `extension` (which includes the
// dot); a file name without one gets `extension` appended. A dot in a folder name does not
// count: "kelmo" -> "kelmo.ini", "/a.b/kelmo.bin" -> "/a.b/kelmo.ini".
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// `folder` + the preferred separator + `name`, without doubling a trailing separator.
std::string JoinPath(std::string_view folder, std::string_view name);

// The current folder; empty when the system cannot say.
std::string CurrentFolder();

// `path` made absolute against `base` (a relative path is joined to it; on Windows "\\x" is
// taken from the root of `base` and "C:x" from the current folder of drive C:, as
// DriveRelativeToFull), without resolving links: the name the user gave.
std::string AbsolutePath(std::string_view path, std::string_view base);

// Windows: "C:x" made full from the current folder this process has for drive C: (Windows
// keeps one for each drive; "C:\x" when it has none), as GetFullPathNameW does. POSIX has no
// such paths: `path` as it is.
std::string DriveRelativeToFull(std::string_view path);

// The full path of the running executable as the system reports it; empty when unknown.
std::string ExecutablePath();

// The value of the environment variable `name` (UTF-8); empty when it is unset.
std::string EnvironmentValue(const char* name);

// $NAME when it is set to an absolute path, trailing separators removed (a root stays);
// empty when unset, empty or relative (the XDG rules say to ignore a relative one).
std::string AbsoluteEnvironmentPath(const char* name);

// True when `path` is `folder` or lies inside it, `folder` as the system resolves it
// (links followed; on Windows letters compared without case).
bool IsInsideFolder(const std::string& path, const std::string& folder);

}  // namespace kelmo
