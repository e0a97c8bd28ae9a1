#pragma once

#include <string>
#include <string_view>

namespace kelmo::win32 {

// The program keeps every text in UTF-8; the wide (UTF-16) form exists only at the calls
// into Windows. Invalid UTF-8 (or UTF-16) becomes U+FFFD, as Windows itself converts.
std::wstring ToWide(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);

// `path` as the file calls of Windows take it: "/" made "\", completed as GetFullPathNameW
// completes it (the current drive and its folder, "." and ".."), and from MAX_PATH - 12
// characters on (CreateDirectoryW's limit, below CreateFileW's) with the "\\?\" prefix that
// lifts the limit: a program is long-path aware only on a system set up for it. With
// `prefixAlways` the prefix is added to a path of any length. A path that already has a
// "\\?\" or "\\.\" prefix is taken as it is.
std::wstring SystemPath(std::string_view utf8, bool prefixAlways = false);

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share": the form a user knows,
// for paths the system hands back.
std::wstring WithoutLongPrefix(std::wstring path);

// ToUtf8, but false (`utf8` untouched) for UTF-16 that no UTF-8 can hold: an unpaired
// surrogate, which Windows allows in a file name.
bool ToUtf8Exactly(std::wstring_view wide, std::string& utf8);

// The errno value for a Windows error code (GetLastError), so that the code above the
// system layer decides on one set of numbers: a missing file is ENOENT, a refused access
// EACCES, a sharing violation EBUSY, and so on; EIO for any other.
int ErrnoFor(unsigned long error);

// Sets errno from GetLastError() and returns it.
int SetErrnoFromLastError();

}  // namespace kelmo::win32
