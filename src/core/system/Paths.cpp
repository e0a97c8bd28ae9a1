/*
 * Splits, joins and completes paths by working on their text. FileName and FolderOf cut at the
 * last separator, and the root's length decides the result when there is none or when it belongs
 * to the root. IsPathSeparator, RootLength and IsAbsolutePath bring in the system's rules, so the
 * same code serves POSIX and Windows.
 */
#include "core/system/Paths.h"

#include <algorithm>

#include "core/AsciiText.h"

namespace kelmo {
namespace {

// The position of the last separator, or npos.
std::size_t lastSeparator(std::string_view path) {
    // `i` stays one past the position it tests, so the unsigned counter ends at 0 without
    // wrapping, and an empty path skips the loop.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

std::string_view extensionOf(std::string_view path);

}  // namespace

// The result is a view into `path` and lives no longer than that text. A trailing separator gives
// an empty name.
std::string_view FileName(std::string_view path) {
    const std::size_t separator = lastSeparator(path);
    if (separator == std::string_view::npos) {
        // "C:name" on Windows: the drive is a root without a separator.
        return path.substr(RootLength(path));
    }
    return path.substr(separator + 1);
}

std::string FolderOf(std::string_view path) {
    const std::size_t root = RootLength(path);
    const std::size_t separator = lastSeparator(path);
    if (separator == std::string_view::npos) {
        return root > 0 ? std::string(path.substr(0, root)) : std::string(".");
    }
    // The last separator is part of the root, which is kept whole: for "/b" it is at 0 with a root
    // of 1, giving "/"; for "/a/b" it is at 2, giving "/a" below.
    if (separator < root) {
        return std::string(path.substr(0, root));
    }
    return std::string(path.substr(0, separator));
}

bool HasAviExtension(std::string_view path) {
    return EqualsIgnoringAsciiCase(extensionOf(path), ".avi");
}

bool HasMp4Extension(std::string_view path) {
    constexpr std::string_view kMp4Extensions[] = {".mp4", ".m4v", ".mov", ".3gp"};
    const std::string_view extension = extensionOf(path);
    return std::any_of(
        std::begin(kMp4Extensions), std::end(kMp4Extensions),
        [&](std::string_view known) { return EqualsIgnoringAsciiCase(extension, known); });
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
    const std::size_t separator = lastSeparator(path);
    const std::size_t dot = path.rfind('.');
    std::string result(path);
    // In "/a.b/kelmo" the dot at 2 comes before the separator at 4, so nothing is cut.
    if (dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator)) {
        result.resize(dot);
    }
    return result + std::string(extension);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || !IsPathSeparator(path.back())) {
        path += PreferredSeparator();
    }
    return path + std::string(name);
}

std::string AbsolutePath(std::string_view path, std::string_view base) {
    // JoinPath would turn "a" into "/a" with an empty base, so the path stays relative instead.
    if (IsAbsolutePath(path) || base.empty()) {
        return std::string(path);
    }
    const std::size_t root = RootLength(path);
    // A root on a path that is not absolute occurs only on Windows. With base "D:\a", "\x" becomes
    // "D:\" and "x".
    if (root > 0 && IsPathSeparator(path[0])) {
        // "\x" (Windows): from the root of the base's drive or share.
        return std::string(base.substr(0, RootLength(base))) + std::string(path.substr(1));
    }
    if (root > 0) {
        // "C:x" (Windows): from that drive's current folder, which only the system knows.
        return DriveRelativeToFull(path);
    }
    return JoinPath(base, path);
}

std::string AbsoluteEnvironmentPath(const char* name) {
    std::string path = EnvironmentValue(name);
    if (!IsAbsolutePath(path)) {
        return {};
    }
    const std::size_t root = RootLength(path);
    // Stopping at the root's length keeps "/" or "C:\" intact, while "/opt//" becomes "/opt".
    while (path.size() > std::max<std::size_t>(root, 1) && IsPathSeparator(path.back())) {
        path.pop_back();
    }
    return path;
}

namespace {

// The extension of the file name, with its dot; empty without one.
std::string_view extensionOf(std::string_view path) {
    // Searching the name alone keeps a dot in a folder from counting.
    const std::string_view name = FileName(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

}  // namespace

}  // namespace kelmo
