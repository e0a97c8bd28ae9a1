#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#include <unistd.h>
#endif

class QLocalSocket;

namespace kelmo {

// Who a peer of the channel runs as: the uid on a POSIX system; on Windows the text form of
// the user's SID ("S-1-5-21-..."), which an account keeps when it is renamed.
#ifdef _WIN32
using ChannelUser = std::string;
#else
using ChannelUser = uid_t;
#endif

// The user this process runs as. On Windows, empty when the system cannot say; an empty
// user is taken for no one, so a channel without one accepts and trusts no peer.
ChannelUser CurrentChannelUser();

// Where the running instance listens. On a POSIX system "<executable file name>.socket" next
// to the single-instance lock, in the lock's runtime folder; empty when there is no private
// runtime folder. On Windows a named pipe, "<executable file name>-<user's SID>": pipe names
// are shared by every session and user of the machine, the SID keeps users apart.
// `executablePath` is the path the lock name was taken from.
QString DefaultInstanceSocketPath(const std::string& executablePath);

// The running instance's end of the channel: takes path lists from later starts of the
// program and hands each list on as one signal. Nothing else is done with a message; it is
// untrusted input and the paths in it are never opened or run here.
//
// Only the process that holds the single-instance lock may listen, since listening first
// removes whatever socket is at the path: a socket left there can only be one of a killed
// instance.
//
// A connection is refused when its peer runs as another user than `allowedUser`, when it does
// not deliver one well-formed message within `readTimeoutMs` of connecting, or when the message
// announces more than forwarded_paths::kMaxMessageSize. Reading never blocks the thread: a silent
// peer is dropped by a timer.
//
// The listening end is the platform's (InstanceChannelPosix.cpp, InstanceChannelWin.cpp). On
// a POSIX system the server accepts on its own rather than through QLocalServer, which stops
// listening for good after one failed accept(): there a start that finds the process out of
// descriptors costs that one connection, and the next start is served. On Windows it is
// QLocalServer's named pipe, whose access list lets in only this user, and only from
// this machine.
class InstanceServer : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultReadTimeoutMs = 5000;

    explicit InstanceServer(QObject* parent = nullptr)
        : InstanceServer(CurrentChannelUser(), kDefaultReadTimeoutMs, parent) {}
    InstanceServer(ChannelUser allowedUser, int readTimeoutMs, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Starts listening at `socketPath` with a socket only this user may connect to: on a
    // POSIX system an absolute path of at most 107 bytes (the limit of a socket address), on
    // Windows a pipe name. False on failure, with the reason in errorString().
    bool listen(const QString& socketPath);
    QString errorString() const;

    // Answers a start without files, which asks for the window: called from the event loop
    // with the activation token the start was given (empty for none), it must call `answer`
    // once, true when the window did come to the user, false when the desktop did not let
    // it, and within the sender's time (a few seconds). Without a handler such a start is
    // answered as taken at once and handed on as pathsReceived without paths.
    using ShowHandler = std::function<void(const std::string& activationToken,
                                           std::function<void(bool shown)> answer)>;
    void setShowHandler(ShowHandler handler) { showHandler_ = std::move(handler); }

signals:
    // The paths of one accepted message, in the order the sender gave them; none from a
    // start without files. Emitted from the event loop after the sender got its
    // acknowledgement, so a slot may delete the server. The paths are bytes as the sender's
    // file system names them, not always UTF-8.
    void pathsReceived(const std::vector<std::string>& paths);

private:
    class Listener;

    // Reads the one message of an accepted connection from a peer of the allowed user; the
    // socket becomes this server's child.
    void receive(QLocalSocket* socket);

    std::unique_ptr<Listener> listener_;
    ShowHandler showHandler_;
    QString error_;
    ChannelUser allowedUser_;
    int readTimeoutMs_;
};

// How a hand-over to the running instance ended.
enum class HandOver {
    Taken,          // the instance took the paths, or showed its window
    NotTaken,       // nothing listens, the paths cannot be sent, or no answer in time
    ForeignServer,  // what listens runs as another user: it was told nothing
    NotShown,       // the instance was asked for its window, and the desktop kept it back
};

// Hands `paths` (absolute; none for a start without files) to the instance listening at
// `socketPath` and waits for its acknowledgement within `timeoutMs`. The paths go only to a
// server running as `expectedUser`: who runs the server is asked of the system before
// anything is sent, as a server of another user could have taken the socket's place.
// Blocks the calling thread; meant for a second start that has no window.
//
// More paths than one message holds (forwarded_paths::kMaxPaths, or kMaxMessageSize bytes)
// go as several messages in order, each on a connection of its own with `timeoutMs` of its
// own; the instance hands each on as a signal of its own. Taken means all were taken.
// `taken`, when given, is how many of the paths an earlier call handed over (0 at first), and
// is advanced past each message taken: calling again with it after NotTaken sends only the
// rest, so a hand-over that stopped part way is not repeated.
HandOver SendPathsToRunningInstance(const QString& socketPath,
                                    const std::vector<std::string>& paths, int timeoutMs,
                                    const ChannelUser& expectedUser = CurrentChannelUser(),
                                    std::size_t* taken = nullptr);

// Asks the instance listening at `socketPath` to show its window, handing it the desktop's
// `activationToken` (empty for none), and waits for its answer within `timeoutMs`: Taken
// when the window came to the user, NotShown when the desktop did not let it. The request
// goes only to a server running as `expectedUser`, as SendPathsToRunningInstance's paths do.
HandOver AskRunningInstanceToShow(const QString& socketPath, const std::string& activationToken,
                                  int timeoutMs,
                                  const ChannelUser& expectedUser = CurrentChannelUser());

// How long, in all, a second start keeps trying to reach the running instance before it gives
// up; -1 for no limit but its number of attempts. A POSIX start waits out a busy machine (the
// window may take seconds to listen when many starts come at once) and says why on its
// standard error. Windows: a few seconds, since a window program there has no console and
// the user sees nothing happen meanwhile.
int SecondStartPatienceMs();

// Tells the user why a second start ended without handing over: on standard error, and on
// Windows, where a window program's standard error goes nowhere, in a message box too.
void TellSecondStartFailure(const std::string& message);

}  // namespace kelmo
