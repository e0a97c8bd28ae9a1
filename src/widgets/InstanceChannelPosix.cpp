// The instance channel on a POSIX system: a Unix domain socket in the private runtime folder,
// whose peer credentials the kernel vouches for.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/system/Paths.h"
#include "core/system/SingleInstanceLock.h"
#include "widgets/InstanceChannel.h"
#include "widgets/InstanceChannelPlatform.h"

namespace kelmo {
namespace {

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

}  // namespace

ChannelUser CurrentChannelUser() {
    return ::getuid();
}

std::optional<ChannelUser> ServerUser(QLocalSocket& socket) {
    // The kernel keeps the credentials the server had when it listened.
    return PeerUid(socket.socketDescriptor());
}

QString DefaultInstanceSocketPath(const std::string& executablePath) {
    const std::string folder = SingleInstanceLock::runtimeFolder();
    const std::string name(FileName(executablePath));
    if (folder.empty() || name.empty()) {
        return {};
    }
    return QFile::decodeName(QByteArray::fromStdString(JoinPath(folder, name + ".socket")));
}

class InstanceServer::Listener {
public:
    explicit Listener(InstanceServer& server) : server_(server) {}
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool listen(const QString& socketPath);

private:
    static constexpr int kRetryAfterNoDescriptorMs = 100;

    void acceptConnections();
    // Takes one waiting connection with the reserve descriptor and closes it. False when none
    // was waiting, or when there is no reserve (accepting then pauses for a moment).
    bool dropOneWaitingConnection();
    void close();

    InstanceServer& server_;
    int listening_ = -1;
    int spare_ = -1;  // /dev/null, given up to take a connection when descriptors run out
    QSocketNotifier* notifier_ = nullptr;
};

void InstanceServer::Listener::close() {
    delete notifier_;
    notifier_ = nullptr;
    for (int* fd : {&listening_, &spare_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

bool InstanceServer::Listener::listen(const QString& socketPath) {
    close();
    const QByteArray name = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path)) {
        server_.error_ =
            QStringLiteral("%1: the path is empty or too long for a socket").arg(socketPath);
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
        server_.error_ =
            socketPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        close();
        return false;
    }
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    notifier_ = new QSocketNotifier(listening_, QSocketNotifier::Read, &server_);
    QObject::connect(notifier_, &QSocketNotifier::activated, &server_,
                     [this] { acceptConnections(); });
    return true;
}

void InstanceServer::Listener::acceptConnections() {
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
        if (PeerUid(fd) != server_.allowedUser_) {
            ::close(fd);
            continue;
        }
        auto* socket = new QLocalSocket(&server_);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        server_.receive(socket);
    }
}

bool InstanceServer::Listener::dropOneWaitingConnection() {
    if (spare_ < 0) {
        // No reserve left: wait for the notifier's next turn rather than spin on the error.
        notifier_->setEnabled(false);
        QTimer::singleShot(kRetryAfterNoDescriptorMs, notifier_,
                           [notifier = notifier_] { notifier->setEnabled(true); });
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

InstanceServer::InstanceServer(ChannelUser allowedUser, int readTimeoutMs, QObject* parent)
    : QObject(parent),
      listener_(std::make_unique<Listener>(*this)),
      allowedUser_(allowedUser),
      readTimeoutMs_(readTimeoutMs) {}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& socketPath) {
    return listener_->listen(socketPath);
}

int SecondStartPatienceMs() {
    return -1;
}

void TellSecondStartFailure(const std::string& message) {
    std::fprintf(stderr, "kelmo: %s\n", message.c_str());
}

}  // namespace kelmo
