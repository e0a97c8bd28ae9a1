#include "DblChkNF.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace kelmo {
namespace {

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// A folder that only this user can enter: a real directory (not a symlink), owned by us.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string DblChkNF::LockName(const std::string& executablePath) {
    const std::size_t slash = executablePath.find_last_of('/');
    return slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
}

std::string DblChkNF::ExecutablePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string DblChkNF::runtimeFolder() {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (isAbsolute(runtimeDir)) {
        return runtimeDir;
    }
    const char* tmpDir = std::getenv("TMPDIR");
    std::string folder = isAbsolute(tmpDir) ? tmpDir : "/tmp";
    if (folder.back() != '/') {
        folder += '/';
    }
    folder += "kelmo-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // A folder left by someone else (or with loose rights) under a shared temporary folder
    // is not used: another user could hold our lock name there.
    return isPrivateFolder(folder) ? folder : std::string{};
}

DblChkNF::DblChkNF(const std::string& lockName, const std::string& folder) {
    const std::string dir = folder.empty() ? runtimeFolder() : folder;
    if (dir.empty() || lockName.empty()) {
        return;
    }
    lockPath_ = dir + (dir.back() == '/' ? "" : "/") + lockName;
    // O_CLOEXEC: a document viewer started through the desktop must not inherit the lock and
    // keep it after this instance has ended.
    fd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Acquired;
        return;
    }
    state_ = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
    ::close(fd_);
    fd_ = -1;
}

DblChkNF::~DblChkNF() {
    // The file stays: removing it would let a third start lock a fresh file while a second
    // one still waits on the old one.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace kelmo
