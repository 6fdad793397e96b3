/*
 * Implements the test HTTP server. The constructor listens on a free loopback port, and each
 * accepted socket gets its own buffer and readyRead handler. The handler waits for a full header
 * block plus the Content-Length body, records the request, and answers with the next queued
 * Response, or with the default when the queue is empty. The answer can be sent at once, sent
 * after a timer, cut off by abort, or never sent. requestReceived is emitted for each parsed
 * request before any answer goes out, and sockets delete themselves on disconnect.
 */
#include "support/http_stub.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <stdexcept>

QByteArray HttpStub::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpStub::HttpStub(QObject* parent) : QObject(parent)
{
    // Port 0 lets the system pick a free port, which url() and port() then report.
    if (!_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("HttpStub cannot listen");
    connect(&_server, &QTcpServer::newConnection, this, &HttpStub::handleConnection);
}

QString HttpStub::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
}

void HttpStub::handleConnection()
{
    // Drains every pending connection, since a single newConnection signal can cover several.
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        // The buffer is shared with the lambda so it lives as long as the socket's handler does.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int headerEnd = buffer->indexOf("\r\n\r\n");
            // Without the blank line the headers are incomplete, so the bytes stay buffered for
            // the next readyRead.
            if (headerEnd < 0)
                return;
            Request request;
            // Splitting on '\n' leaves a '\r' at the end of each line, which the trimmed calls
            // remove.
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            qsizetype length = 0;
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray key = lines[i].left(colon).trimmed();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                request.headers.append({key, value});
                if (key.compare("content-length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
            }
            // Headers ending at offset 100 with Content-Length 20 need 124 bytes before the body
            // is complete.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            request.body = buffer->mid(headerEnd + 4, length);
            // Clears the whole buffer, so the next request on this socket starts from empty.
            buffer->clear();
            _requests.append(request);
            const Response response = _queue.isEmpty() ? _default : _queue.dequeue();
            Q_EMIT requestReceived();

            // The delayed send can run after the socket has deleted itself on disconnect; QPointer
            // turns that case into a no-op.
            QPointer<QTcpSocket> guarded(socket);
            auto send = [guarded, response] {
                if (!guarded)
                    return;
                if (response.drop) {
                    guarded->abort();
                    return;
                }
                QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
                out += "Content-Type: " + response.contentType + "\r\n";
                out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
                // Each answer closes the connection, so a client must reconnect for another
                // request.
                out += "Connection: close\r\n\r\n";
                out += response.body;
                guarded->write(out);
                guarded->disconnectFromHost();
            };
            // A silent response is still recorded and signalled, but nothing is sent and the
            // connection stays open.
            if (response.silent)
                return;
            if (response.headerDelayMs > 0)
                QTimer::singleShot(response.headerDelayMs, this, send);
            else
                send();
        });
    }
}
