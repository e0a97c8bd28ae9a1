#pragma once

#include <string>

#include "core/system/SystemFile.h"

namespace kelmo {

// The single-instance guard. One instance per executable file name. POSIX: the lock is an
// exclusive flock on a file of that name in the user's runtime folder, taken in one
// non-blocking step. Windows: a named mutex of the user's session named after the
// executable's file name (with its extension), whose existence is the whole signal. The
// system drops either when the process ends, also when it is killed, so a crashed instance
// never blocks the next start.
class SingleInstanceLock {
public:
    enum class State {
        Acquired,       // this process holds the lock
        HeldElsewhere,  // another process holds it: this start must end at once
        Unavailable,    // no lock could be made; the program runs unguarded
    };

    // Takes the lock for `lockName` (the executable's file name) in `folder`; an empty
    // folder means runtimeFolder(). On Windows a folder given names the mutex too, so that
    // locks in different folders stay apart as files would.
    explicit SingleInstanceLock(const std::string& lockName, const std::string& folder = {});
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    State state() const noexcept { return state_; }
    bool isSecondInstance() const noexcept { return state_ == State::HeldElsewhere; }
    const std::string& lockPath() const noexcept { return lockPath_; }

    // $XDG_RUNTIME_DIR when set, absolute and private (a directory, not a symbolic link,
    // owned by this user, with no rights for group or others); otherwise "kelmo-<uid>" under
    // $TMPDIR (or /tmp), created with mode 0700 when missing. When that folder exists but is
    // not private in the same way (another user made it first), the next of "kelmo-<uid>-1",
    // "kelmo-<uid>-2"... that is private or can be made; empty when none of the series is,
    // since a lock there could be taken by anyone.
    // Windows: the user's temporary folder, which lies in the user's profile.
    static std::string runtimeFolder();

private:
    State state_ = State::Unavailable;
    SystemFile file_;                         // POSIX: the locked file
    [[maybe_unused]] void* mutex_ = nullptr;  // Windows: the mutex's handle
    std::string lockPath_;
};

}  // namespace kelmo
