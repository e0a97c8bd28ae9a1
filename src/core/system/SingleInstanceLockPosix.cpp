#include "core/system/SingleInstanceLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core/system/Paths.h"
#include "core/system/SystemFile.h"

namespace kelmo {
namespace {

// A folder that only this user can enter: a real directory (not a symlink), owned by us.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string SingleInstanceLock::runtimeFolder() {
    // The runtime folder the session names is held to the same rule as our own: one that is
    // shared (a 1777 folder, as some set-ups give) would let another user hold our lock name
    // and listen in our place. Then the private folder under the temporary folder is used.
    const std::string runtimeDir = AbsoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (!runtimeDir.empty() && isPrivateFolder(runtimeDir)) {
        return runtimeDir;
    }
    std::string tmpDir = AbsoluteEnvironmentPath("TMPDIR");
    const std::string folder =
        JoinPath(tmpDir.empty() ? "/tmp" : tmpDir, "kelmo-" + std::to_string(::getuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // A folder left by someone else (or with loose rights) under a shared temporary folder
    // is not used: another user could hold our lock name there.
    return isPrivateFolder(folder) ? folder : std::string{};
}

SingleInstanceLock::SingleInstanceLock(const std::string& lockName, const std::string& folder) {
    const std::string dir = folder.empty() ? runtimeFolder() : folder;
    if (dir.empty() || lockName.empty()) {
        return;
    }
    lockPath_ = JoinPath(dir, lockName);
    // O_CLOEXEC: a document viewer started through the desktop must not inherit the lock and
    // keep it after this instance has ended.
    file_ = SystemFile::tryOpen(
        lockPath_, file_open::kReadWrite | file_open::kCreate | file_open::kNoFollow, 0600);
    if (!file_.isOpen()) {
        return;
    }
    if (file_.lock(FileLock::ExclusiveOrFail)) {
        state_ = State::Acquired;
        return;
    }
    state_ = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
    file_ = SystemFile();
}

// The file stays when the lock goes: removing it would let a third start lock a fresh file
// while a second one still waits on the old one.
SingleInstanceLock::~SingleInstanceLock() = default;

}  // namespace kelmo
