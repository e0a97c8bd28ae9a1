#include "widgets/InstanceChannel.h"

#include <sys/socket.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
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

// The user the peer of a connected local socket ran as when it connected.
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
    : QObject(parent),
      server_(new QLocalServer(this)),
      allowedUid_(allowedUid),
      readTimeoutMs_(readTimeoutMs) {
    // The socket file gets mode 0700 before it appears at its path; the runtime folder is
    // private too, so other users cannot reach it either way.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::acceptConnections);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& socketPath) {
    // A killed instance leaves its socket file behind. Qt renames the new socket over the
    // path when access options are set, but binding there directly fails while a file is in
    // the way, so the path is cleared in any case.
    QLocalServer::removeServer(socketPath);
    return server_->listen(socketPath);
}

QString InstanceServer::errorString() const {
    return server_->errorString();
}

void InstanceServer::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (PeerUid(socket->socketDescriptor()) != allowedUid_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kSocketReadBuffer);
        new MessageReceiver(socket, readTimeoutMs_, [this](const std::vector<std::string>& paths) {
            // Queued, so that a receiver may close or delete this server: the socket that
            // delivered the paths is still inside its own signal here.
            QMetaObject::invokeMethod(
                this, [this, paths] { emit pathsReceived(paths); }, Qt::QueuedConnection);
        });
    }
}

bool SendPathsToRunningInstance(const QString& socketPath, const std::vector<std::string>& paths,
                                int timeoutMs) {
    std::string message;
    try {
        message = EncodePaths(paths);
    } catch (const std::invalid_argument&) {
        return false;
    }

    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&deadline] { return static_cast<int>(deadline.remainingTime()); };
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remaining())) {
        return false;
    }
    if (socket.write(message.data(), static_cast<qint64>(message.size())) !=
        static_cast<qint64>(message.size())) {
        return false;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining())) {
            return false;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remaining())) {
            return false;
        }
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == forwarded_paths::kAccepted;
}

}  // namespace kelmo
