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

}  // namespace

std::string_view KeyOf(PatchSetting setting) {
    switch (setting) {
        case PatchSetting::XvidHandler:
            return kXvidHandler.key;
        case PatchSetting::XvidCompression:
            return kXvidCompression.key;
        case PatchSetting::XvidBitCount:
            return kXvidBitCount.key;
        case PatchSetting::Mpeg4Handler:
            return kMpeg4Handler.key;
        case PatchSetting::Mpeg4Compression:
            return kMpeg4Compression.key;
        case PatchSetting::XvidAlso:
            return kXvidAlso.key;
        case PatchSetting::Mpeg4Also:
            break;
    }
    return kMpeg4Also.key;
}

std::string SettingName(PatchSetting setting, const std::string& storedIn) {
    // The group boxes' and the code labels' captions are the dialog's own English words in
    // every language; the other fields' words are translated as the dialog shows them.
    const bool xvid = setting == PatchSetting::XvidHandler ||
                      setting == PatchSetting::XvidCompression ||
                      setting == PatchSetting::XvidBitCount || setting == PatchSetting::XvidAlso;
    std::string field;
    switch (setting) {
        case PatchSetting::XvidHandler:
        case PatchSetting::Mpeg4Handler:
            field = "Description Code";
            break;
        case PatchSetting::XvidCompression:
        case PatchSetting::Mpeg4Compression:
            field = "Used Code";
            break;
        case PatchSetting::XvidBitCount:
            field = Tr("video sample size");
            break;
        case PatchSetting::XvidAlso:
        case PatchSetting::Mpeg4Also:
            field = Tr("Further Codes");
            break;
    }
    const std::string key = storedIn.empty()
                                ? std::string(KeyOf(setting))
                                // TRANSLATORS: a key of a settings file, and the file.
                                : FormatText(Tr("%s in %s"), {KeyOf(setting), storedIn});
    // TRANSLATORS: a setting by its field, its group in the settings dialog and its key in
    // the settings file: "Used Code" of XviD (UsedCode1).
    return FormatText(Tr("\"%s\" of %s (%s)"), {field, xvid ? "XviD" : "DivX/Other MPEG4", key});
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
