// The instance channel on Windows: a named pipe served by QLocalServer. The pipe's first
// instance is made here (PipeClaim), so that the name is ours alone and its access list lets
// in only this user, on this machine; who runs the other end is asked of the system through
// the pipe's process ids and those processes' tokens.
#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/system/SystemFile.h"
#include "core/system/Win32Text.h"
#include "widgets/InstanceChannel.h"
#include "widgets/InstanceChannelPlatform.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PathText.h"

namespace kelmo {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user the process `processId` runs as, as the text of its SID.
std::optional<std::string> ProcessUser(DWORD processId) {
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    HANDLE rawToken = nullptr;
    if (!process || !::OpenProcessToken(process.get(), TOKEN_QUERY, &rawToken)) {
        return std::nullopt;
    }
    const Handle token(rawToken);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER)) {
        return std::nullopt;
    }
    // TOKEN_USER is followed by the SID it points to; DWORD-sized units keep it aligned.
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &text)) {
        return std::nullopt;
    }
    // A SID's text is "S-" and digits and dashes: ASCII.
    std::string sid;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        sid.push_back(static_cast<char>(*c));
    }
    ::LocalFree(text);
    return sid;
}

// The process at the other end of `socket`'s pipe: its server when `server`, else its client.
std::optional<std::string> PipePeerUser(QLocalSocket& socket, bool server) {
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    ULONG processId = 0;
    const BOOL known = server ? ::GetNamedPipeServerProcessId(pipe, &processId)
                              : ::GetNamedPipeClientProcessId(pipe, &processId);
    if (!known) {
        return std::nullopt;
    }
    return ProcessUser(processId);
}

// The first instance of a pipe, made with what QLocalServer cannot ask for:
// - FILE_FLAG_FIRST_PIPE_INSTANCE, which fails when a pipe of that name exists: a process that
//   made it first (under any user) would otherwise receive what later starts send, while our
//   instances merely joined its pipe;
// - PIPE_REJECT_REMOTE_CLIENTS, and an access list that denies the NETWORK group (S-1-5-2,
//   which every network logon carries) before it allows this user: the peer check compares
//   users of this machine's processes and means nothing for a client on another machine.
// A pipe has one security descriptor, taken from its first instance (QLocalServer's own
// instances join this pipe and share it). The claim is dropped once QLocalServer's instances
// hold the name, since a client could otherwise connect to an instance no one serves.
class PipeClaim {
public:
    // Empty when the name is taken or the instance cannot be made; `error` says why.
    static std::optional<PipeClaim> make(const QString& pipeName, const ChannelUser& user,
                                         QString& error) {
        // SDDL: protected DACL; deny NETWORK everything; allow the user everything.
        const std::wstring sddl =
            L"D:P(D;;GA;;;NU)(A;;GA;;;" + QString::fromStdString(user).toStdWString() + L")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                    &descriptor, nullptr)) {
            error = systemError(::GetLastError());
            return std::nullopt;
        }
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
        const std::wstring path = (QStringLiteral("\\\\.\\pipe\\") + pipeName).toStdWString();
        HANDLE pipe = ::CreateNamedPipeW(
            path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, 0, 0, 0, &attributes);
        const DWORD lastError = ::GetLastError();
        ::LocalFree(descriptor);
        if (pipe == INVALID_HANDLE_VALUE) {
            // A pipe of this name exists: FILE_FLAG_FIRST_PIPE_INSTANCE gives "access denied".
            error = lastError == ERROR_ACCESS_DENIED
                        ? QStringLiteral("the pipe exists already; another program made it")
                        : systemError(lastError);
            return std::nullopt;
        }
        return PipeClaim(pipe);
    }

private:
    explicit PipeClaim(HANDLE pipe) : pipe_(pipe) {}

    // The system's words for the error `code`, as everywhere else in the program.
    static QString systemError(DWORD code) {
        return QString::fromStdString(SystemErrorText(win32::ErrnoFor(code)));
    }

    Handle pipe_;
};

}  // namespace

ChannelUser CurrentChannelUser() {
    return ProcessUser(::GetCurrentProcessId()).value_or(std::string());
}

std::optional<ChannelUser> ServerUser(QLocalSocket& socket) {
    // The sender waits for the answer, so the server it talks to is still there to be asked.
    return PipePeerUser(socket, true);
}

QString DefaultInstanceSocketPath(const std::string& executablePath) {
    const QString name = QFileInfo(PathText(executablePath)).fileName();
    const ChannelUser user = CurrentChannelUser();
    if (name.isEmpty() || user.empty()) {
        return {};
    }
    return name + u'-' + QString::fromStdString(user);
}

class InstanceServer::Listener {
public:
    explicit Listener(InstanceServer& server) : server_(server) {}

    bool listen(const QString& pipeName) {
        if (server_.allowedUser_.empty()) {
            server_.error_ = pipeName + QStringLiteral(": the user is unknown");
            return false;
        }
        QString error;
        const std::optional<PipeClaim> claim =
            PipeClaim::make(pipeName, server_.allowedUser_, error);
        if (!claim) {
            server_.error_ = pipeName + QStringLiteral(": ") + error;
            return false;
        }
        pipe_ = std::make_unique<QLocalServer>();
        pipe_->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(pipe_.get(), &QLocalServer::newConnection, &server_,
                         [this] { acceptConnections(); });
        if (!pipe_->listen(pipeName)) {
            server_.error_ = pipeName + QStringLiteral(": ") + pipe_->errorString();
            pipe_.reset();
            return false;
        }
        return true;  // the claim goes: QLocalServer's instances hold the name now
    }

private:
    void acceptConnections() {
        while (QLocalSocket* socket = pipe_->nextPendingConnection()) {
            // The access list already keeps other users out; this says so for certain, also
            // where the list could not be set. The sender waits for the answer, so it is
            // still there to be asked.
            if (PipePeerUser(*socket, false) != server_.allowedUser_) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            server_.receive(socket);
        }
    }

    InstanceServer& server_;
    std::unique_ptr<QLocalServer> pipe_;
};

InstanceServer::InstanceServer(ChannelUser allowedUser, int readTimeoutMs, QObject* parent)
    : QObject(parent),
      listener_(std::make_unique<Listener>(*this)),
      allowedUser_(std::move(allowedUser)),
      readTimeoutMs_(readTimeoutMs) {}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& socketPath) {
    return listener_->listen(socketPath);
}

int SecondStartPatienceMs() {
    return 6000;
}

void TellSecondStartFailure(const std::string& message) {
    std::fprintf(stderr, "kelmo: %s\n", message.c_str());
    // Without a window of its own: no QApplication was made for a second start. The box
    // shows the line as a sentence of its own.
    QString sentence = QString::fromStdString(message);
    if (!sentence.isEmpty()) {
        sentence[0] = sentence[0].toUpper();
    }
    const std::wstring text = withFullStop(sentence).toStdWString();
    ::MessageBoxW(nullptr, text.c_str(), L"KELMO", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace kelmo
