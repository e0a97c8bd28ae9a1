// The instance channel on Windows, a named pipe: what only Windows has (a user is a SID, the
// pipe's name carries it, Windows paths travel). The rules every system shares are checked by
// InstanceChannelTest on Linux, whose socket files and descriptor limits Windows lacks.
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <string>
#include <vector>

#include "BlockingClient.h"
#include "core/system/ForwardedPaths.h"
#include "widgets/InstanceChannel.h"

using kelmo::ChannelUser;
using kelmo::CurrentChannelUser;
using kelmo::HandOver;
using kelmo::InstanceServer;
using kelmo::SendPathsToRunningInstance;

Q_DECLARE_METATYPE(HandOver)

namespace {

constexpr int kClientTimeoutMs = 10000;
// A user of the machine that this process is not.
const ChannelUser kOtherUser = "S-1-5-21-1004336348-1177238915-682003330-1001";

template <typename Client>
auto RunClient(Client client) {
    return RunBlockingClient(std::move(client), 3 * kClientTimeoutMs);
}

// A pipe name of the test's own: pipes are seen by every process of the machine.
QString UniquePipe() {
    return QStringLiteral("kelmo-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

class InstanceChannelPipeTest : public QObject {
    Q_OBJECT

private slots:
    void userIsThisProcessSid() {
        const ChannelUser user = CurrentChannelUser();
        QVERIFY2(user.starts_with("S-1-"), user.c_str());
        QCOMPARE(kelmo::DefaultInstanceSocketPath("C:\\Program Files\\KELMO\\kelmo.exe"),
                 QStringLiteral("kelmo.exe-") + QString::fromStdString(user));
    }

    // Drive, UNC and non-ASCII paths arrive as they were sent, in their order.
    void windowsPathsArrive() {
        InstanceServer server;
        const QString pipe = UniquePipe();
        QVERIFY2(server.listen(pipe), qPrintable(server.errorString()));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);
        const std::vector<std::string> paths = {
            "C:\\\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa\\\xc3\xa4.avi", "\\\\server\\share\\b.avi",
            "D:\\x y\\c.AVI"};
        const HandOver result =
            RunClient([&] { return SendPathsToRunningInstance(pipe, paths, kClientTimeoutMs); });
        QVERIFY(result == HandOver::Taken);
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(received.at(0).at(0).value<std::vector<std::string>>() == paths);
    }

    // Whichever end finds the other run by another user, nothing is delivered.
    void otherUserIsRefused_data() {
        QTest::addColumn<ChannelUser>("serverAllows");
        QTest::addColumn<ChannelUser>("senderExpects");
        QTest::addColumn<HandOver>("result");
        QTest::newRow("a sender of another user")
            << kOtherUser << CurrentChannelUser() << HandOver::NotTaken;
        QTest::newRow("a server of another user")
            << CurrentChannelUser() << kOtherUser << HandOver::ForeignServer;
        QTest::newRow("no user known") << ChannelUser() << ChannelUser() << HandOver::NotTaken;
    }
    void otherUserIsRefused() {
        QFETCH(ChannelUser, serverAllows);
        QFETCH(ChannelUser, senderExpects);
        QFETCH(HandOver, result);
        InstanceServer server(serverAllows, 1000);
        const QString pipe = UniquePipe();
        // A server that knows no user does not listen at all.
        QCOMPARE(server.listen(pipe), !serverAllows.empty());
        QSignalSpy received(&server, &InstanceServer::pathsReceived);
        QVERIFY(RunClient([&] {
                    return SendPathsToRunningInstance(pipe, {"C:\\secret.avi"}, 2000,
                                                      senderExpects);
                }) == result);
        QTest::qWait(100);
        QCOMPARE(received.count(), 0);
    }

    // A message that is not one is dropped without an answer.
    void badMessageIsDropped() {
        InstanceServer server(CurrentChannelUser(), 1000);
        const QString pipe = UniquePipe();
        QVERIFY(server.listen(pipe));
        QSignalSpy received(&server, &InstanceServer::pathsReceived);
        const bool answered = RunClient([&] {
            QLocalSocket socket;
            socket.connectToServer(pipe);
            if (!socket.waitForConnected(kClientTimeoutMs)) {
                return false;
            }
            socket.write("KELMOFWD but not a message at all");
            socket.waitForBytesWritten(kClientTimeoutMs);
            return socket.waitForReadyRead(3000) && socket.bytesAvailable() > 0;
        });
        QVERIFY(!answered);
        QCOMPARE(received.count(), 0);
    }
};

QTEST_GUILESS_MAIN(InstanceChannelPipeTest)
#include "InstanceChannelPipeTest.moc"
