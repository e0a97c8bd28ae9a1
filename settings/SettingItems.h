#pragma once

#include <array>
#include <string_view>

#include "patcher/PatchSettings.h"

namespace kelmo::setting_items {

// The items of the settings dialog's combo boxes, by the control's name. The first item is
// the box's design value. The dialog and the command line tool both read them from here.
inline constexpr std::array<std::string_view, 2> kDescCode1 = {"XVID", "DIVX"};
inline constexpr std::array<std::string_view, 2> kUsedCode1 = {"XVID", "DX50"};
inline constexpr std::array<std::string_view, 2> kVideoSample = {"24", "16"};
inline constexpr std::array<std::string_view, 2> kDescCode2 = {"DIVX", "XVID"};
inline constexpr std::array<std::string_view, 2> kUsedCode2 = {"DX50", "XVID"};

// Both check boxes, ChangeVideoSample and ForceMSMP4, start clear.

// The dialog's design values: XVID/XVID, no bit count (24 offered), DIVX/DX50, no MS-MPEG4.
inline FixedPatchSettings DesignDefaults() {
    FixedPatchSettings s;
    s.descCode1 = kDescCode1[0];
    s.usedCode1 = kUsedCode1[0];
    s.changeVideoSample = false;
    s.videoSample = kVideoSample[0];
    s.descCode2 = kDescCode2[0];
    s.usedCode2 = kUsedCode2[0];
    s.forceMSMP4 = false;
    return s;
}

}  // namespace kelmo::setting_items
