#pragma once

#include "core/i18n/TranslatableText.h"

namespace kelmo::captions {

// The captions of the program's message kinds: the titles of the window's boxes, and the
// prefixes of the command line tool's problem lines. Each reads as its translation.
inline constexpr TranslatableText kWarning{N_("Warning")};
inline constexpr TranslatableText kError{N_("Error")};
inline constexpr TranslatableText kInformation{N_("Information")};
// The program's own title: the caption of the plain box and of the application's error box.
// Fixed, not Qt's application display name, which Qt would also append to every window title.
inline constexpr std::string_view kProgramTitle = "KELMO";

}  // namespace kelmo::captions
