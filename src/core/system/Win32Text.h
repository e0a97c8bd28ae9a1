#pragma once

#include <string>
#include <string_view>

namespace kelmo::win32 {

// The program keeps every text in UTF-8; the wide (UTF-16) form exists only at the calls
// into Windows. Invalid UTF-8 (or UTF-16) becomes U+FFFD, as Windows itself converts.
std::wstring ToWide(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);

// The errno value for a Windows error code (GetLastError), so that the code above the
// system layer decides on one set of numbers: a missing file is ENOENT, a refused access
// EACCES, a sharing violation EBUSY, and so on; EIO for any other.
int ErrnoFor(unsigned long error);

// Sets errno from GetLastError() and returns it.
int SetErrnoFromLastError();

}  // namespace kelmo::win32
