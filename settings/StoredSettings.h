#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "patcher/PatchSettings.h"

namespace kelmo {

// The raw text stored under a key of the user's section, nothing when the key is missing.
using StoredValueLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The patch settings as the settings dialog would hold them after loading its stored
// values over its design values: a combo box by the index of its item, a code typed into it
// by "<name>Text" when the index is -1, a check box as an integer flag. A key that is
// missing or not a number leaves the design value. For the command line tool, so that it
// patches as the window does.
FixedPatchSettings ApplyStoredPatchSettings(const StoredValueLookup& lookup);

// The same, read from the INI file at `iniPath`, in `section`. A missing or unreadable
// file gives the design values; nothing is created or written.
FixedPatchSettings LoadStoredPatchSettings(const std::string& iniPath, const std::string& section);

}  // namespace kelmo
