#include "widgets/InstanceChannel.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/system/ForwardedPaths.h"
#include "widgets/InstanceChannelPlatform.h"

namespace kelmo {
namespace {

// How much the socket takes from the kernel ahead of the reader; without a bound a peer
// could make it buffer without limit while a message is being collected.
constexpr qint64 kSocketReadBuffer = 64 * 1024;

// Collects the one message of one connection and answers it. Lives as a child of the
// socket; any fault ends the connection without a word to the peer.
class MessageReceiver : public QObject {
public:
    // Hands on a message taken; `answer` sends the reply byte and ends the connection.
    using Delivery = std::function<void(const ForwardedMessage&, std::function<void(char)> answer)>;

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
        const std::optional<ForwardedMessage> message =
            socket_->bytesAvailable() == 0 ? DecodeMessage(buffer_) : std::nullopt;
        if (!message) {
            drop();
            return;
        }
        finished_ = true;
        timer_.stop();
        deliver_(*message, [socket = QPointer<QLocalSocket>(socket_)](char reply) {
            if (socket.isNull()) {
                return;
            }
            socket->putChar(reply);
            socket->flush();
            // The socket goes with its disconnected signal, once the answer is out.
            socket->disconnectFromServer();
        });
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

QString InstanceServer::errorString() const {
    return error_;
}

void InstanceServer::receive(QLocalSocket* socket) {
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->setReadBufferSize(kSocketReadBuffer);
    new MessageReceiver(
        socket, readTimeoutMs_,
        [this](const ForwardedMessage& message, std::function<void(char)> answer) {
            if (message.paths.empty() && showHandler_) {
                // Answered once the window has come forward, or has not.
                QMetaObject::invokeMethod(
                    this,
                    [this, token = message.activationToken, answer] {
                        showHandler_(token, [answer](bool shown) {
                            answer(shown ? forwarded_paths::kAccepted : forwarded_paths::kNotShown);
                        });
                    },
                    Qt::QueuedConnection);
                return;
            }
            answer(forwarded_paths::kAccepted);
            // Queued, so that a receiver may close or delete this server: the
            // socket that delivered the paths is still inside its own signal
            // here.
            QMetaObject::invokeMethod(
                this, [this, paths = message.paths] { emit pathsReceived(paths); },
                Qt::QueuedConnection);
        });
}

namespace {

// One message on a connection of its own, answered within `timeoutMs`.
HandOver sendMessage(const QString& socketPath, const std::string& message, int timeoutMs,
                     const ChannelUser& expectedUser) {
    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&deadline] { return static_cast<int>(deadline.remainingTime()); };
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remaining())) {
        return HandOver::NotTaken;
    }
    if (ServerUser(socket) != expectedUser) {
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
    if (!socket.getChar(&reply)) {
        return HandOver::NotTaken;
    }
    switch (reply) {
        case forwarded_paths::kAccepted:
            return HandOver::Taken;
        case forwarded_paths::kNotShown:
            return HandOver::NotShown;
        default:
            return HandOver::NotTaken;
    }
}

}  // namespace

HandOver SendPathsToRunningInstance(const QString& socketPath,
                                    const std::vector<std::string>& paths, int timeoutMs,
                                    const ChannelUser& expectedUser, std::size_t* taken) {
    std::vector<PathsMessage> messages;
    try {
        messages = EncodePathsInPieces(paths);
    } catch (const std::invalid_argument&) {
        return HandOver::NotTaken;
    }
    std::size_t done = 0;
    for (const PathsMessage& message : messages) {
        // The pieces are cut the same way each time, so those taken by an earlier call are
        // skipped whole.
        if (taken != nullptr && done + message.pathCount <= *taken && message.pathCount > 0) {
            done += message.pathCount;
            continue;
        }
        const HandOver result = sendMessage(socketPath, message.bytes, timeoutMs, expectedUser);
        if (result != HandOver::Taken) {
            return result;
        }
        done += message.pathCount;
        if (taken != nullptr) {
            *taken = done;
        }
    }
    return HandOver::Taken;
}

HandOver AskRunningInstanceToShow(const QString& socketPath, const std::string& activationToken,
                                  int timeoutMs, const ChannelUser& expectedUser) {
    return sendMessage(socketPath, EncodeShowRequest(activationToken), timeoutMs, expectedUser);
}

}  // namespace kelmo
