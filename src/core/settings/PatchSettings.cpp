/*
 * Links the patcher's settings to the rules for their texts. CheckedSetting fetches one text
 * through its getter, has SettingValueProblem pick the rule for it and returns it or throws a
 * SettingError that names the setting. A snapshot copies values and names up front, so later
 * checks no longer touch the source. Several tables here are indexed by PatchSetting and must keep
 * its order.
 */
#include "core/settings/PatchSettings.h"

#include "core/i18n/Translation.h"
#include "core/settings/CodeRules.h"
#include "core/settings/SettingsSchema.h"

namespace kelmo {

std::string PatchSettings::nameOf(PatchSetting setting) const {
    return settings_schema::SettingName(setting);
}

std::string FixedPatchSettings::nameOf(PatchSetting setting) const {
    return settings_schema::SettingName(setting, storedIn);
}

SettingsSnapshot::SettingsSnapshot(const PatchSettings& settings) {
    // Filled by position, so the getters must stand in the order in which PatchValues declares its
    // fields.
    values = {settings.xvidHandler(),    settings.xvidCompression(), settings.xvidSetsBitCount(),
              settings.xvidBitCount(),   settings.mpeg4Handler(),    settings.mpeg4Compression(),
              settings.divx3ToMsMpeg4(), settings.xvidAlso(),        settings.mpeg4Also(),
              settings.mp4AppleLabels()};
    for (std::size_t i = 0; i < kSettings; ++i) {
        names_[i] = settings.nameOf(static_cast<PatchSetting>(i));
    }
}

std::string SettingsSnapshot::nameOf(PatchSetting setting) const {
    return names_[static_cast<std::size_t>(setting)];
}

// The two list settings may be empty, as an empty list has no problem; the four single codes may
// not. With no default case, compilers can warn when a new PatchSetting is not handled.
std::string SettingValueProblem(PatchSetting setting, const std::string& text) {
    switch (setting) {
        case PatchSetting::XvidBitCount:
            return BitCountProblem(text);
        case PatchSetting::XvidAlso:
        case PatchSetting::Mpeg4Also:
            return ParseCodeList(text).problem;
        case PatchSetting::XvidHandler:
        case PatchSetting::XvidCompression:
        case PatchSetting::Mpeg4Handler:
        case PatchSetting::Mpeg4Compression:
            break;
    }
    return StoredCodeProblem(text);
}

std::string InvalidSettingMessage(const std::string& name, const std::string& problem) {
    return FormatText(Tr("The setting %s is not valid: %s"), {name, problem});
}

SettingError::SettingError(const std::string& name, const std::string& problem,
                           const std::string& path)
    : Error(InvalidSettingMessage(name, problem), path) {
    appendDetail(Tr("The file has not been changed."));
}

std::string CheckedSetting(const PatchSettings& settings, PatchSetting setting,
                           const std::string& path) {
    // The getter of each setting, in the order of PatchSetting.
    static constexpr std::string (PatchSettings::*kGetters[])() const = {
        &PatchSettings::xvidHandler,      &PatchSettings::xvidCompression,
        &PatchSettings::xvidBitCount,     &PatchSettings::mpeg4Handler,
        &PatchSettings::mpeg4Compression, &PatchSettings::xvidAlso,
        &PatchSettings::mpeg4Also,
    };
    // The getter is called once and its result both checked and returned, so live settings cannot
    // change in between. XvidBitCount is 2 and picks the third entry.
    const std::string text = (settings.*kGetters[static_cast<std::size_t>(setting)])();
    if (const std::string problem = SettingValueProblem(setting, text); !problem.empty()) {
        throw SettingError(settings.nameOf(setting), problem, path);
    }
    return text;
}

}  // namespace kelmo
