#include "StoredSettings.h"

#include <array>
#include <cstdint>

#include "settings/IniFile.h"
#include "settings/SettingItems.h"

namespace kelmo {
namespace {

using Items = std::array<std::string_view, 2>;

// A combo box starts on its first item. Its stored index is applied only when it differs
// from that; an index that names no item clears the selection and with it the text, and a
// typed code stored beside the index then takes the empty box's place.
std::string restoredComboText(const StoredValueLookup& lookup, std::string_view name,
                              const Items& items) {
    std::string text(items[0]);
    const std::optional<std::string> stored = lookup(name);
    if (!stored) {
        return text;
    }
    const std::optional<std::int32_t> index = IniFile::parseInteger(*stored);
    if (!index || *index == 0) {
        return text;
    }
    if (*index > 0 && static_cast<std::size_t>(*index) < items.size()) {
        return std::string(items[static_cast<std::size_t>(*index)]);
    }
    const std::optional<std::string> typed = lookup(std::string(name) + "Text");
    return typed ? *typed : std::string();
}

bool restoredFlag(const StoredValueLookup& lookup, std::string_view name, bool current) {
    const std::optional<std::string> stored = lookup(name);
    if (!stored) {
        return current;
    }
    const std::optional<std::int32_t> value = IniFile::parseInteger(*stored);
    return value ? *value != 0 : current;
}

}  // namespace

FixedPatchSettings ApplyStoredPatchSettings(const StoredValueLookup& lookup) {
    namespace items = setting_items;
    FixedPatchSettings s = items::DesignDefaults();
    s.descCode1 = restoredComboText(lookup, "DescCode1", items::kDescCode1);
    s.usedCode1 = restoredComboText(lookup, "UsedCode1", items::kUsedCode1);
    s.changeVideoSample = restoredFlag(lookup, "ChangeVideoSample", s.changeVideoSample);
    s.videoSample = restoredComboText(lookup, "VideoSample", items::kVideoSample);
    s.descCode2 = restoredComboText(lookup, "DescCode2", items::kDescCode2);
    s.usedCode2 = restoredComboText(lookup, "UsedCode2", items::kUsedCode2);
    s.forceMSMP4 = restoredFlag(lookup, "ForceMSMP4", s.forceMSMP4);
    return s;
}

FixedPatchSettings LoadStoredPatchSettings(const std::string& iniPath, const std::string& section) {
    const IniFile ini(iniPath);
    return ApplyStoredPatchSettings(
        [&](std::string_view key) { return ini.readString(section, key); });
}

}  // namespace kelmo
