// The instance channel on Windows, a named pipe: what only Windows has (a user is a SID, the
// pipe's name carries it, Windows paths travel). The rules every system shares are checked by
// InstanceChannelTest on Linux, whose socket files and descriptor limits Windows lacks.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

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

std::wstring PipePath(const QString& name) {
    return L"\\\\.\\pipe\\" + name.toStdWString();
}

// A pipe instance made the plain Win32 way, as another program would.
struct Pipe {
    Pipe(const QString& name, DWORD flags)
        : handle(::CreateNamedPipeW(PipePath(name).c_str(), PIPE_ACCESS_DUPLEX | flags,
                                    PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr)) {}
    ~Pipe() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    HANDLE handle;
};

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

    // The pipe's name is the server's alone: a pipe another program made first under that
    // name is not joined, or what later starts send would reach that program too.
    void pipeMadeFirstByAnotherIsNotJoined() {
        const QString taken = UniquePipe();
        const Pipe squatter(taken, 0);
        QVERIFY(squatter.handle != INVALID_HANDLE_VALUE);
        if (Pipe(taken, FILE_FLAG_FIRST_PIPE_INSTANCE).handle != INVALID_HANDLE_VALUE) {
            QSKIP("this system does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE (wine 8 does not)");
        }
        InstanceServer late;
        QVERIFY(!late.listen(taken));
        QVERIFY2(late.errorString().contains(QStringLiteral("another program")),
                 qPrintable(late.errorString()));
    }

    // The pipe denies network logons, whose clients the peer check cannot vouch for.
    void pipeDeniesNetworkLogons() {
        InstanceServer server;
        const QString own = UniquePipe();
        QVERIFY2(server.listen(own), qPrintable(server.errorString()));
        const HANDLE client = ::CreateFileW(PipePath(own).c_str(), READ_CONTROL, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        QVERIFY(client != INVALID_HANDLE_VALUE);
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD got = ::GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, &dacl, nullptr, &descriptor);
        ::CloseHandle(client);
        QCOMPARE(got, DWORD{ERROR_SUCCESS});
        PSID network = nullptr;
        QVERIFY(::ConvertStringSidToSidW(L"S-1-5-2", &network));
        bool networkDenied = false;
        for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (::GetAce(dacl, i, &ace) &&
                static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_DENIED_ACE_TYPE) {
                networkDenied |=
                    ::EqualSid(&static_cast<ACCESS_DENIED_ACE*>(ace)->SidStart, network) != FALSE;
            }
        }
        ::LocalFree(network);
        ::LocalFree(descriptor);
        QVERIFY(networkDenied);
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
