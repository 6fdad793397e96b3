/*
 * Shared fixture and helpers for the comm tests. CommTest resets providers, global state and the
 * log around each test and gives each test a temporary home. RawPeer drives a loopback TCP socket
 * by hand and collects complete lines through a LineBuffer. settle runs a string task to its end
 * and turns a thrown exception into text. Tests start a server, connect RawPeers to its port, then
 * poll the peer's lines or socket state with the wait helpers, which keep the event loop running
 * while they wait.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>

#include "model/global.h"
#include "support/log_check.h"
#include "support/temp_home.h"
#include "util/comm_message.h"
#include "util/provider.h"

using namespace std::chrono_literals;

class CommTest : public ::testing::Test {
protected:
    // Clearing the log here means log lines from an earlier test cannot satisfy this test's logHas
    // or logCount checks.
    void SetUp() override
    {
        provider::resetAll();
        Global::resetForTests();
        Global::logger().clear();
    }
    void TearDown() override
    {
        provider::resetAll();
        Global::resetForTests();
    }

    static int logCount(const QString& text) { return test_support::logCount(text); }
    static bool logHas(const QString& text) { return test_support::logContains(text); }

    TempHome _home;
};

// A peer that speaks the wire format by hand, to send what our own client
// never would.
class RawPeer {
public:
    // Blocks for up to 3000 ms while connecting; connected() reports whether that worked.
    explicit RawPeer(int port)
    {
        _socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        _connected = _socket.waitForConnected(3000);
        // Each read goes through the line buffer, which returns only whole lines, so a line split
        // across reads is appended once, when its newline arrives.
        QObject::connect(&_socket, &QTcpSocket::readyRead, [this] { lines += _buffer.feed(_socket.readAll()); });
    }
    // Takes ownership of a socket the server side accepted; from then on socket() returns it, and
    // the peer counts as connected without a check.
    explicit RawPeer(QTcpSocket* accepted) : _connected(true)
    {
        _accepted.reset(accepted);
        QObject::connect(accepted, &QTcpSocket::readyRead, [this] { lines += _buffer.feed(socket().readAll()); });
    }

    bool connected() const { return _connected; }
    // The accepted socket wins when there is one; otherwise it is the socket this peer opened
    // itself.
    QTcpSocket& socket() { return _accepted ? *_accepted : _socket; }
    void send(const QByteArray& raw)
    {
        socket().write(raw);
        // flush pushes the bytes out at once instead of leaving them for the event loop, so
        // separate sends reach the server in call order.
        socket().flush();
    }
    bool waitForLine(const QString& line, int ms = 3000)
    {
        // Keeps the event loop running until this exact line has arrived or ms have passed;
        // returns false on timeout.
        return QTest::qWaitFor([&] { return lines.contains(line); }, ms);
    }
    bool waitForClose(int ms = 3000)
    {
        return QTest::qWaitFor([&] { return socket().state() == QAbstractSocket::UnconnectedState; }, ms);
    }

    QStringList lines;

private:
    QTcpSocket _socket;
    std::unique_ptr<QTcpSocket> _accepted;
    comm_message::LineBuffer _buffer;
    bool _connected = false;
};

// Runs a task to its end from a test, also one that fails before it first
// waits (QCoro::waitFor would never return then); an error becomes
// "error: " + its text.
inline QCoro::Task<QString> settle(QCoro::Task<QString> task)
{
    // The sleep makes this coroutine suspend before it awaits the inner task, so waitFor always
    // sees a suspension, and an exception the inner task throws at once lands in the catch below.
    co_await QCoro::sleepFor(1ms);
    try {
        co_return co_await std::move(task);
    } catch (const std::exception& e) {
        co_return QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
}
