#include "core/settings/SettingsSchema.h"

#include <cstdint>

#include "core/IntegerText.h"
#include "core/settings/IniFile.h"
#include "core/settings/StoredComboBox.h"

namespace kelmo::settings_schema {
namespace {

// A combo box starts on its first item, which a missing index or one that is not a number
// leaves. An index that names no item clears the selection and with it the text, and a typed
// code stored beside the index then takes the empty box's place.
std::string restoredComboText(const StoredValueLookup& lookup, const ComboSetting& combo) {
    const std::optional<std::string> stored = lookup(combo.key);
    const std::optional<std::int32_t> index = stored ? ParseInteger(*stored) : std::nullopt;
    if (!index) {
        return std::string(combo.items[0]);
    }
    const int item = stored_combo_box::DecodeIndex(*index, combo.items.size());
    if (item >= 0) {
        return std::string(combo.items[static_cast<std::size_t>(item)]);
    }
    return stored_combo_box::DecodeTypedText(lookup(stored_combo_box::TypedTextKey(combo.key)))
        .value_or(std::string());
}

bool restoredFlag(const StoredValueLookup& lookup, const FlagSetting& flag) {
    const std::optional<std::string> stored = lookup(flag.key);
    if (!stored) {
        return flag.designValue;
    }
    const std::optional<std::int32_t> value = ParseInteger(*stored);
    return value ? *value != 0 : flag.designValue;
}

}  // namespace

FixedPatchSettings DesignDefaults() {
    FixedPatchSettings s;
    s.values.xvidHandler = kXvidHandler.items[0];
    s.values.xvidCompression = kXvidCompression.items[0];
    s.values.xvidSetsBitCount = kXvidSetsBitCount.designValue;
    s.values.xvidBitCount = kXvidBitCount.items[0];
    s.values.mpeg4Handler = kMpeg4Handler.items[0];
    s.values.mpeg4Compression = kMpeg4Compression.items[0];
    s.values.divx3ToMsMpeg4 = kDivx3ToMsMpeg4.designValue;
    return s;
}

FixedPatchSettings ApplyStoredPatchSettings(const StoredValueLookup& lookup) {
    FixedPatchSettings s;
    s.values.xvidHandler = restoredComboText(lookup, kXvidHandler);
    s.values.xvidCompression = restoredComboText(lookup, kXvidCompression);
    s.values.xvidSetsBitCount = restoredFlag(lookup, kXvidSetsBitCount);
    s.values.xvidBitCount = restoredComboText(lookup, kXvidBitCount);
    s.values.mpeg4Handler = restoredComboText(lookup, kMpeg4Handler);
    s.values.mpeg4Compression = restoredComboText(lookup, kMpeg4Compression);
    s.values.divx3ToMsMpeg4 = restoredFlag(lookup, kDivx3ToMsMpeg4);
    return s;
}

FixedPatchSettings LoadStoredPatchSettings(const std::string& iniPath, const std::string& section) {
    const IniFile ini(iniPath);
    return ApplyStoredPatchSettings(
        [&](std::string_view key) { return ini.readString(section, key); });
}

}  // namespace kelmo::settings_schema
