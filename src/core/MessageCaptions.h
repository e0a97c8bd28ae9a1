#pragma once

#include <string_view>

namespace kelmo::captions {

// The captions of the program's message kinds: the titles of the window's boxes, and the
// prefixes of the command line tool's problem lines.
inline constexpr std::string_view kWarning = "警告";
inline constexpr std::string_view kError = "エラー";
inline constexpr std::string_view kInformation = "情報";
// The program's own title: the caption of the plain box and of the application's error box.
// Fixed, not Qt's application display name, which Qt would also append to every window title.
inline constexpr std::string_view kProgramTitle = "KELMO";

}  // namespace kelmo::captions
