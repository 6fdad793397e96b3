/*
 * Drives CommServer over loopback with RawPeer clients to check its line protocol. A peer becomes
 * a client only after sending auth_key:<window>:<key> with the process key. A wrong key gets
 * auth_failed and the connection is closed; a peer that never authenticates is dropped without an
 * answer. Authenticated peers send commands, ask visible_window_count, and answer the server's
 * questions with answer:<text>. Port tests check that start moves to the next port when one is
 * busy, gives up after maxRetries more, and writes the port and key to a channel file only its
 * owner can read.
 */
#include "comm_fixture.h"

#include <QFile>
#include <QSignalSpy>

#include <QCoro/QCoroTask>

#include "support/rclone_daemon.h"
#include "util/comm_channel_file.h"
#include "util/comm_server.h"

namespace {

// For example, authLine(4, "k") gives "auth_key:4:k\n".
QByteArray authLine(int windowId, const QString& key)
{
    return "auth_key:" + QByteArray::number(windowId) + ":" + key.toLatin1() + "\n";
}

class CommServerTest : public CommTest {
protected:
    void SetUp() override
    {
        CommTest::SetUp();
        // Each test gets a fresh server on a port that freeLoopbackPort reports as free; the probe
        // reads _mainVisible, so a test can change whether the main window counts as visible
        // between requests.
        _server = std::make_unique<CommServer>(freeLoopbackPort());
        _server->setMainWindowVisibleProbe([this] { return _mainVisible; });
        ASSERT_TRUE(_server->start());
    }

    // A raw peer that has presented the process's key; its connection number.
    int authenticate(RawPeer& peer, int windowId)
    {
        // The spy is created before the send so the clientAuthenticated emission cannot be missed;
        // its first argument is the connection number, and -1 here means no emission within 3000
        // ms.
        QSignalSpy spy(_server.get(), &CommServer::clientAuthenticated);
        peer.send(authLine(windowId, Global::commClientAuthKey()));
        if (!spy.wait(3000))
            return -1;
        return spy.first().at(0).toInt();
    }

    std::unique_ptr<CommServer> _server;
    bool _mainVisible = false;
};

TEST_F(CommServerTest, RightKeyMakesTheConnectionAWindow)
{
    RawPeer peer(_server->port());
    ASSERT_TRUE(peer.connected());
    const int clientId = authenticate(peer, 4);
    // Connection numbers count from 1 for each server and do not depend on the window id the peer
    // claims, which is 4 here.
    ASSERT_EQ(clientId, 1);
    EXPECT_EQ(_server->getClients(), QList<int>{1});
    EXPECT_EQ(_server->windowIdOf(1), 4);
    EXPECT_TRUE(logHas("Child connected: 1"));
}

// Every refusal answers "auth_failed" and ends the connection; a key that is
// right except for its length or last character is refused all the same.
TEST_F(CommServerTest, WrongAuthenticationIsRefused)
{
    const QString key = Global::commClientAuthKey();
    // In order: a wrong key, the key one character short, the same length with the last character
    // changed, one character too long, an empty key, a non-numeric window id and a negative one.
    const QList<QByteArray> attempts = {
        authLine(1, QStringLiteral("not-the-key")),
        authLine(1, key.left(key.size() - 1)),
        authLine(1, key.left(key.size() - 1) + (key.endsWith('0') ? "1" : "0")),
        authLine(1, key + "0"),
        "auth_key:1:\n",
        "auth_key:one:" + key.toLatin1() + "\n",
        "auth_key:-2:" + key.toLatin1() + "\n",
    };
    for (const QByteArray& attempt : attempts) {
        SCOPED_TRACE(attempt.toStdString());
        RawPeer peer(_server->port());
        ASSERT_TRUE(peer.connected());
        peer.send(attempt);
        EXPECT_TRUE(peer.waitForLine("auth_failed"));
        EXPECT_TRUE(peer.waitForClose());
        EXPECT_TRUE(_server->getClients().isEmpty());
    }
    EXPECT_TRUE(logHas("Child window 1 failed authentication"));
    // The key itself never reaches the log.
    EXPECT_FALSE(logHas(key));
}

TEST_F(CommServerTest, UnauthenticatedPeerIsIgnoredAndDropped)
{
    // Shortened so the unauthenticated stranger is dropped well within the 3000 ms that
    // waitForClose allows.
    _server->setAuthTimeout(300ms);
    QSignalSpy shown(_server.get(), &CommServer::showMainWindowRequested);
    // The stranger connects first and takes connection 1, so the authenticated window gets 2,
    // which the final getClients check expects.
    RawPeer stranger(_server->port());
    RawPeer window(_server->port());
    ASSERT_GT(authenticate(window, 1), 0);

    // A key with a ":" in it does not authenticate and is not refused.
    stranger.send("auth_key:7:a:b\nactivate_app\nshow_main_window\nvisible_window_count\n");
    // The broadcast reaching the window but leaving the stranger's lines empty shows that
    // unauthenticated connections are skipped; shown staying at 0 shows the stranger's commands
    // were ignored too.
    _server->broadcastMessage(QStringLiteral("show_window"));
    ASSERT_TRUE(window.waitForLine("show_window"));

    EXPECT_TRUE(stranger.waitForClose());
    EXPECT_TRUE(stranger.lines.isEmpty());
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(_server->getClients(), QList<int>{2});
    EXPECT_TRUE(logHas("Child connection 1 did not authenticate in time"));
    // A connection dropped before authenticating has no window id, which the log prints as null.
    EXPECT_TRUE(logHas("Child window null has been disconnected and removed."));
}

TEST_F(CommServerTest, TwoMessagesInOneWriteAreBothActedOn)
{
    QSignalSpy shown(_server.get(), &CommServer::showMainWindowRequested);
    RawPeer window(_server->port());
    // Authentication and commands may share one write.
    window.send(authLine(2, Global::commClientAuthKey()) + "show_main_window\nchild_closing:2\nactivate_app\n");
    // The auth line and three commands come in one write; once show_window reaches the peer, the
    // server has acted on the write and showMainWindowRequested has fired twice.
    ASSERT_TRUE(window.waitForLine("show_window"));
    EXPECT_EQ(shown.count(), 2);
    EXPECT_TRUE(logHas("Activate app"));
    EXPECT_TRUE(logHas("Child window 2 is closing"));
}

TEST_F(CommServerTest, MessagesSplitAcrossWritesAreJoined)
{
    QSignalSpy shown(_server.get(), &CommServer::showMainWindowRequested);
    RawPeer window(_server->port());
    ASSERT_GT(authenticate(window, 1), 0);
    window.send("show_main");
    // The first write ends in the middle of a command, so show_main_window only exists after the
    // second. child_closing:x has no numeric id, so it neither logs a closing nor counts as an
    // unexpected message.
    window.send("_window\nchild_closing:x\n");
    ASSERT_TRUE(shown.wait(3000));
    EXPECT_FALSE(logHas("is closing"));
    EXPECT_FALSE(logHas("Unexpected message"));
}

TEST_F(CommServerTest, VisibleWindowCountCountsWindowsAndVisibleMain)
{
    RawPeer first(_server->port());
    RawPeer second(_server->port());
    ASSERT_GT(authenticate(first, 1), 0);
    first.send("visible_window_count\n");
    // One window, and the probe reports the main window hidden, so the count is 1.
    EXPECT_TRUE(first.waitForLine("answer:1"));

    ASSERT_GT(authenticate(second, 2), 0);
    _mainVisible = true;
    second.send("visible_window_count\n");
    // Two windows plus the now visible main window make 3.
    EXPECT_TRUE(second.waitForLine("answer:3"));
}

TEST_F(CommServerTest, QuestionIsAnsweredOrGivesUnknown)
{
    // A short limit lets the silent-window case end quickly; settle below keeps an error from
    // hanging waitFor, and here the question ends normally with unknown after 200 ms without an
    // answer.
    _server->setQuestionTimeout(200ms);
    RawPeer window(_server->port());
    const int clientId = authenticate(window, 1);
    ASSERT_GT(clientId, 0);

    // Silent window: "unknown" after the time limit.
    EXPECT_EQ(QCoro::waitFor(settle(_server->sendMessageAndReceiveResponse(clientId, "has_jobs_running"))),
              QStringLiteral("unknown"));
    // The question reaches the window as a bare line.
    EXPECT_EQ(window.lines, QStringList{"has_jobs_running"});

    // A command from the window while the question is open stays a command;
    // the answer after it completes the question.
    QSignalSpy shown(_server.get(), &CommServer::showMainWindowRequested);
    auto question = _server->sendMessageAndReceiveResponse(clientId, "has_jobs_running");
    ASSERT_TRUE(window.waitForLine("has_jobs_running"));
    // show_main_window arrives while the question is open and still raises a request; answer:yes
    // then completes the question with the text after the colon.
    window.send("show_main_window\nanswer:yes\n");
    EXPECT_EQ(QCoro::waitFor(std::move(question)), QStringLiteral("yes"));
    EXPECT_EQ(shown.count(), 1);

    // An answer nobody asked for is only logged.
    window.send("answer:late\n");
    // With no question open, an answer line falls through to the unexpected-message log.
    EXPECT_TRUE(QTest::qWaitFor([] { return logHas("Unexpected message from child window 1: answer:late"); }, 3000));
}

TEST_F(CommServerTest, QuestionFailsForUnknownOrBusyClient)
{
    // No client 9 exists, so the task throws, and settle turns the error into this text.
    EXPECT_EQ(QCoro::waitFor(settle(_server->sendMessageAndReceiveResponse(9, "has_jobs_running"))),
              QStringLiteral("error: Client 9 not found"));

    RawPeer window(_server->port());
    const int clientId = authenticate(window, 1);
    auto first = _server->sendMessageAndReceiveResponse(clientId, "has_jobs_running");
    // Each client can have only one open question: the second fails while the first is still
    // waiting.
    EXPECT_EQ(QCoro::waitFor(settle(_server->sendMessageAndReceiveResponse(clientId, "has_jobs_running"))),
              QStringLiteral("error: A pending response already exists for client 1"));

    // The window going away answers the open question.
    window.socket().disconnectFromHost();
    EXPECT_EQ(QCoro::waitFor(std::move(first)), QStringLiteral("unknown"));
    // The disconnect also removes the client from the list.
    EXPECT_TRUE(_server->getClients().isEmpty());
    EXPECT_TRUE(logHas("Child window 1 has been disconnected and removed."));
}

TEST_F(CommServerTest, OversizedMessageEndsTheConnection)
{
    RawPeer window(_server->port());
    ASSERT_GT(authenticate(window, 1), 0);
    // More than the limit with no newline overflows the server's buffer for this connection, and
    // the server closes it.
    window.send(QByteArray(comm_message::kMaxLineLength + 10, 'a'));
    EXPECT_TRUE(window.waitForClose());
    EXPECT_TRUE(_server->getClients().isEmpty());
}

TEST_F(CommServerTest, BroadcastReachesEveryWindowInOrder)
{
    RawPeer first(_server->port());
    RawPeer second(_server->port());
    ASSERT_GT(authenticate(first, 1), 0);
    ASSERT_GT(authenticate(second, 2), 0);
    // Messages are written in call order, so each peer sees show_window before terminate.
    _server->broadcastMessage("show_window");
    _server->broadcastMessage("terminate");
    EXPECT_TRUE(first.waitForLine("terminate"));
    EXPECT_TRUE(second.waitForLine("terminate"));
    EXPECT_EQ(first.lines, (QStringList{"show_window", "terminate"}));
    _server->sendMessageToClient(2, "hide_window");
    // Client 7 does not exist; the following checks show that neither peer receives anything from
    // this call.
    _server->sendMessageToClient(7, "hide_window");
    EXPECT_TRUE(second.waitForLine("hide_window"));
    EXPECT_EQ(second.lines, (QStringList{"show_window", "terminate", "hide_window"}));
    EXPECT_EQ(first.lines, (QStringList{"show_window", "terminate"}));
}

class CommServerPortTest : public CommTest {};

TEST_F(CommServerPortTest, TakesTheNextPortWhenTheFirstIsBusy)
{
    const int first = freeLoopbackPort();
    // Holding the requested port forces start to move on to another one.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, quint16(first)));

    CommServer server(first);
    ASSERT_TRUE(server.start());
    EXPECT_GT(server.port(), first);
    // The chosen port lies between first + 1 and first + maxRetries.
    EXPECT_LE(server.port(), first + CommServer::maxRetries);
    EXPECT_EQ(Global::commPort(), server.port());
    EXPECT_TRUE(logHas("Main window started on port " + QString::number(server.port())));

    // A second start finds the port and the key, in a file only the user can read.
    const auto info = CommChannelFile::read();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->port, server.port());
    EXPECT_EQ(info->key, Global::commClientAuthKey());
    // 0x7077 covers Qt's owner, group and other permission bits but not the user bits (0x0700), so
    // the check requires owner read and write and nothing for group or other.
    const auto ownerGroupOther = QFile::Permissions(0x7077);
    EXPECT_EQ(QFile::permissions(CommChannelFile::path()) & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(CommServerPortTest, GivesUpAfterElevenBusyPorts)
{
    // Find eleven consecutive free ports and hold them all.
    std::vector<std::unique_ptr<QTcpServer>> occupants;
    int first = 0;
    // Up to 20 tries to hold a run of maxRetries + 1 consecutive ports; a run broken by a port
    // already in use is dropped and a new start port tried. The assert of 11 relies on maxRetries
    // being 10.
    for (int attempt = 0; attempt < 20 && occupants.size() < 11; ++attempt) {
        occupants.clear();
        first = freeLoopbackPort();
        for (int i = 0; i <= CommServer::maxRetries; ++i) {
            auto occupant = std::make_unique<QTcpServer>();
            if (!occupant->listen(QHostAddress::LocalHost, quint16(first + i)))
                break;
            occupants.push_back(std::move(occupant));
        }
    }
    ASSERT_EQ(occupants.size(), 11u);

    CommServer server(first);
    // Every port from first to first + maxRetries is held, so start fails, the server is not
    // listening and no channel file is written.
    EXPECT_FALSE(server.start());
    EXPECT_FALSE(server.isListening());
    EXPECT_TRUE(logHas("Failed to find a free port after multiple attempts."));
    EXPECT_FALSE(CommChannelFile::read());
}

}  // namespace
