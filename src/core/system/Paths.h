#pragma once

#include <string>
#include <string_view>

namespace kelmo {

// Path helpers on byte strings as the system hands them over. A path's file name is the
// part after its last "/"; its extension is the part of the file name from the last ".".

// "/opt/x/kelmo.bin" -> "kelmo.bin", "kelmo" -> "kelmo".
std::string_view FileName(std::string_view path);

// The folder part: "/a/b" -> "/a", "/b" -> "/", "b" -> ".".
std::string FolderOf(std::string_view path);

// True when the extension is ".avi" in any letter case. A file named just ".avi" has it.
bool HasAviExtension(std::string_view path);

// `path` with the extension of its file name replaced by `extension` (which includes the
// dot); a file name without one gets `extension` appended. A dot in a folder name does not
// count: "kelmo" -> "kelmo.ini", "/a.b/kelmo.bin" -> "/a.b/kelmo.ini".
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// `folder` + "/" + `name`, without doubling a trailing slash.
std::string JoinPath(std::string_view folder, std::string_view name);

// The current folder; empty when the system cannot say.
std::string CurrentFolder();

// `path` made absolute against `base` (a relative path is joined to it), without resolving
// links: the name the user gave.
std::string AbsolutePath(std::string_view path, std::string_view base);

// The full path of the running executable as the system reports it; empty when unknown.
std::string ExecutablePath();

// $NAME when it is set to an absolute path, trailing slashes removed ("/" stays); empty
// when unset, empty or relative (the XDG rules say to ignore a relative one).
std::string AbsoluteEnvironmentPath(const char* name);

}  // namespace kelmo
