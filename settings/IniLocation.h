#pragma once

#include <string>
#include <string_view>

namespace kelmo {

// The folder under the per-user config folder that holds the program's INI file, and the
// file's name (the window program's executable is "kelmo"). The command line tool reads the
// same file.
inline constexpr std::string_view kSaveFolder = "Brindlecraft";
inline constexpr std::string_view kIniFileName = "kelmo.ini";

// The per-user config folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config when $HOME is an absolute path, else empty (nowhere safe to write: an
// empty $HOME must not turn into the root folder). No trailing slash; nothing is created.
std::string UserConfigFolder();

// `<config>/Brindlecraft/kelmo.ini`, or empty when the config folder is unknown.
std::string ProgramIniPath();

// `name` with its extension replaced by `extension` (which includes the dot). The extension
// is the part from the last dot after the last "/"; a name without one gets `extension`
// appended: "kelmo" -> "kelmo.ini", "kelmo.bin" -> "kelmo.ini".
std::string ReplaceExtension(std::string_view name, std::string_view extension);

}  // namespace kelmo
