#include "core/settings/SettingsSchema.h"

#include <cstdint>

#include "core/IntegerText.h"
#include "core/i18n/Translation.h"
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

std::string restoredText(const StoredValueLookup& lookup, const TextSetting& setting) {
    return lookup(setting.key).value_or(std::string());
}

// Where a checked setting is in the dialog and in the file. The group boxes' and the code
// labels' captions are the dialog's own English words in every language; the other fields'
// captions are translated, as the dialog shows them.
struct SettingPlace {
    std::string_view key;
    const char* group;
    const char* field;
    bool translated;
};

const SettingPlace& placeOf(PatchSetting setting) {
    static constexpr const char* kXvid = "XviD";
    static constexpr const char* kMpeg4 = "DivX/Other MPEG4";
    // In the order of PatchSetting.
    static constexpr SettingPlace kPlaces[] = {
        {kXvidHandler.key, kXvid, "Description Code", false},
        {kXvidCompression.key, kXvid, "Used Code", false},
        {kXvidBitCount.key, kXvid, N_("video sample size"), true},
        {kMpeg4Handler.key, kMpeg4, "Description Code", false},
        {kMpeg4Compression.key, kMpeg4, "Used Code", false},
        {kXvidAlso.key, kXvid, N_("Further Codes"), true},
        {kMpeg4Also.key, kMpeg4, N_("Further Codes"), true},
    };
    return kPlaces[static_cast<std::size_t>(setting)];
}

}  // namespace

std::string_view KeyOf(PatchSetting setting) {
    return placeOf(setting).key;
}

std::string SettingName(PatchSetting setting, const std::string& storedIn) {
    const SettingPlace& place = placeOf(setting);
    const std::string field = place.translated ? Tr(place.field) : place.field;
    const std::string key = storedIn.empty() ? std::string(place.key)
                                             // TRANSLATORS: a key of a settings file, and the file.
                                             : FormatText(Tr("%s in %s"), {place.key, storedIn});
    // TRANSLATORS: a setting by its field, its group in the settings dialog and its key in
    // the settings file: "Used Code" of XviD (UsedCode1).
    return FormatText(Tr("\"%s\" of %s (%s)"), {field, place.group, key});
}

FixedPatchSettings DesignDefaults() {
    FixedPatchSettings s;
    s.values.xvidHandler = kXvidHandler.items[0];
    s.values.xvidCompression = kXvidCompression.items[0];
    s.values.xvidSetsBitCount = kXvidSetsBitCount.designValue;
    s.values.xvidBitCount = kXvidBitCount.items[0];
    s.values.mpeg4Handler = kMpeg4Handler.items[0];
    s.values.mpeg4Compression = kMpeg4Compression.items[0];
    s.values.divx3ToMsMpeg4 = kDivx3ToMsMpeg4.designValue;
    s.values.mp4AppleLabels = kMp4AppleLabels.designValue;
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
    s.values.xvidAlso = restoredText(lookup, kXvidAlso);
    s.values.mpeg4Also = restoredText(lookup, kMpeg4Also);
    s.values.mp4AppleLabels = restoredFlag(lookup, kMp4AppleLabels);
    return s;
}

FixedPatchSettings LoadStoredPatchSettings(const std::string& iniPath, const std::string& section) {
    const IniFile ini(iniPath);
    FixedPatchSettings s = ApplyStoredPatchSettings(
        [&](std::string_view key) { return ini.readString(section, key); });
    s.storedIn = iniPath;
    return s;
}

}  // namespace kelmo::settings_schema
