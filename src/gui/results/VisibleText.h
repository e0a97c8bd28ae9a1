#pragma once

#include <QString>
#include <string>

namespace kelmo {

// A file name is whatever bytes the file system holds, and a message may hold line breaks:
// shown as they are, a name could hide in a list or break its row. These make every name
// visible and keep every row on one line.

// A path for the eye: UTF-8 as it is, each byte that is no character as "\xNN" and each
// control character (a line break in a name) escaped the same way, so that every name is
// visible and on one line.
QString VisiblePath(const std::string& path);
// The last part of the path, and the folder before it (empty for a bare name).
QString VisibleName(const std::string& path);
QString VisibleFolder(const std::string& path);

// `text` on one line, for a cell or a field of a copy: line breaks become spaces (a message
// may have them), other control characters escapes as in VisiblePath.
QString VisibleLine(const QString& text);

}  // namespace kelmo
