#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "util/comm_message.h"

class CommPendingAnswer;
class QTcpSocket;

// An extra window's end of the inter-window channel (a second start makes a
// short-lived one of its own). Connects to the main window process on
// 127.0.0.1, authenticates with the process's key, and after a lost or failed
// connection tries again every 10 s, at most 10 times in the process's life.
class CommClient : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRetries = 10;
    static constexpr std::chrono::milliseconds kDefaultRetryInterval{10000};
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{5000};
    static constexpr std::chrono::milliseconds kDefaultQuestionTimeout{3000};

    explicit CommClient(QString host = QStringLiteral("127.0.0.1"), std::optional<int> port = std::nullopt,
                        QObject* parent = nullptr);
    ~CommClient() override;

    // The process-wide client (Global::commClient), made on first use with
    // Global::commPort; tests drop it with provider::resetAll().
    static CommClient& instance();

    const QString& host() const { return _host; }
    int port() const { return _port; }
    int retryCount() const { return _retryCount; }
    bool isConnected() const;

    // One connection attempt; true when connected. With a key, the first
    // message authenticates this process's window id. Failure, and a later
    // loss of the connection, schedule the next attempt.
    QCoro::Task<bool> connect(std::optional<QString> key);
    // Closes the connection without trying again.
    void disconnect();

    // Nothing when not connected.
    void sendMessage(const QString& text);
    // Throws std::runtime_error when a question is open or when not
    // connected. Completes with the answer, or "unknown" when the main window
    // process goes away or stays silent past the question time limit.
    QCoro::Task<QString> sendMessageAndReceiveResponse(const QString& message);

    // A second start: reads where the running main window process listens,
    // authenticates, asks it to come forward and closes. True when the
    // message was delivered to the socket.
    static QCoro::Task<bool> activateRunningInstance();

    // Set once the root view has started: answers "has_jobs_running". Until
    // then the answer is "unknown".
    void setJobsRunningProbe(std::function<bool()> probe) { _jobsRunning = std::move(probe); }
    // What "terminate" (0) and "auth_failed" (1) end the process with;
    // common::exitApp unless replaced.
    void setExitHandler(std::function<void(int)> handler) { _exit = std::move(handler); }
    void setRetryInterval(std::chrono::milliseconds interval) { _retryInterval = interval; }
    void setQuestionTimeout(std::chrono::milliseconds timeout) { _questionTimeout = timeout; }

Q_SIGNALS:
    void connected();
    // The connection ended or could not be made.
    void connectionLost();
    // "show_window": show this window, restored first when minimised.
    void showWindowRequested();
    void hideWindowRequested();
    // Every retry is used up; the alert has been raised.
    void retriesExhausted();

private:
    void _handleServerData(const QByteArray& bytes);
    void _handleServerMessage(const QString& text);
    void _handleConnectionEnd(std::optional<QString> key);
    void _retryConnection(std::optional<QString> key);
    void _closeSocket();
    void _exitProcess(int code);

    QString _host;
    int _port;
    QPointer<QTcpSocket> _socket;
    comm_message::LineBuffer _buffer;
    int _retryCount = 0;
    std::shared_ptr<CommPendingAnswer> _pendingResponse;
    std::function<bool()> _jobsRunning;
    std::function<void(int)> _exit;
    std::chrono::milliseconds _retryInterval = kDefaultRetryInterval;
    std::chrono::milliseconds _questionTimeout = kDefaultQuestionTimeout;
};
