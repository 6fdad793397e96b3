/*
 * Tests CommClient against a real CommServer over loopback, against a raw listener that never
 * answers, and with nothing listening. It also checks the reading and writing of CommChannelFile.
 * makeClient records exit codes instead of ending the process and shortens the retry and question
 * timings. The checks use the fixture's logHas, logCount, settle and RawPeer.
 */
#include "comm_fixture.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QWidget>

#include "support/rclone_daemon.h"
#include "util/comm_channel_file.h"
#include "util/comm_client.h"
#include "util/comm_server.h"

namespace {

class CommClientTest : public CommTest {
protected:
    void SetUp() override
    {
        CommTest::SetUp();
        // The client sends this window id with its key; it reappears as windowIdOf 3 and in the
        // line "auth_key:3:k".
        Global::setWindowId(3);
    }

    std::unique_ptr<CommClient> makeClient(int port)
    {
        auto client = std::make_unique<CommClient>(QStringLiteral("127.0.0.1"), port);
        client->setExitHandler([this](int code) { _exitCodes.append(code); });
        // 20 ms between retries and a 200 ms answer limit keep the retry and timeout tests fast.
        client->setRetryInterval(20ms);
        client->setQuestionTimeout(200ms);
        return client;
    }

    QList<int> _exitCodes;
};

// Client and server of one process, talking over a real socket.
class CommPairTest : public CommClientTest {
protected:
    void SetUp() override
    {
        CommClientTest::SetUp();
        _server = std::make_unique<CommServer>(freeLoopbackPort());
        _server->setMainWindowVisibleProbe([] { return false; });
        ASSERT_TRUE(_server->start());
        _client = makeClient(_server->port());
        // The spy exists before connect, so the authentication signal cannot be missed.
        QSignalSpy authenticated(_server.get(), &CommServer::clientAuthenticated);
        ASSERT_TRUE(QCoro::waitFor(_client->connect(Global::commClientAuthKey())));
        ASSERT_TRUE(authenticated.wait(3000));
        _clientId = authenticated.first().at(0).toInt();
    }

    std::unique_ptr<CommServer> _server;
    std::unique_ptr<CommClient> _client;
    int _clientId = 0;
};

TEST_F(CommPairTest, ClientAuthenticatesWithItsWindowId)
{
    EXPECT_EQ(_server->windowIdOf(_clientId), 3);
    EXPECT_TRUE(logHas("Connected to main window at 127.0.0.1:" + QString::number(_server->port())));
}

TEST_F(CommPairTest, WindowCountQuestion)
{
    // The count is one higher when the main-window probe returns true: "1" becomes "2".
    EXPECT_EQ(QCoro::waitFor(_client->sendMessageAndReceiveResponse("visible_window_count")), QStringLiteral("1"));
    _server->setMainWindowVisibleProbe([] { return true; });
    EXPECT_EQ(QCoro::waitFor(_client->sendMessageAndReceiveResponse("visible_window_count")), QStringLiteral("2"));
}

TEST_F(CommPairTest, JobsQuestionAnswersFromTheProbe)
{
    const auto ask = [this] {
        return QCoro::waitFor(_server->sendMessageAndReceiveResponse(_clientId, "has_jobs_running"));
    };
    // With no probe the answer is "unknown". After that each answer follows the probe's current
    // value.
    EXPECT_EQ(ask(), QStringLiteral("unknown"));
    bool running = true;
    _client->setJobsRunningProbe([&running] { return running; });
    EXPECT_EQ(ask(), QStringLiteral("yes"));
    running = false;
    EXPECT_EQ(ask(), QStringLiteral("no"));
}

TEST_F(CommPairTest, BackToBackCommandsAreBothCarriedOut)
{
    QSignalSpy shown(_client.get(), &CommClient::showWindowRequested);
    QSignalSpy hidden(_client.get(), &CommClient::hideWindowRequested);
    // The three commands are sent without pauses. All must be handled: one hide, one show, then
    // exit code 0 and a closed connection.
    _server->broadcastMessage("hide_window");
    _server->broadcastMessage("show_window");
    _server->broadcastMessage("terminate");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !_exitCodes.isEmpty(); }, 3000));
    EXPECT_EQ(_exitCodes, QList<int>{0});
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_FALSE(_client->isConnected());
}

TEST_F(CommPairTest, ShowMainWindowReachesTheServer)
{
    QSignalSpy shown(_server.get(), &CommServer::showMainWindowRequested);
    _client->sendMessage("show_main_window");
    EXPECT_TRUE(shown.wait(3000));
}

TEST_F(CommPairTest, LostServerIsReconnected)
{
    // The replacement server binds the same port, which the client keeps retrying.
    const int port = _server->port();
    QSignalSpy connected(_client.get(), &CommClient::connected);
    QSignalSpy lost(_client.get(), &CommClient::connectionLost);
    _server.reset();
    ASSERT_TRUE(lost.wait(3000));

    _server = std::make_unique<CommServer>(port);
    QSignalSpy authenticated(_server.get(), &CommServer::clientAuthenticated);
    ASSERT_TRUE(_server->start());
    ASSERT_TRUE(authenticated.wait(5000));
    EXPECT_EQ(authenticated.first().at(1).toInt(), 3);
    EXPECT_GE(connected.count(), 1);
    EXPECT_GE(_client->retryCount(), 1);
}

TEST_F(CommClientTest, WrongKeyEndsTheProcessWithOne)
{
    CommServer server(freeLoopbackPort());
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.port());
    // connect() succeeds because the socket connects; the rejection of the wrong key arrives later
    // as exit code 1.
    ASSERT_TRUE(QCoro::waitFor(client->connect(QStringLiteral("0123456789abcdef0123456789abcdef"))));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !_exitCodes.isEmpty(); }, 3000));
    EXPECT_EQ(_exitCodes, QList<int>{1});
    EXPECT_TRUE(logHas("Authentication failed"));
    EXPECT_TRUE(server.getClients().isEmpty());
}

// A main window that accepts and never answers.
class SilentServerTest : public CommClientTest {
protected:
    void SetUp() override
    {
        CommClientTest::SetUp();
        ASSERT_TRUE(_listener.listen(QHostAddress::LocalHost));
        _client = makeClient(_listener.serverPort());
        ASSERT_TRUE(QCoro::waitFor(_client->connect(QStringLiteral("k"))));
        ASSERT_TRUE(QTest::qWaitFor([this] { return _listener.hasPendingConnections(); }, 3000));
        _peer = std::make_unique<RawPeer>(_listener.nextPendingConnection());
        // The client's first line is "auth_key:<window id>:<key>".
        ASSERT_TRUE(_peer->waitForLine("auth_key:3:k"));
    }

    QTcpServer _listener;
    std::unique_ptr<CommClient> _client;
    std::unique_ptr<RawPeer> _peer;
};

TEST_F(SilentServerTest, QuestionTimesOutAsUnknown)
{
    // No answer within the 200 ms limit gives "unknown", and the connection stays open.
    EXPECT_EQ(QCoro::waitFor(_client->sendMessageAndReceiveResponse("visible_window_count")),
              QStringLiteral("unknown"));
    EXPECT_TRUE(_client->isConnected());
    // The late answer is not taken for the next question.
    _peer->send("answer:1\n");
    EXPECT_TRUE(QTest::qWaitFor([] { return logHas("Unexpected message from main window: answer:1"); }, 3000));
    auto next = _client->sendMessageAndReceiveResponse("visible_window_count");
    _peer->send("answer:2\n");
    EXPECT_EQ(QCoro::waitFor(std::move(next)), QStringLiteral("2"));
}

TEST_F(SilentServerTest, TerminateDuringAQuestionEndsTheProcess)
{
    auto question = _client->sendMessageAndReceiveResponse("visible_window_count");
    // Only one question may wait at a time; a second fails at once.
    EXPECT_EQ(QCoro::waitFor(settle(_client->sendMessageAndReceiveResponse("visible_window_count"))),
              QStringLiteral("error: A pending response already exists"));
    _peer->send("terminate\n");
    // terminate settles the waiting question as "unknown" and exits with code 0.
    EXPECT_EQ(QCoro::waitFor(std::move(question)), QStringLiteral("unknown"));
    EXPECT_EQ(_exitCodes, QList<int>{0});
}

TEST_F(SilentServerTest, UnexpectedMessageIsLoggedOnly)
{
    _peer->send("hello there\n");
    EXPECT_TRUE(QTest::qWaitFor([] { return logHas("Unexpected message from main window: hello there"); }, 3000));
    EXPECT_TRUE(_client->isConnected());
    EXPECT_TRUE(_exitCodes.isEmpty());
}

TEST_F(CommClientTest, QuestionWithoutConnectionFails)
{
    auto client = makeClient(freeLoopbackPort());
    EXPECT_EQ(QCoro::waitFor(settle(client->sendMessageAndReceiveResponse("visible_window_count"))),
              QStringLiteral("error: Not connected to the main window"));
}

TEST_F(CommClientTest, RetriesTenTimesThenAlertsOnce)
{
    // Nothing listens on this port, so each connection attempt fails.
    auto client = makeClient(freeLoopbackPort());
    QSignalSpy exhausted(client.get(), &CommClient::retriesExhausted);
    EXPECT_FALSE(QCoro::waitFor(client->connect(QStringLiteral("k"))));
    ASSERT_TRUE(exhausted.wait(5000));
    EXPECT_EQ(exhausted.count(), 1);
    // Log counts: one failure for the first attempt plus one per retry, so failures are one more
    // than retries. The counter returns to 0 once retries are exhausted.
    EXPECT_EQ(client->retryCount(), 0);
    EXPECT_EQ(logCount("Retrying connection to main window"), CommClient::maxRetries);
    EXPECT_EQ(logCount("Failed to connect to server: "), CommClient::maxRetries + 1);
    EXPECT_TRUE(logHas("Failed to connect to server after 10 attempts. Exiting..."));
    // Exhaustion ends no process; it shows exactly one visible top-level window titled "Error".
    EXPECT_TRUE(_exitCodes.isEmpty());

    int alerts = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        alerts += widget->isVisible() && widget->windowTitle() == QStringLiteral("Error") ? 1 : 0;
    EXPECT_EQ(alerts, 1);
}

TEST_F(CommClientTest, SecondStartActivatesTheRunningMainWindow)
{
    // With no server running, activation reports false.
    EXPECT_FALSE(QCoro::waitFor(CommClient::activateRunningInstance()));

    CommServer server(freeLoopbackPort());
    ASSERT_TRUE(server.start());
    QSignalSpy shown(&server, &CommServer::showMainWindowRequested);
    QSignalSpy authenticated(&server, &CommServer::clientAuthenticated);
    // The stored port 1 is replaced by the server's port after a successful activation.
    Global::setCommPort(1);
    EXPECT_TRUE(QCoro::waitFor(CommClient::activateRunningInstance()));
    EXPECT_TRUE(QTest::qWaitFor([&shown] { return shown.count() == 1; }, 3000));
    EXPECT_EQ(authenticated.count(), 1);
    EXPECT_EQ(Global::commPort(), server.port());
}

TEST_F(CommClientTest, ChannelFileIsTrustedOnlyWhenPrivate)
{
    ASSERT_TRUE(CommChannelFile::write({1234, QStringLiteral("abc")}));
    ASSERT_TRUE(CommChannelFile::read());
    EXPECT_EQ(CommChannelFile::read()->port, 1234);
    EXPECT_EQ(CommChannelFile::read()->key, QStringLiteral("abc"));

    // A file also readable by the group is refused and logged.
    QFile::setPermissions(CommChannelFile::path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_FALSE(CommChannelFile::read());
    EXPECT_TRUE(logHas("not private to this user"));

    // Each body is refused even with owner-only permissions: an empty object, text that is not
    // JSON, port 70000 (above 65535) and an empty key.
    for (const QByteArray& body : {QByteArray("{}"), QByteArray("garbage"), QByteArray(R"({"port":70000,"key":"k"})"),
                                   QByteArray(R"({"port":5,"key":""})")}) {
        QFile file(CommChannelFile::path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body);
        file.close();
        QFile::setPermissions(CommChannelFile::path(), QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_FALSE(CommChannelFile::read()) << body.toStdString();
    }

    CommChannelFile::write({1234, QStringLiteral("abc")});
    // The file is removed only when the given port matches the one stored in it.
    CommChannelFile::removeIfOwnPort(999);
    EXPECT_TRUE(CommChannelFile::read());
    CommChannelFile::removeIfOwnPort(1234);
    EXPECT_FALSE(QFile::exists(CommChannelFile::path()));
}

}  // namespace
