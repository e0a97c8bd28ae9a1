/*
 * Builds the INI path from environment variables by string work alone, without touching the disk.
 * An empty string means no usable folder, and the path functions hand it on instead of appending
 * to it.
 */
#include "IniLocation.h"

#include <cstdlib>

namespace kelmo {
namespace {

std::string absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};  // unset, empty, or relative (which the XDG rules say to ignore)
    }
    std::string path(value);
    // Stops at one character so that "/" survives, while "/home/u//" becomes "/home/u".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::string UserConfigFolder() {
    std::string folder = absoluteEnv("XDG_CONFIG_HOME");
    if (!folder.empty()) {
        return folder;
    }
    const std::string home = absoluteEnv("HOME");
    if (home.empty()) {
        return {};
    }
    // A home of "/" is dropped first, giving "/.config" rather than "//.config".
    return (home == "/" ? std::string() : home) + "/.config";
}

std::string ProgramIniPath() {
    const std::string config = UserConfigFolder();
    if (config.empty()) {
        return {};
    }
    return config + (config == "/" ? "" : "/") + std::string(kSaveFolder) + "/" +
           std::string(kIniFileName);
}

std::string ReplaceExtension(std::string_view name, std::string_view extension) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    std::string result(name);
    // A dot before the last slash belongs to a folder: "/a.b/kelmo" becomes "/a.b/kelmo.ini".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        result.resize(dot);
    }
    return result + std::string(extension);
}

}  // namespace kelmo
