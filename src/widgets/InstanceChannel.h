#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QSocketNotifier;

namespace kelmo {

// Where the running instance listens: "<executable file name>.socket" next to the
// single-instance lock, in the lock's runtime folder. `executablePath` is the path the lock
// name was taken from. Empty when there is no private runtime folder.
QString DefaultInstanceSocketPath(const std::string& executablePath);

// The running instance's end of the channel: takes path lists from later starts of the
// program and hands each list on as one signal. Nothing else is done with a message; it is
// untrusted input and the paths in it are never opened or run here.
//
// Only the process that holds the single-instance lock may listen, since listening first
// removes whatever socket is at the path: a socket left there can only be one of a killed
// instance.
//
// A connection is refused when its peer runs as another user than `allowedUid`, when it does
// not deliver one well-formed message within `readTimeoutMs` of connecting, or when the message
// announces more than forwarded_paths::kMaxMessageSize. Reading never blocks the thread: a silent
// peer is dropped by a timer.
//
// The server accepts on its own rather than through QLocalServer, which stops listening for
// good after one failed accept(): here a start that finds the process out of descriptors
// costs that one connection, and the next start is served.
class InstanceServer : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultReadTimeoutMs = 5000;

    explicit InstanceServer(QObject* parent = nullptr)
        : InstanceServer(::getuid(), kDefaultReadTimeoutMs, parent) {}
    InstanceServer(uid_t allowedUid, int readTimeoutMs, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Starts listening at `socketPath` (absolute, at most 107 bytes: the limit of a socket
    // address) with a socket only this user may connect to. False on failure, with the
    // reason in errorString().
    bool listen(const QString& socketPath);
    QString errorString() const;

signals:
    // The paths of one accepted message, in the order the sender gave them; none from a
    // start without files. Emitted from the event loop after the sender got its
    // acknowledgement, so a slot may delete the server. The paths are bytes as the sender's
    // file system names them, not always UTF-8.
    void pathsReceived(const std::vector<std::string>& paths);

private:
    static constexpr int kRetryAfterNoDescriptorMs = 100;

    void acceptConnections();
    // Takes one waiting connection with the reserve descriptor and closes it. False when none
    // was waiting, or when there is no reserve (accepting then pauses for a moment).
    bool dropOneWaitingConnection();
    void close();

    int listening_ = -1;
    int spare_ = -1;  // /dev/null, given up to take a connection when descriptors run out
    QSocketNotifier* notifier_ = nullptr;
    QString error_;
    uid_t allowedUid_;
    int readTimeoutMs_;
};

// How a hand-over to the running instance ended.
enum class HandOver {
    Taken,          // the instance took the paths
    NotTaken,       // nothing listens, the paths cannot be sent, or no answer in time
    ForeignServer,  // what listens runs as another user: it was told nothing
};

// Hands `paths` (absolute; none for a start without files) to the instance listening at
// `socketPath` and waits for its acknowledgement, all within `timeoutMs`. The paths go only
// to a server running as `expectedUid`: the peer's credentials are asked of the socket before
// anything is sent, as a server of another user could have taken the socket's place.
// Blocks the calling thread; meant for a second start that has no window.
HandOver SendPathsToRunningInstance(const QString& socketPath,
                                    const std::vector<std::string>& paths, int timeoutMs,
                                    uid_t expectedUid = ::getuid());

}  // namespace kelmo
