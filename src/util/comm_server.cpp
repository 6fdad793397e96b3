/*
 * Runs the main window process's end of the channel. start() binds a localhost port and publishes
 * it with the key; each accepted socket gets a client id, a ChildWindow entry and an
 * authentication deadline. Incoming bytes pass through that entry's LineBuffer to _handleMessage,
 * which acts only on an auth_key line until the client is authenticated. Each client has at most
 * one open question in _pendingResponses, completed by an answer line, by the client's removal or
 * by the destructor. Removals go through _disconnectClient, serialised by _lock.
 */
#include "util/comm_server.h"

#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWindow>

#include <stdexcept>

#include "model/global.h"
#include "util/comm_channel_file.h"
#include "util/comm_pending_answer.h"
#include "util/dprint.h"
#include "util/provider.h"

namespace {

std::unique_ptr<CommServer>& serverInstance()
{
    // The function-local static is shared by instance() and the reset hook.
    static std::unique_ptr<CommServer> server;
    return server;
}

// A peer that stops reading could hold a closing socket forever.
constexpr int kCloseGraceMs = 5000;

// Lets the socket finish writing and delete itself on disconnected, or aborts and deletes it after
// the grace period.
void closeSocket(QTcpSocket* socket)
{
    if (!socket)
        return;
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kCloseGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Pending bytes (an "auth_failed") are still written before the close.
    socket->disconnectFromHost();
    // With nothing left to write the socket may already be closed here, so it is deleted without
    // waiting for a signal.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

}  // namespace

CommServer::CommServer(int port, QObject* parent) : QObject(parent), _port(port) {}

CommServer::~CommServer()
{
    // Only a listening server has published the channel file in start().
    if (isListening())
        CommChannelFile::removeIfOwnPort(_port);
    // Askers resume now, while the tables they touch still exist.
    auto pending = std::move(_pendingResponses);
    // The moved-from map is cleared, so an asker resumed by complete() finds no entry of its own
    // to erase while this loop walks the moved copy.
    _pendingResponses.clear();
    for (auto& [id, answer] : pending)
        answer->complete(QString::fromLatin1(comm_message::kUnknown));
    // The sockets die with this object; their last signals must not reach
    // a half-destroyed table.
    for (auto& [id, child] : _clients) {
        if (child.socket)
            child.socket->disconnect(this);
    }
    // The global is cleared only when it still points at this server.
    if (Global::commServer() == this)
        Global::setCommServer(nullptr);
}

CommServer& CommServer::instance()
{
    auto& server = serverInstance();
    if (!server) {
        // The server is made but not started; start() binds it.
        server = std::make_unique<CommServer>(Global::commPort());
        Global::setCommServer(server.get());
        provider::registerReset([] { serverInstance().reset(); });
    }
    return *server;
}

bool CommServer::isListening() const { return _serverSocket && _serverSocket->isListening(); }

bool CommServer::start()
{
    if (isListening())
        return true;
    // The QTcpServer is made once and reused if an earlier start() failed.
    if (!_serverSocket) {
        _serverSocket = new QTcpServer(this);
        connect(_serverSocket, &QTcpServer::newConnection, this, &CommServer::_acceptConnections);
    }
    // Example: port 5000 with maxRetries 10 tries 5000 through 5010, eleven ports, stopping early
    // at 65535.
    for (int attempt = 0; attempt <= maxRetries && _port + attempt <= 65535; ++attempt) {
        const int candidate = _port + attempt;
        if (_serverSocket->listen(QHostAddress::LocalHost, quint16(candidate))) {
            _port = candidate;
            Global::setCommPort(candidate);
            CommChannelFile::write({candidate, Global::commClientAuthKey()});
            dprint::appLogDebug(QStringLiteral("Main window started on port ") + QString::number(candidate));
            return true;
        }
        // Only "address in use" moves on to the next port; any other error ends the search.
        if (_serverSocket->serverError() != QAbstractSocket::AddressInUseError) {
            dprint::appLogError(QStringLiteral("Failed to start the window channel: ")
                                + _serverSocket->errorString());
            return false;
        }
    }
    dprint::appLogError(QStringLiteral("Failed to find a free port after multiple attempts."));
    return false;
}

void CommServer::_acceptConnections()
{
    // One newConnection signal can stand for several sockets, so all pending ones are drained.
    while (QTcpSocket* socket = _serverSocket->nextPendingConnection()) {
        // Ids start at 1 and only grow, so the ordered map keeps connections in accept order.
        const int clientId = _nextClientId++;
        socket->setParent(this);
        ChildWindow& child = _clients[clientId];
        child.socket = socket;

        // The timer is a child of the socket and dies with it; authDeadline then reads as null.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        deadline->setInterval(_authTimeout);
        connect(deadline, &QTimer::timeout, this, [this, clientId] {
            const auto it = _clients.find(clientId);
            // A client already removed or authenticated is left alone.
            if (it == _clients.end() || it->second.windowId)
                return;
            dprint::appLogWarning(QStringLiteral("Child connection ") + QString::number(clientId)
                                  + QStringLiteral(" did not authenticate in time"));
            _disconnectClient(clientId);
        });
        deadline->start();
        child.authDeadline = deadline;

        dprint::appLogInfo(QStringLiteral("Child connected: ") + QString::number(clientId));
        // Handlers capture the id and look the entry up again, since the entry can be erased
        // between signals.
        connect(socket, &QTcpSocket::readyRead, this,
                [this, clientId, socket] { _handleClientData(clientId, socket->readAll()); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, clientId] { _disconnectClient(clientId); });
        connect(socket, &QTcpSocket::disconnected, this, [this, clientId] { _disconnectClient(clientId); });
    }
}

void CommServer::_handleClientData(int clientId, const QByteArray& bytes)
{
    const auto it = _clients.find(clientId);
    if (it == _clients.end())
        return;
    const QStringList lines = it->second.buffer.feed(bytes);
    // Lines completed in the same chunk are dropped along with the connection.
    if (it->second.buffer.overflowed()) {
        dprint::appLogWarning(QStringLiteral("Child connection ") + QString::number(clientId)
                              + QStringLiteral(" sent an oversized message"));
        _disconnectClient(clientId);
        return;
    }
    for (const QString& line : lines) {
        // A message may have ended the connection.
        if (!_clients.count(clientId))
            return;
        _handleMessage(clientId, line);
    }
}

void CommServer::_handleMessage(int clientId, const QString& text)
{
    using namespace comm_message;
    const auto it = _clients.find(clientId);
    if (it == _clients.end())
        return;
    const QString n = QString::number(clientId);

    // Checked before the authenticated test so a new connection can present its key.
    if (text.startsWith(QLatin1String(kAuthKey))) {
        _handleAuthentication(clientId, text);
        return;
    }
    if (!it->second.windowId) {
        dprint::appLogWarning(QStringLiteral("Ignored a message from unauthenticated child connection ") + n);
        return;
    }
    if (text.startsWith(QLatin1String(kAnswer))) {
        const auto pending = _pendingResponses.find(clientId);
        if (pending != _pendingResponses.end()) {
            const auto answer = pending->second;
            _pendingResponses.erase(pending);
            // Example: "answer:3" completes the question with "3". The entry is erased first, so a
            // resumed asker finds the slot free.
            answer->complete(text.mid(int(qstrlen(kAnswer))));
        } else {
            dprint::appLogInfo(QStringLiteral("Unexpected message from child window ") + n + QStringLiteral(": ") + text);
        }
        return;
    }
    if (text.startsWith(QLatin1String(kChildClosing))) {
        bool ok = false;
        const int windowId = text.mid(int(qstrlen(kChildClosing))).trimmed().toInt(&ok);
        if (ok)
            dprint::appLogInfo(QStringLiteral("Child window ") + QString::number(windowId) + QStringLiteral(" is closing"));
        return;
    }
    if (text == QLatin1String(kVisibleWindowCount)) {
        // Example: two authenticated windows and a visible main window give "answer:3".
        const int count = int(getClients().size()) + (_isMainWindowVisible() ? 1 : 0);
        _writeTo(clientId, QLatin1String(kAnswer) + QString::number(count));
        return;
    }
    if (text == QLatin1String(kActivateApp)) {
        dprint::appLogDebug(QStringLiteral("Activate app"));
        Q_EMIT showMainWindowRequested();
        // Besides the main window, every authenticated window is told to show itself.
        broadcastMessage(QLatin1String(kShowWindow));
        return;
    }
    if (text == QLatin1String(kShowMainWindow)) {
        Q_EMIT showMainWindowRequested();
        return;
    }
    dprint::appLogInfo(QStringLiteral("Unexpected message from child window ") + n + QStringLiteral(": ") + text);
}

void CommServer::_handleAuthentication(int clientId, const QString& text)
{
    // The text holds the key: it is never logged.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return;
    ChildWindow& child = _clients.at(clientId);
    bool ok = false;
    const int windowId = parts[1].toInt(&ok);
    if (ok && windowId >= 0 && !parts[2].isEmpty()
        && comm_message::keysEqual(parts[2], Global::commClientAuthKey())) {
        child.windowId = windowId;
        // A stopped deadline no longer disconnects the authenticated client.
        if (child.authDeadline)
            child.authDeadline->stop();
        Q_EMIT clientAuthenticated(clientId, windowId);
        return;
    }
    dprint::appLogError(QStringLiteral("Child window ") + QString::number(clientId)
                        + QStringLiteral(" failed authentication"));
    // The refusal is written before closing; closeSocket lets it reach the peer.
    _writeTo(clientId, QLatin1String(comm_message::kAuthFailed));
    _disconnectClient(clientId);
}

bool CommServer::_writeTo(int clientId, const QString& text, QString* error)
{
    const auto it = _clients.find(clientId);
    // The QPointer reads as null once the socket has been deleted.
    QTcpSocket* socket = it == _clients.end() ? nullptr : it->second.socket.data();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        if (error)
            *error = QStringLiteral("not connected");
        return false;
    }
    // write returns -1 on failure; otherwise the frame is queued for sending.
    if (socket->write(comm_message::frame(text)) < 0) {
        if (error)
            *error = socket->errorString();
        return false;
    }
    return true;
}

void CommServer::sendMessageToClient(int clientId, const QString& text)
{
    // windowIdOf is empty for an unknown or unauthenticated client, so neither gets the text.
    if (!windowIdOf(clientId))
        return;
    _writeTo(clientId, text);
}

void CommServer::broadcastMessage(const QString& text)
{
    QList<int> failed;
    for (const int clientId : getClients()) {
        QString error;
        if (!_writeTo(clientId, text, &error)) {
            dprint::appLogError(QStringLiteral("Error sending to child window ") + QString::number(clientId)
                                + QStringLiteral(": ") + error);
            failed.append(clientId);
        }
    }
    // Failed clients are removed only after every window has been written to.
    for (const int clientId : failed)
        _disconnectClient(clientId);
}

QCoro::Task<QString> CommServer::sendMessageAndReceiveResponse(int clientId, const QString& message)
{
    const QString n = QString::number(clientId);
    if (!windowIdOf(clientId))
        throw std::runtime_error(("Client " + n + " not found").toStdString());
    if (_pendingResponses.count(clientId))
        throw std::runtime_error(("A pending response already exists for client " + n).toStdString());

    auto pending = std::make_shared<CommPendingAnswer>();
    // Registered before writing; a failed write removes it again before throwing.
    _pendingResponses[clientId] = pending;
    QString error;
    if (!_writeTo(clientId, message, &error)) {
        _pendingResponses.erase(clientId);
        throw std::runtime_error(("Error sending to child window " + n + ": " + error).toStdString());
    }
    QPointer<CommServer> self(this);
    // The local shared_ptr keeps the question alive even when its entry is erased meanwhile.
    const QString answer = co_await pending->wait(_questionTimeout);
    // The server can be destroyed while the asker waits.
    if (self) {
        const auto it = _pendingResponses.find(clientId);
        // Erased only when the slot still holds this question, not a later one for the same
        // client.
        if (it != _pendingResponses.end() && it->second == pending)
            _pendingResponses.erase(it);
    }
    co_return answer;
}

QList<int> CommServer::getClients() const
{
    QList<int> ids;
    for (const auto& [clientId, child] : _clients) {
        if (child.windowId)
            ids.append(clientId);
    }
    return ids;
}

std::optional<int> CommServer::windowIdOf(int clientId) const
{
    const auto it = _clients.find(clientId);
    return it == _clients.end() ? std::nullopt : it->second.windowId;
}

QCoro::Task<void> CommServer::_disconnectClient(int clientId)
{
    QPointer<CommServer> self(this);
    // Removals run one at a time; errorOccurred and disconnected can both ask to remove the same
    // client.
    auto guard = co_await _lock.lock();
    // The server may have been destroyed while waiting for the lock.
    if (!self)
        co_return;
    const auto it = _clients.find(clientId);
    // A second removal of the same client finds no entry and stops here.
    if (it == _clients.end())
        co_return;
    // Moved out before erasing so the socket pointer survives the erase.
    ChildWindow child = std::move(it->second);
    _clients.erase(it);

    // The socket's remaining signals no longer reach this server while it closes.
    if (child.socket)
        child.socket->disconnect(this);
    closeSocket(child.socket);
    dprint::appLogInfo(QStringLiteral("Child window ")
                       + (child.windowId ? QString::number(*child.windowId) : QStringLiteral("null"))
                       + QStringLiteral(" has been disconnected and removed."));

    const auto pending = _pendingResponses.find(clientId);
    if (pending != _pendingResponses.end()) {
        const auto answer = pending->second;
        _pendingResponses.erase(pending);
        // An open question ends with "unknown" so its asker resumes.
        answer->complete(QString::fromLatin1(comm_message::kUnknown));
    }
    if (self)
        Q_EMIT clientRemoved(clientId);
}

bool CommServer::_isMainWindowVisible() const
{
    // A set probe replaces the default window scan.
    if (_mainWindowVisible)
        return _mainWindowVisible();
    // Without a GUI application there are no windows to scan.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        // Only ordinary windows and dialogs count; popups and tooltips do not.
        if (window->isVisible() && (window->type() == Qt::Window || window->type() == Qt::Dialog))
            return true;
    }
    return false;
}
