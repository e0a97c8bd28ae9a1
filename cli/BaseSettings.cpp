#include "cli/BaseSettings.h"

#include "settings/SettingItems.h"

namespace kelmo::cli {

FixedPatchSettings BaseSettings(bool /*designDefaults*/) {
    // Nothing is stored yet: the settings dialog that stores them does not exist. Both
    // cases start from the design values.
    return setting_items::DesignDefaults();
}

}  // namespace kelmo::cli
