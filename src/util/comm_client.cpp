/*
 * Connects a window process to the main window over TCP and exchanges framed text lines with it.
 * connect() opens a socket, waits for it to settle, and sends the authentication line when a key
 * is given. It wires reads and errors to handlers that ignore any socket other than the current
 * one, and a failure or lost connection schedules a retry until maxRetries is reached. Incoming
 * lines either answer the single pending question of sendMessageAndReceiveResponse() or are
 * commands: report running jobs, show or hide the window, or end the process.
 * activateRunningInstance() uses a short-lived client to bring an already running main window
 * forward.
 */
#include "util/comm_client.h"

#include <QTcpSocket>
#include <QTimer>

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <stdexcept>

#include "model/global.h"
#include "util/comm_channel_file.h"
#include "util/comm_pending_answer.h"
#include "util/common.h"
#include "util/dlg_util.h"
#include "util/dprint.h"
#include "util/main_page_ref.h"
#include "util/provider.h"

namespace {

std::unique_ptr<CommClient>& clientInstance()
{
    // Owned here; Global only receives a raw pointer to it, and a provider reset destroys it.
    static std::unique_ptr<CommClient> client;
    return client;
}

// Long enough for a few bytes to leave over loopback.
constexpr int kFlushTimeoutMs = 2000;

}  // namespace

CommClient::CommClient(QString host, std::optional<int> port, QObject* parent)
    : QObject(parent), _host(std::move(host)), _port(port.value_or(Global::commPort()))
{
}

CommClient::~CommClient()
{
    _closeSocket();
    if (Global::commClient() == this)
        Global::setCommClient(nullptr);
}

CommClient& CommClient::instance()
{
    auto& client = clientInstance();
    if (!client) {
        client = std::make_unique<CommClient>();
        Global::setCommClient(client.get());
        // Registered on each creation; after a reset, the next instance() call builds a new client
        // and registers again.
        provider::registerReset([] { clientInstance().reset(); });
    }
    return *client;
}

bool CommClient::isConnected() const
{
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<bool> CommClient::connect(std::optional<QString> key)
{
    // Any earlier socket is closed first, which also completes a pending question with the unknown
    // answer.
    _closeSocket();
    auto* socket = new QTcpSocket(this);
    _socket = socket;
    _buffer = comm_message::LineBuffer();

    QPointer<CommClient> self(this);
    socket->connectToHost(_host, quint16(_port));
    // Waits for either outcome: a refused connection ends the wait at once
    // instead of at the time limit.
    while (socket->state() != QAbstractSocket::ConnectedState
           && socket->state() != QAbstractSocket::UnconnectedState) {
        // Each await covers one state change, up to kDefaultConnectTimeout; an empty result means
        // the time ran out and ends the wait with the socket not connected.
        const auto changed = co_await qCoro(socket, &QAbstractSocket::stateChanged, kDefaultConnectTimeout);
        if (!self || !changed)
            break;
    }
    // The client may have been destroyed while suspended, so self is checked before any member is
    // touched.
    const bool ok = self && socket->state() == QAbstractSocket::ConnectedState;
    if (!self)
        co_return false;
    if (_socket != socket) {
        // A newer attempt or a disconnect() took over meanwhile.
        socket->deleteLater();
        co_return false;
    }
    // A failed attempt counts as a lost connection: listeners hear connectionLost and a retry is
    // scheduled.
    if (!ok) {
        dprint::appLogError(QStringLiteral("Failed to connect to server: ") + socket->errorString());
        _socket = nullptr;
        socket->deleteLater();
        Q_EMIT connectionLost();
        _retryConnection(key);
        co_return false;
    }

    dprint::appLogInfo(QStringLiteral("Connected to main window at ") + _host + QStringLiteral(":")
                       + QString::number(_port));
    // Handlers capture the socket and act only while it is still _socket, so late signals from a
    // replaced socket are ignored.
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == _socket)
            _handleServerData(socket->readAll());
    });
    const auto onEnd = [this, socket, key] {
        if (socket == _socket)
            _handleConnectionEnd(key);
    };
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, onEnd);
    QObject::connect(socket, &QTcpSocket::disconnected, this, onEnd);

    // The line is the auth prefix, the window id, ':' and the key; for window id 2 that is the
    // prefix followed by "2:" and the key.
    if (key)
        sendMessage(QLatin1String(comm_message::kAuthKey) + QString::number(Global::windowId())
                    + QLatin1Char(':') + *key);
    Q_EMIT connected();
    // Bytes that arrived while the coroutine was suspended, before the readyRead handler existed,
    // are handled now rather than at the next read.
    if (socket->bytesAvailable() > 0)
        _handleServerData(socket->readAll());
    co_return true;
}

void CommClient::disconnect() { _closeSocket(); }

void CommClient::_closeSocket()
{
    // _socket is cleared and this client's connections are cut before the disconnect, so a
    // deliberate close starts no end handler and no retry.
    if (QTcpSocket* socket = _socket) {
        _socket = nullptr;
        socket->disconnect(this);
        // The socket deletes itself once disconnected, or right away below if it is already
        // unconnected.
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    }
    // A question still waiting is answered with the unknown reply rather than left to time out.
    if (auto pending = std::exchange(_pendingResponse, nullptr))
        pending->complete(QString::fromLatin1(comm_message::kUnknown));
}

void CommClient::_handleConnectionEnd(std::optional<QString> key)
{
    _closeSocket();
    Q_EMIT connectionLost();
    _retryConnection(std::move(key));
}

void CommClient::_retryConnection(std::optional<QString> key)
{
    // After maxRetries retries an alert is shown, the count restarts from zero and
    // retriesExhausted() fires; no further retry is scheduled.
    if (_retryCount >= maxRetries) {
        dprint::appLogError(QStringLiteral("Failed to connect to server after ") + QString::number(maxRetries)
                            + QStringLiteral(" attempts. Exiting..."));
        try {
            dlg_util::showAlertDialog(QStringLiteral("OK"),
                                      QStringLiteral("Failed to connect to the main window. Please restart the application."),
                                      main_page::scaffoldContext(), QStringLiteral("Error"));
        } catch (const std::exception& e) {
            // An alert that cannot be shown is only logged, so retriesExhausted() still fires.
            dprint::appLogError(QStringLiteral("Could not show the alert: ") + QString::fromUtf8(e.what()));
        }
        _retryCount = 0;
        Q_EMIT retriesExhausted();
        return;
    }
    ++_retryCount;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(_retryInterval).count();
    dprint::appLogWarning(QStringLiteral("Retrying connection to main window in %1 seconds... (Attempt %2/%3)")
                              .arg(seconds)
                              .arg(_retryCount)
                              .arg(maxRetries));
    // The retry reuses the same key; the timer uses this client as its context, so it does not
    // fire after the client is destroyed.
    QTimer::singleShot(_retryInterval, this, [this, key] { connect(key); });
}

void CommClient::sendMessage(const QString& text)
{
    // Messages sent while not connected are dropped.
    if (isConnected())
        _socket->write(comm_message::frame(text));
}

QCoro::Task<QString> CommClient::sendMessageAndReceiveResponse(const QString& message)
{
    // Only one question may be outstanding, since an answer line carries nothing that matches it
    // to a question.
    if (_pendingResponse)
        throw std::runtime_error("A pending response already exists");
    if (!isConnected())
        throw std::runtime_error("Not connected to the main window");

    auto pending = std::make_shared<CommPendingAnswer>();
    _pendingResponse = pending;
    sendMessage(message);
    QPointer<CommClient> self(this);
    const QString answer = co_await pending->wait(_questionTimeout);
    // The slot is cleared only if it still holds this question; an answer or a close may already
    // have cleared it, and a newer question may own it.
    if (self && _pendingResponse == pending)
        _pendingResponse.reset();
    co_return answer;
}

void CommClient::_handleServerData(const QByteArray& bytes)
{
    const QStringList lines = _buffer.feed(bytes);
    // A line past the buffer's limit drops the connection without dispatching any line from this
    // read.
    if (_buffer.overflowed()) {
        dprint::appLogWarning(QStringLiteral("The main window sent an oversized message"));
        _closeSocket();
        return;
    }
    QPointer<CommClient> self(this);
    for (const QString& line : lines) {
        // Handling a line may destroy this client, so the loop stops as soon as it is gone.
        if (!self)
            return;
        _handleServerMessage(line);
    }
}

void CommClient::_handleServerMessage(const QString& text)
{
    using namespace comm_message;
    dprint::appLogInfo(QStringLiteral("Received from main window: ") + text);

    // An answer goes to the waiting question without its prefix; with no question waiting it is
    // only logged.
    if (text.startsWith(QLatin1String(kAnswer))) {
        if (auto pending = std::exchange(_pendingResponse, nullptr))
            pending->complete(text.mid(int(qstrlen(kAnswer))));
        else
            dprint::appLogInfo(QStringLiteral("Unexpected message from main window: ") + text);
        return;
    }
    if (text == QLatin1String(kHasJobsRunning)) {
        // With no jobs callback installed the reply is the unknown value; otherwise it is yes or
        // no from the callback.
        const QString answer = !_jobsRunning ? QString::fromLatin1(kUnknown)
                               : _jobsRunning() ? QStringLiteral("yes")
                                                : QStringLiteral("no");
        sendMessage(QLatin1String(kAnswer) + answer);
        return;
    }
    if (text == QLatin1String(kTerminate)) {
        _closeSocket();
        // Terminate exits with status 0; failed authentication below exits with 1.
        _exitProcess(0);
        return;
    }
    if (text == QLatin1String(kShowWindow)) {
        Q_EMIT showWindowRequested();
        return;
    }
    if (text == QLatin1String(kHideWindow)) {
        Q_EMIT hideWindowRequested();
        return;
    }
    if (text == QLatin1String(kAuthFailed)) {
        dprint::appLogError(QStringLiteral("Authentication failed"));
        _closeSocket();
        _exitProcess(1);
        return;
    }
    dprint::appLogInfo(QStringLiteral("Unexpected message from main window: ") + text);
}

void CommClient::_exitProcess(int code)
{
    // An installed exit handler replaces the real process exit.
    if (_exit)
        _exit(code);
    else
        common::exitApp(code);
}

QCoro::Task<bool> CommClient::activateRunningInstance()
{
    // Always wait once, so that callers may block on it with QCoro::waitFor.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const auto info = CommChannelFile::read();
    if (!info) {
        dprint::appLogWarning(QStringLiteral("No running main window to activate"));
        co_return false;
    }
    Global::setCommPort(info->port);
    // A separate client on loopback is used here, not the shared instance, and it is destroyed
    // when this coroutine returns.
    CommClient client(QStringLiteral("127.0.0.1"), info->port);
    // On failure, the retry timer that connect() scheduled has this temporary client as its
    // context, so it never fires.
    if (!co_await client.connect(info->key))
        co_return false;
    client.sendMessage(QLatin1String(comm_message::kActivateApp));
    QTcpSocket* socket = client._socket;
    // Closing writes what is pending first; the process ends right after.
    socket->disconnect(&client);
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        co_await qCoro(socket).waitForDisconnected(kFlushTimeoutMs);
    co_return true;
}
