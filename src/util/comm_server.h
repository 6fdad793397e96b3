#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "util/async_mutex.h"
#include "util/comm_message.h"

class CommPendingAnswer;
class QTcpServer;
class QTcpSocket;
class QTimer;

// One connection of the server. A connection becomes a window only once it
// has presented the right key; until then nothing it sends is acted on.
struct ChildWindow {
    QPointer<QTcpSocket> socket;
    std::optional<int> windowId;
    comm_message::LineBuffer buffer;
    QPointer<QTimer> authDeadline;
};

// The main window process's end of the inter-window channel. Listens on
// 127.0.0.1 only; extra windows and a second start connect and authenticate
// with the process's key.
class CommServer : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRetries = 10;
    static constexpr std::chrono::milliseconds kDefaultAuthTimeout{5000};
    static constexpr std::chrono::milliseconds kDefaultQuestionTimeout{3000};

    explicit CommServer(int port, QObject* parent = nullptr);
    ~CommServer() override;

    // The process-wide server (Global::commServer), made on first use with
    // Global::commPort; tests drop it with provider::resetAll().
    static CommServer& instance();

    int port() const { return _port; }
    bool isListening() const;

    // Binds 127.0.0.1 at port(), or the next of up to maxRetries ports when
    // one is in use, then accepts connections. The bound port becomes
    // Global::commPort and is published with the key for a second start.
    // False when nothing could be bound; the process goes on without it.
    bool start();

    // Does nothing for a connection that is not open or not authenticated.
    void sendMessageToClient(int clientId, const QString& text);
    // To every authenticated window, in the order they connected.
    void broadcastMessage(const QString& text);

    // Throws std::runtime_error when the client is not open or already has an
    // open question. Completes with the answer, or "unknown" when the window
    // goes away or stays silent past the question time limit.
    QCoro::Task<QString> sendMessageAndReceiveResponse(int clientId, const QString& message);

    // The authenticated connections, in the order they were accepted.
    QList<int> getClients() const;
    std::optional<int> windowIdOf(int clientId) const;

    // Whether the main window counts as visible for "visible_window_count";
    // by default any visible top-level window of this process.
    void setMainWindowVisibleProbe(std::function<bool()> probe) { _mainWindowVisible = std::move(probe); }
    void setAuthTimeout(std::chrono::milliseconds timeout) { _authTimeout = timeout; }
    void setQuestionTimeout(std::chrono::milliseconds timeout) { _questionTimeout = timeout; }

Q_SIGNALS:
    // "activate_app" and "show_main_window": show the main window, restored
    // first when minimised.
    void showMainWindowRequested();
    void clientAuthenticated(int clientId, int windowId);
    void clientRemoved(int clientId);

private:
    void _acceptConnections();
    void _handleClientData(int clientId, const QByteArray& bytes);
    void _handleMessage(int clientId, const QString& text);
    void _handleAuthentication(int clientId, const QString& text);
    bool _writeTo(int clientId, const QString& text, QString* error = nullptr);
    QCoro::Task<void> _disconnectClient(int clientId);
    bool _isMainWindowVisible() const;

    int _port;
    int _nextClientId = 1;
    std::map<int, ChildWindow> _clients;
    QTcpServer* _serverSocket = nullptr;
    std::map<int, std::shared_ptr<CommPendingAnswer>> _pendingResponses;
    AsyncMutex _lock;
    std::function<bool()> _mainWindowVisible;
    std::chrono::milliseconds _authTimeout = kDefaultAuthTimeout;
    std::chrono::milliseconds _questionTimeout = kDefaultQuestionTimeout;
};
