// The instance channel on Windows: a named pipe served by QLocalServer. Its access list
// (QLocalServer::UserAccessOption) lets only this user open the pipe; who runs the other end
// is asked of the system through the pipe's process ids and those processes' tokens.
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

#include "widgets/InstanceChannel.h"
#include "widgets/InstanceChannelPlatform.h"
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
        pipe_ = std::make_unique<QLocalServer>();
        pipe_->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(pipe_.get(), &QLocalServer::newConnection, &server_,
                         [this] { acceptConnections(); });
        if (server_.allowedUser_.empty() || !pipe_->listen(pipeName)) {
            server_.error_ = pipeName + QStringLiteral(": ") + pipe_->errorString();
            pipe_.reset();
            return false;
        }
        return true;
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
    // Without a window of its own: no QApplication was made for a second start.
    const std::wstring text = QString::fromStdString(message).toStdWString();
    ::MessageBoxW(nullptr, text.c_str(), L"KELMO", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace kelmo
