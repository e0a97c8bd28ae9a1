#include "widgets/InstanceChannel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/system/ForwardedPaths.h"
#include "core/system/Paths.h"
#include "core/system/SingleInstanceLock.h"

namespace kelmo {
namespace {

// How much the socket takes from the kernel ahead of the reader; without a bound a peer
// could make it buffer without limit while a message is being collected.
constexpr qint64 kSocketReadBuffer = 64 * 1024;

// The user the peer of a connected local socket ran as when it connected (the client) or
// listened (the server).
std::optional<uid_t> PeerUid(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0 ||
        length != sizeof(credentials)) {
        return std::nullopt;
    }
    return credentials.uid;
}

// Collects the one message of one connection and answers it. Lives as a child of the
// socket; any fault ends the connection without a word to the peer.
class MessageReceiver : public QObject {
public:
    using Delivery = std::function<void(const std::vector<std::string>&)>;

    MessageReceiver(QLocalSocket* socket, int timeoutMs, Delivery deliver)
        : QObject(socket), socket_(socket), deliver_(std::move(deliver)) {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { drop(); });
        connect(socket_, &QLocalSocket::readyRead, this, [this] { readAvailable(); });
        timer_.start(timeoutMs);
        readAvailable();
    }

private:
    void readAvailable() {
        while (!finished_) {
            const std::size_t wanted = expectedSize_.value_or(forwarded_paths::kHeaderSize);
            if (buffer_.size() == wanted) {
                if (expectedSize_) {
                    finish();
                    return;
                }
                expectedSize_ = forwarded_paths::MessageSize(buffer_);
                if (!expectedSize_) {
                    drop();
                    return;
                }
                buffer_.reserve(*expectedSize_);
                continue;
            }
            const qint64 available = socket_->bytesAvailable();
            if (available <= 0) {
                return;
            }
            const std::size_t chunk =
                std::min(wanted - buffer_.size(), static_cast<std::size_t>(available));
            const std::size_t start = buffer_.size();
            buffer_.resize(start + chunk);
            const qint64 got = socket_->read(buffer_.data() + start, static_cast<qint64>(chunk));
            if (got <= 0) {
                drop();
                return;
            }
            buffer_.resize(start + static_cast<std::size_t>(got));
        }
    }

    void finish() {
        // A peer that goes on past the size it announced is not a sender of this program.
        const std::optional<std::vector<std::string>> paths =
            socket_->bytesAvailable() == 0 ? DecodePaths(buffer_) : std::nullopt;
        if (!paths) {
            drop();
            return;
        }
        finished_ = true;
        timer_.stop();
        socket_->putChar(forwarded_paths::kAccepted);
        socket_->flush();
        // The socket goes with its disconnected signal, once the answer is out.
        socket_->disconnectFromServer();
        deliver_(*paths);
    }

    void drop() {
        finished_ = true;
        timer_.stop();
        socket_->abort();
        socket_->deleteLater();
    }

    QLocalSocket* socket_;
    QTimer timer_;
    Delivery deliver_;
    std::string buffer_;
    std::optional<std::size_t> expectedSize_;
    bool finished_ = false;
};

}  // namespace

QString DefaultInstanceSocketPath(const std::string& executablePath) {
    const std::string folder = SingleInstanceLock::runtimeFolder();
    const std::string name(FileName(executablePath));
    if (folder.empty() || name.empty()) {
        return {};
    }
    return QFile::decodeName(QByteArray::fromStdString(JoinPath(folder, name + ".socket")));
}

InstanceServer::InstanceServer(uid_t allowedUid, int readTimeoutMs, QObject* parent)
    : QObject(parent), allowedUid_(allowedUid), readTimeoutMs_(readTimeoutMs) {}

InstanceServer::~InstanceServer() {
    close();
}

void InstanceServer::close() {
    delete notifier_;
    notifier_ = nullptr;
    for (int* fd : {&listening_, &spare_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

bool InstanceServer::listen(const QString& socketPath) {
    close();
    const QByteArray name = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path)) {
        error_ = QStringLiteral("%1: the path is empty or too long for a socket").arg(socketPath);
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    // A killed instance leaves its socket file behind, and binding fails while a file is in
    // the way. The runtime folder lets no other user in, so the moment between the bind and
    // the chmod shows the socket to no one.
    ::unlink(name.constData());
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening_ < 0 ||
        ::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(name.constData(), 0600) != 0 || ::listen(listening_, SOMAXCONN) != 0) {
        error_ = socketPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        close();
        return false;
    }
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    notifier_ = new QSocketNotifier(listening_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InstanceServer::acceptConnections);
    return true;
}

QString InstanceServer::errorString() const {
    return error_;
}

void InstanceServer::acceptConnections() {
    for (;;) {
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            }
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors (a flood of connections, or a low limit), the waiting
                // connection would wake the notifier again at once: it is taken with the
                // descriptor kept in reserve and closed, and its sender may try again. The
                // server goes on listening either way.
                if (!dropOneWaitingConnection()) {
                    return;
                }
            }
            // A connection that went away before it was taken, an interrupted call: the
            // next one is still there.
            continue;
        }
        if (PeerUid(fd) != allowedUid_) {
            ::close(fd);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        socket->setReadBufferSize(kSocketReadBuffer);
        new MessageReceiver(socket, readTimeoutMs_, [this](const std::vector<std::string>& paths) {
            // Queued, so that a receiver may close or delete this server: the socket that
            // delivered the paths is still inside its own signal here.
            QMetaObject::invokeMethod(
                this, [this, paths] { emit pathsReceived(paths); }, Qt::QueuedConnection);
        });
    }
}

bool InstanceServer::dropOneWaitingConnection() {
    if (spare_ < 0) {
        // No reserve left: wait for the notifier's next turn rather than spin on the error.
        notifier_->setEnabled(false);
        QTimer::singleShot(kRetryAfterNoDescriptorMs, this, [this] {
            if (notifier_ != nullptr) {
                notifier_->setEnabled(true);
            }
        });
        return false;
    }
    ::close(spare_);
    const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // accept() says EMFILE before it looks at the queue: only a connection taken here says
    // that another may wait.
    return fd >= 0;
}

HandOver SendPathsToRunningInstance(const QString& socketPath,
                                    const std::vector<std::string>& paths, int timeoutMs,
                                    uid_t expectedUid) {
    std::string message;
    try {
        message = EncodePaths(paths);
    } catch (const std::invalid_argument&) {
        return HandOver::NotTaken;
    }

    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&deadline] { return static_cast<int>(deadline.remainingTime()); };
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remaining())) {
        return HandOver::NotTaken;
    }
    // The kernel keeps the credentials the server had when it listened.
    if (PeerUid(socket.socketDescriptor()) != expectedUid) {
        socket.abort();
        return HandOver::ForeignServer;
    }
    if (socket.write(message.data(), static_cast<qint64>(message.size())) !=
        static_cast<qint64>(message.size())) {
        return HandOver::NotTaken;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining())) {
            return HandOver::NotTaken;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remaining())) {
            return HandOver::NotTaken;
        }
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == forwarded_paths::kAccepted ? HandOver::Taken
                                                                         : HandOver::NotTaken;
}

}  // namespace kelmo
