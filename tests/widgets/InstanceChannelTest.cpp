#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "BlockingClient.h"
#include "core/system/ForwardedPaths.h"
#include "widgets/InstanceChannel.h"

using kelmo::HandOver;
using kelmo::InstanceServer;
using kelmo::SendPathsToRunningInstance;
namespace fp = kelmo::forwarded_paths;

Q_DECLARE_METATYPE(HandOver)

namespace {

// Generous: these bound a hang, they measure nothing.
constexpr int kClientTimeoutMs = 10000;

template <typename Client>
auto RunClient(Client client) {
    return RunBlockingClient(std::move(client), 3 * kClientTimeoutMs);
}

bool Send(const QString& socketPath, const std::vector<std::string>& paths) {
    return RunClient([=] {
        return SendPathsToRunningInstance(socketPath, paths, kClientTimeoutMs) == HandOver::Taken;
    });
}

// Sends `bytes` as they are and tells whether the server acknowledged them.
bool SendRaw(const QString& socketPath, const QByteArray& bytes) {
    return RunClient([=] {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(kClientTimeoutMs)) {
            return false;
        }
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kClientTimeoutMs)) {
        }
        while (socket.bytesAvailable() < 1 && socket.waitForReadyRead(kClientTimeoutMs)) {
        }
        char reply = 0;
        return socket.getChar(&reply) && reply == fp::kAccepted;
    });
}

QByteArray Encoded(const std::vector<std::string>& paths) {
    return QByteArray::fromStdString(kelmo::EncodePaths(paths));
}

// A socket file with nobody listening behind it, as a killed instance leaves it.
bool MakeStaleSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound && QFileInfo(path).exists();
}

// The highest descriptor this process has open: a limit on open files bounds the numbers.
int HighestDescriptor() {
    int highest = 0;
    for (const QString& name :
         QDir(QStringLiteral("/proc/self/fd"))
             .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        highest = std::max(highest, name.toInt());
    }
    return highest;
}

}  // namespace

class InstanceChannelTest : public QObject {
    Q_OBJECT

private slots:
    // A folder of its own for each test, so that no socket file outlives its test.
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        socketPath_ = folder_->filePath(QStringLiteral("kelmo.socket"));
    }

    void cleanup() { folder_.reset(); }

    void pathsArriveInOneSignal() {
        InstanceServer server;
        QVERIFY2(server.listen(socketPath_), qPrintable(server.errorString()));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);

        // Names as the file system holds them: UTF-8 or not, with any byte but NUL.
        const std::vector<std::string> paths = {
            "/home/u/film one.avi",  "/home/u/\u30d5\u30a1\u30a4\u30eb.avi",
            "/home/u/new\nline.avi", "/home/u/latin1-\xe9t\xe9.avi",
            "/home/u/film one.avi",
        };
        QVERIFY(Send(socketPath_, paths));
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(received.at(0).at(0).value<std::vector<std::string>>() == paths);

        // A start without files sends none: the running window is to come forward.
        QVERIFY(Send(socketPath_, {}));
        QTRY_COMPARE(received.count(), 2);
        QVERIFY(received.at(1).at(0).value<std::vector<std::string>>().empty());
    }

    // More paths than a message holds arrive in order, each message a signal of its own; a
    // hand-over resumed after its first message sends only the rest.
    void longListArrivesInPiecesInOrder() {
        InstanceServer server;
        QVERIFY2(server.listen(socketPath_), qPrintable(server.errorString()));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < 2 * fp::kMaxPaths + 1; ++i) {
            paths.push_back("/films/" + std::to_string(i) + ".avi");
        }
        const auto arrived = [&received](int from) {
            std::vector<std::string> all;
            for (int i = from; i < received.count(); ++i) {
                const auto piece = received.at(i).at(0).value<std::vector<std::string>>();
                all.insert(all.end(), piece.begin(), piece.end());
            }
            return all;
        };

        std::size_t taken = 0;
        QVERIFY(RunClient([&] {
            return SendPathsToRunningInstance(socketPath_, paths, kClientTimeoutMs, ::getuid(),
                                              &taken) == HandOver::Taken;
        }));
        QCOMPARE(taken, paths.size());
        QTRY_COMPARE(received.count(), 3);
        QVERIFY(arrived(0) == paths);

        taken = fp::kMaxPaths;
        QVERIFY(RunClient([&] {
            return SendPathsToRunningInstance(socketPath_, paths, kClientTimeoutMs, ::getuid(),
                                              &taken) == HandOver::Taken;
        }));
        QCOMPARE(taken, paths.size());
        QTRY_COMPARE(received.count(), 5);
        QVERIFY(arrived(3) ==
                std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(fp::kMaxPaths),
                                         paths.end()));
    }

    // A start without files is answered once the window has come forward or has not, with
    // the token its desktop gave it handed to the window; the exit status follows the answer.
    void startWithoutFilesIsToldWhetherTheWindowCame_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<HandOver>("result");
        QTest::newRow("shown") << QString() << true << HandOver::Taken;
        QTest::newRow("kept back") << QString() << false << HandOver::NotShown;
        QTest::newRow("shown with a token") << QStringLiteral("tok-42") << true << HandOver::Taken;
        QTest::newRow("kept back with a token")
            << QStringLiteral("tok-42") << false << HandOver::NotShown;
    }
    void startWithoutFilesIsToldWhetherTheWindowCame() {
        QFETCH(QString, token);
        QFETCH(bool, shown);
        QFETCH(HandOver, result);
        InstanceServer server;
        QVERIFY(server.listen(socketPath_));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);
        QStringList tokens;
        server.setShowHandler([&](const std::string& given, std::function<void(bool)> answer) {
            tokens << QString::fromStdString(given);
            // Answered later, from the event loop, as the window does.
            QTimer::singleShot(0, &server, [answer, shown] { answer(shown); });
        });
        const std::string sent = token.toStdString();
        QCOMPARE(RunClient([&] {
                     return kelmo::AskRunningInstanceToShow(socketPath_, sent, kClientTimeoutMs);
                 }),
                 result);
        QCOMPARE(tokens, QStringList{token});
        // A list of files is not a request for the window.
        QVERIFY(Send(socketPath_, {"/a.avi"}));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(tokens.size(), 1);
    }

    void staleSocketIsReplaced() {
        QVERIFY(MakeStaleSocket(socketPath_));
        QVERIFY(!Send(socketPath_, {"/a.avi"}));

        InstanceServer server;
        QVERIFY2(server.listen(socketPath_), qPrintable(server.errorString()));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);
        QVERIFY(Send(socketPath_, {"/a.avi"}));
        QTRY_COMPARE(received.count(), 1);
    }

    void socketIsForItsUserOnly() {
        InstanceServer server;
        QVERIFY(server.listen(socketPath_));
        QCOMPARE(QFileInfo(socketPath_).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    void peerOfAnotherUserIsRefused() {
        InstanceServer server(::getuid() + 1, InstanceServer::kDefaultReadTimeoutMs);
        QVERIFY(server.listen(socketPath_));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);

        QVERIFY(!Send(socketPath_, {"/a.avi"}));
        QCoreApplication::processEvents();
        QCOMPARE(received.count(), 0);
    }

    void badMessageIsRefused_data() {
        QTest::addColumn<QByteArray>("message");
        const QByteArray valid = Encoded({"/a.avi", "/b.avi"});

        QTest::newRow("not a message") << QByteArray("/a.avi\n/b.avi\n");
        QTest::newRow("wrong version") << QByteArray(valid).replace(8, 1, "\x02");
        QTest::newRow("relative path") << QByteArray(valid).replace(24, 1, "a");
        QTest::newRow("fewer paths than counted") << QByteArray(valid).replace(16, 1, "\x03");
        QTest::newRow("more than announced") << valid + QByteArray("/c.avi");
        QTest::newRow("cut short, then silent") << valid.left(valid.size() - 1);
        // Announces more than a message may hold, then keeps sending.
        QByteArray oversized = Encoded({});
        oversized.replace(12, 4, QByteArray("\x01\x00\x40\x00", 4));  // 4 MiB + 1
        oversized.append(QByteArray(fp::kMaxMessageSize + 1024, '/'));
        QTest::newRow("oversized") << oversized;
    }

    void badMessageIsRefused() {
        QFETCH(QByteArray, message);
        InstanceServer server(::getuid(), 1000);
        QVERIFY(server.listen(socketPath_));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);

        QVERIFY(!SendRaw(socketPath_, message));
        // The refusal leaves the server serving.
        QVERIFY(Send(socketPath_, {"/good.avi"}));
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(received.at(0).at(0).value<std::vector<std::string>>() ==
                std::vector<std::string>{"/good.avi"});
    }

    void silentClientDoesNotHoldUpOthers() {
        // The silent client would be dropped only long after the good one gave up, so the
        // good one gets through only if the server goes on while the silent one waits.
        InstanceServer server(::getuid(), 6 * kClientTimeoutMs);
        QVERIFY(server.listen(socketPath_));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);

        QLocalSocket silent;
        silent.connectToServer(socketPath_);
        QCOMPARE(silent.state(), QLocalSocket::ConnectedState);
        // No event processing in between: the server first meets the silent client while the
        // good one is already waiting.
        QVERIFY(Send(socketPath_, {"/good.avi"}));
        QTRY_COMPARE(received.count(), 1);
    }

    void silentClientIsDroppedAfterTheTimeout() {
        InstanceServer server(::getuid(), 1000);
        QVERIFY(server.listen(socketPath_));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);

        QLocalSocket silent;
        QSignalSpy dropped(&silent, &QLocalSocket::disconnected);
        silent.connectToServer(socketPath_);
        QTRY_COMPARE(dropped.count(), 1);

        QVERIFY(Send(socketPath_, {"/good.avi"}));
        QTRY_COMPARE(received.count(), 1);
    }

    void noServerMeansNoHandOver_data() {
        QTest::addColumn<bool>("staleSocket");
        QTest::newRow("no socket file") << false;
        QTest::newRow("socket file of a killed instance") << true;
    }

    void noServerMeansNoHandOver() {
        QFETCH(bool, staleSocket);
        if (staleSocket) {
            QVERIFY(MakeStaleSocket(socketPath_));
        }
        // Called on this thread: nothing listens, so nothing has to be served meanwhile.
        QVERIFY(SendPathsToRunningInstance(socketPath_, {"/a.avi"}, kClientTimeoutMs) ==
                HandOver::NotTaken);
    }

    // A server that runs as another user than the one starting (it took the socket's place
    // in a shared folder) is told nothing, not even the paths.
    void serverOfAnotherUserIsToldNothing() {
        InstanceServer server;
        QVERIFY(server.listen(socketPath_));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);

        const HandOver result = RunClient([this] {
            return SendPathsToRunningInstance(socketPath_, {"/secret.avi"}, kClientTimeoutMs,
                                              ::getuid() + 1);
        });
        QVERIFY(result == HandOver::ForeignServer);
        QVERIFY(Send(socketPath_, {"/next.avi"}));  // the server took no harm
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(received.at(0).at(0).value<std::vector<std::string>>() ==
                std::vector<std::string>{"/next.avi"});
    }

    // Connections that come faster than the process has descriptors for them (a low limit
    // on open files) cost the server those connections, never its listening: a hand-over
    // afterwards is taken.
    void serverGoesOnListeningWhenDescriptorsRunOut() {
        InstanceServer server;
        QVERIFY(server.listen(socketPath_));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);

        rlimit normal{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &normal), 0);
        rlimit low = normal;
        low.rlim_cur = static_cast<rlim_t>(HighestDescriptor() + 32);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        // The clients take every descriptor left, so the server's accept() finds none.
        const QByteArray name = QFile::encodeName(socketPath_);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        std::vector<int> clients;
        for (rlim_t i = 0; i < low.rlim_cur; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) {
                break;
            }
            clients.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                break;
            }
        }
        const bool ranOut = clients.size() < low.rlim_cur;
        QCoreApplication::processEvents();
        for (const int fd : clients) {
            ::close(fd);
        }
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &normal), 0);
        QVERIFY(ranOut);

        QVERIFY(Send(socketPath_, {"/after.avi"}));
        QTRY_COMPARE(received.count(), 1);
    }

    void pathsThatCannotTravelAreNotSent() {
        InstanceServer server;
        QVERIFY(server.listen(socketPath_));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);

        QVERIFY(!Send(socketPath_, {"relative.avi"}));
        QVERIFY(!Send(socketPath_, {"/a", ""}));
        QCoreApplication::processEvents();
        QCOMPARE(received.count(), 0);
    }

private:
    std::unique_ptr<QTemporaryDir> folder_;
    QString socketPath_;
};

QTEST_GUILESS_MAIN(InstanceChannelTest)
#include "InstanceChannelTest.moc"
