#include "cli/BaseSettings.h"

#include "app/BIOS.h"
#include "settings/IniLocation.h"
#include "settings/SettingItems.h"
#include "settings/StoredSettings.h"

namespace kelmo::cli {

FixedPatchSettings BaseSettings(bool designDefaults) {
    if (designDefaults) {
        return setting_items::DesignDefaults();
    }
    // The window program keeps its settings in the logon user's section, or, for a user
    // without a name, in the section named after its executable.
    std::string section = GetLogonUserName();
    if (section.empty()) {
        section = "kelmo";
    }
    return LoadStoredPatchSettings(ProgramIniPath(), section);
}

}  // namespace kelmo::cli
