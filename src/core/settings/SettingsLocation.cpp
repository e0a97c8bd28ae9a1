/*
 * Works out where a program's settings are kept: an .ini file named after the program, in the
 * user's configuration folder or a subfolder of it.
 */
#include "core/settings/SettingsLocation.h"

#include "core/settings/UserAccount.h"
#include "core/system/Environment.h"
#include "core/system/Paths.h"
#include "core/system/SystemFile.h"

namespace kelmo {

std::string UserConfigFolder() {
    return UserSettingsRoot();
}

std::string SettingsFileName(std::string_view program) {
    return ReplaceExtension(FileName(program), ".ini");
}

// Empty when there is no configuration folder; IniFile refuses to write to an empty path.
std::string SettingsFilePath(std::string_view program, std::string_view saveFolder) {
    const std::string config = UserConfigFolder();
    if (config.empty()) {
        return {};
    }
    const std::string folder = saveFolder.empty() ? config : JoinPath(config, saveFolder);
    return JoinPath(folder, SettingsFileName(program));
}

std::string SettingsSection(std::string_view program) {
    std::string section = LogonUserName();
    return section.empty() ? std::string(FileName(program)) : section;
}

bool MakeSettingsFolder(const std::string& settingsFilePath) {
    // Mode 0700 gives access to the owner only.
    return MakeFolders(FolderOf(settingsFilePath), 0700);
}

}  // namespace kelmo
