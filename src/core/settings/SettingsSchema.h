#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/PatchSettings.h"

namespace kelmo::settings_schema {

// The patch settings as the settings file stores them. Every key is the objectName of the
// settings dialog's control that holds the setting, so these names are part of the file
// format and never change.
//
// A combo box is stored as StoredComboBox.h says: the index of its item, or -1 and the code
// the user typed. A check box is stored as an integer flag, any value but 0 meaning ticked.
struct ComboSetting {
    std::string_view key;
    // The first item is the box's design value.
    std::array<std::string_view, 2> items;
};
struct FlagSetting {
    std::string_view key;
    bool designValue;
};
// A line edit is stored as its text; a missing key is the empty text.
struct TextSetting {
    std::string_view key;
};

inline constexpr ComboSetting kXvidHandler{"DescCode1", {"XVID", "DIVX"}};
inline constexpr ComboSetting kXvidCompression{"UsedCode1", {"XVID", "DX50"}};
inline constexpr FlagSetting kXvidSetsBitCount{"ChangeVideoSample", false};
inline constexpr ComboSetting kXvidBitCount{"VideoSample", {"24", "16"}};
inline constexpr ComboSetting kMpeg4Handler{"DescCode2", {"DIVX", "XVID"}};
inline constexpr ComboSetting kMpeg4Compression{"UsedCode2", {"DX50", "XVID"}};
inline constexpr FlagSetting kDivx3ToMsMpeg4{"ForceMSMP4", false};
// The further codes of a family, separated by spaces. Numbered as the families' other keys
// are: 1 XviD, 2 DivX/other MPEG-4.
inline constexpr TextSetting kXvidAlso{"AlsoCode1"};
inline constexpr TextSetting kMpeg4Also{"AlsoCode2"};
// MP4 and MOV files: the labels Apple's players take.
inline constexpr FlagSetting kMp4AppleLabels{"Mp4AppleLabels", true};

// The settings file's key of a checked setting.
std::string_view KeyOf(PatchSetting setting);

// The name a message gives a setting: the dialog's field and group, and its key in the
// settings file, in `storedIn` when it names one ("Used Code" of XviD (UsedCode1 in FILE)).
std::string SettingName(PatchSetting setting, const std::string& storedIn = {});

// The dialog's design values: XVID/XVID, no bit count (24 offered), DIVX/DX50, no MS-MPEG4,
// no further codes.
FixedPatchSettings DesignDefaults();

// The raw text stored under a key of the user's section, nothing when the key is missing.
using StoredValueLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The patch settings as the settings dialog holds them after loading its stored values over
// its design values: a combo box by the index of its item, a code typed into it by its
// typed-text key when the index names no item, a check box as an integer flag, a list of
// further codes as its text. A key that is missing or not a number leaves the design value.
// Values are taken as stored, valid or not: the patcher refuses to write one that is not.
FixedPatchSettings ApplyStoredPatchSettings(const StoredValueLookup& lookup);

// The same, read from the settings file at `iniPath`, in `section`, which the settings name
// in their messages (FixedPatchSettings::storedIn). A missing or unreadable file gives the
// design values; nothing is created or written.
FixedPatchSettings LoadStoredPatchSettings(const std::string& iniPath, const std::string& section);

}  // namespace kelmo::settings_schema
