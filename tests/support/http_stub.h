#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QTcpServer>

// A small HTTP server on 127.0.0.1 for what a real rclone daemon cannot
// produce: late headers, a non-JSON 200, a dropped connection, no answer.
// Runs on the test's own event loop.
class HttpStub : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray body = "{}";
        QByteArray contentType = "application/json";
        int headerDelayMs = 0;  // wait this long before sending anything
        bool drop = false;      // close the connection without an answer
        bool silent = false;    // never answer, keep the connection open
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };

    explicit HttpStub(QObject* parent = nullptr);
    QString url() const;
    int port() const { return _server.serverPort(); }

    void enqueue(Response response) { _queue.enqueue(std::move(response)); }
    void setDefault(Response response) { _default = std::move(response); }
    const QList<Request>& requests() const { return _requests; }

Q_SIGNALS:
    void requestReceived();

private:
    void handleConnection();

    QTcpServer _server;
    QQueue<Response> _queue;
    Response _default;
    QList<Request> _requests;
};
