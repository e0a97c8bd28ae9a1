#pragma once

#include <string>
#include <string_view>

namespace kelmo::cli {

// A path as kelmo-cli prints it. File names are untrusted: a newline in one would pass for
// the end of a report line, other control characters could move the terminal's cursor, and
// a stray byte shows as nothing readable. A path of printable UTF-8 is printed as it is;
// any other is quoted as GNU tools quote names for a shell, $'...', with C escapes for the
// control characters and \xHH for each byte that is no character, so that it reads
// unambiguously and can be pasted back into a shell. A plain path that starts with $' is
// quoted too, so that it never passes for a quoted one.
std::string QuotedPath(std::string_view path);

}  // namespace kelmo::cli
