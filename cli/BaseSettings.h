#pragma once

#include "patcher/PatchSettings.h"

namespace kelmo::cli {

// The settings a run starts from before its options are applied: the dialog's design values
// with `designDefaults`, otherwise what the current user has stored.
FixedPatchSettings BaseSettings(bool designDefaults);

}  // namespace kelmo::cli
