#pragma once

#include <string>
#include <string_view>

namespace kelmo {

// Where the program keeps a user's settings: `<config>/Brindlecraft/<program>.ini`, in the
// section named after the logon user. The window program names the file after its own
// executable, so a renamed copy keeps settings of its own; kelmo-cli reads the window
// program's file ("kelmo") unless told otherwise.
inline constexpr std::string_view kSaveFolder = "Brindlecraft";
inline constexpr std::string_view kProgramName = "kelmo";

// The per-user config folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config when $HOME is an absolute path, else empty (nowhere safe to write: an
// empty $HOME must not turn into the root folder). No trailing slash; nothing is created.
std::string UserConfigFolder();

// The settings file's name: the program's file name with ".ini". `program` may be an
// executable's path.
std::string SettingsFileName(std::string_view program);

// `<config>/<saveFolder>/<SettingsFileName(program)>`, or empty when the config folder
// is unknown. `program` may be an executable's path; only its file name counts.
std::string SettingsFilePath(std::string_view program, std::string_view saveFolder = kSaveFolder);

// The section of the current user: the logon user's name, or for a user without a name the
// program's file name.
std::string SettingsSection(std::string_view program);

// Creates the folder of a settings file and every missing folder above it (a fresh account
// has no ~/.config yet), new ones private to the user (0700). True when it exists after.
bool MakeSettingsFolder(const std::string& settingsFilePath);

}  // namespace kelmo
