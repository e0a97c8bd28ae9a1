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

// How many names the folder under the temporary folder may take. Another user who makes
// them all in advance gets a second window of ours, and nothing more.
constexpr int kTemporaryFolderNames = 16;

}  // namespace

std::string SingleInstanceLock::runtimeFolder() {
    // The runtime folder the session names is held to the same rule as our own: one that is
    // shared (a 1777 folder, as some set-ups give) would let another user hold our lock name
    // and listen in our place. Then the private folder under the temporary folder is used.
    const std::string runtimeDir = AbsoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (!runtimeDir.empty() && isPrivateFolder(runtimeDir)) {
        return runtimeDir;
    }
    const std::string tmpDir = AbsoluteEnvironmentPath("TMPDIR");
    const std::string first =
        JoinPath(tmpDir.empty() ? "/tmp" : tmpDir, "kelmo-" + std::to_string(::getuid()));
    // Any user can make a folder of our name under a shared temporary folder before we do.
    // Such a folder (or one of ours with loose rights, or a link) is not used, since another
    // user could hold our lock name there, but neither is the guard given up for it: the
    // next name of a fixed series is tried, so every start of ours still settles on the same
    // folder, the first of the series that is ours alone.
    for (int n = 0; n < kTemporaryFolderNames; ++n) {
        const std::string folder = n == 0 ? first : first + "-" + std::to_string(n);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return {};
        }
        if (isPrivateFolder(folder)) {
            return folder;
        }
    }
    return {};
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
