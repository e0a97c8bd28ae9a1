#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kelmo {

// File names cross between Qt's texts and the core's byte strings here, and only here. On a
// POSIX system a name is whatever bytes the file system holds, not always UTF-8: QFile's
// encodeName and decodeName carry such names through a QString unharmed. On Windows the core
// takes UTF-8 with "\" between the parts and speaks UTF-16 to the system; Qt's "/" are turned
// round, and the ANSI code page, which cannot name every file, is never used.

// The core's form of `path`.
std::string PathBytes(const QString& path);

// `path`, in the core's form, as Qt's text.
QString PathText(std::string_view path);

}  // namespace kelmo
