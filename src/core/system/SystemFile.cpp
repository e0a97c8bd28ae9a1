/*
 * Holds the system-independent half of the file wrapper: ownership of the handle, the throwing
 * open, and the making of temporary files. Moves hand the handle over and leave the source closed,
 * so one object closes it. Opening goes through tryOpen, whose errno becomes the exception or
 * decides on another temporary name.
 */
#include "core/system/SystemFile.h"

#include <cerrno>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/system/Environment.h"
#include "core/system/Paths.h"

// What SystemFile does the same on every system; the calls into the system are in
// SystemFilePosix.cpp and SystemFileWin32.cpp.
namespace kelmo {

SystemFile::~SystemFile() {
    closeQuietly();
}

SystemFile::SystemFile(SystemFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)),
      folderLock_(std::exchange(other.folderLock_, kClosed)),
      append_(other.append_),
      path_(std::move(other.path_)) {}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
    // Without this test a self-move would close the very file it is meant to keep.
    if (this != &other) {
        closeQuietly();
        handle_ = std::exchange(other.handle_, kClosed);
        folderLock_ = std::exchange(other.folderLock_, kClosed);
        append_ = other.append_;
        path_ = std::move(other.path_);
    }
    return *this;
}

SystemFile SystemFile::open(const std::string& path, unsigned flags, std::uint32_t permissions) {
    SystemFile file = tryOpen(path, flags, permissions);
    if (!file.isOpen()) {
        throw FileError::fromErrno(errno, path);
    }
    return file;
}

SystemFile CreateTemporaryBeside(const std::string& target, std::string& tempPath,
                                 std::uint32_t permissions) {
    const std::string dir = FolderOf(target);
    // Appended piece by piece: "." + std::string makes GCC 12 warn falsely (-Wrestrict).
    std::string prefix = ".";
    // For "b.ini" and process 42 the names run from ".b.ini.42.0.tmp" to ".b.ini.42.99.tmp".
    prefix.append(FileName(target)).append(".").append(std::to_string(ProcessId())).append(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = JoinPath(dir, prefix + std::to_string(attempt) + ".tmp");
        SystemFile temp = SystemFile::tryOpen(
            tempPath, file_open::kWriteOnly | file_open::kCreate | file_open::kExclusive,
            permissions);
        // Only a taken name is worth another try; any other error would recur, so the closed file
        // goes back with errno intact.
        if (temp.isOpen() || errno != EEXIST) {
            return temp;
        }
    }
    errno = EEXIST;
    return {};
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
    // The lambda holds a view, not a copy: `content` must stay alive until the call returns.
    return ReplaceFileAtomically(
        path, [content](const SystemFile& temp) { temp.writeAll(content.data(), content.size()); });
}

}  // namespace kelmo
