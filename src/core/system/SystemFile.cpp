#include "core/system/SystemFile.h"

#include <cerrno>
#include <utility>

#include "core/Errors.h"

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

bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
    return ReplaceFileAtomically(
        path, [content](const SystemFile& temp) { temp.writeAll(content.data(), content.size()); });
}

}  // namespace kelmo
