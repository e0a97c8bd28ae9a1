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
    std::string text;
    switch (setting) {
        case PatchSetting::XvidHandler:
            text = settings.xvidHandler();
            break;
        case PatchSetting::XvidCompression:
            text = settings.xvidCompression();
            break;
        case PatchSetting::XvidBitCount:
            text = settings.xvidBitCount();
            break;
        case PatchSetting::Mpeg4Handler:
            text = settings.mpeg4Handler();
            break;
        case PatchSetting::Mpeg4Compression:
            text = settings.mpeg4Compression();
            break;
        case PatchSetting::XvidAlso:
            text = settings.xvidAlso();
            break;
        case PatchSetting::Mpeg4Also:
            text = settings.mpeg4Also();
            break;
    }
    if (const std::string problem = SettingValueProblem(setting, text); !problem.empty()) {
        throw SettingError(settings.nameOf(setting), problem, path);
    }
    return text;
}

}  // namespace kelmo
