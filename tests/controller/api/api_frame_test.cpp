/*
 * Tests how API::call talks to an rc daemon. It checks replies from the shared real rclone daemon,
 * a plain HTTP stub, a socket server that only redirects, and a TLS daemon with a self-signed
 * certificate. The checks cover outcome, status code, network error, job id, sent headers and
 * body, header time limits, the SSL switch and descriptor exhaustion. Each test selects a
 * connection through ConnectionController, with the version check stubbed, before calling.
 * TearDown restores the header timeout and resets all providers.
 */
#include <QDir>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <vector>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "support/http_stub.h"
#include "support/rclone_daemon.h"
#include "util/provider.h"

namespace {

RcReply callNow(const QString& endpoint, RcBody body = {}, RcCallOptions options = {})
{
    // QCoro::waitFor runs an event loop until the task yields its reply.
    return QCoro::waitFor(API::call(endpoint, std::move(body), options));
}

// Suspends before it waits, so waitFor never meets a finished task.
QCoro::Task<QList<RcReply>> allOf(std::vector<QCoro::Task<RcReply>>& calls)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    QList<RcReply> replies;
    for (auto& call : calls)
        replies.append(co_await call);
    co_return replies;
}

void select(ConnectionInfo connection)
{
    // The selection's own version check would add requests of its own to
    // what these tests count.
    ConnectionController::instance().setVersionCheck(
        [](std::shared_ptr<ConnectionInfo>) -> QCoro::Task<bool> { co_return false; });
    ConnectionController::instance().setSelectedConnection(std::move(connection));
}

ConnectionInfo daemonConnection(bool useAccount = true, const QString& password = {})
{
    // One daemon is shared by the tests of the process.
    auto& daemon = RcloneDaemon::shared();
    return ConnectionInfo({.displayName = QStringLiteral("test daemon"),
                           .remoteAddress = daemon.url(),
                           .userName = daemon.user(),
                           .password = password.isNull() ? daemon.password() : password,
                           .useAccount = useAccount});
}

class ApiFrameTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        API::resetHeaderTimeout();
        provider::resetAll();
    }
};

TEST_F(ApiFrameTest, AnswersOfTheRealDaemonByAccount)
{
    struct Case {
        const char* name;
        bool useAccount;
        QString password;
        OperationStatus outcome;
        int status;
    };
    const QList<Case> cases{
        {"right account", true, {}, OperationStatus::success, 200},
        {"no account", false, {}, OperationStatus::failed, 401},
        {"wrong password", true, QStringLiteral("wrong"), OperationStatus::failed, 401},
    };
    for (const Case& c : cases) {
        // The trace tags each failure with the case name.
        SCOPED_TRACE(c.name);
        select(daemonConnection(c.useAccount, c.password));
        const RcReply reply = callNow(QStringLiteral("core/version"));
        EXPECT_EQ(reply.outcome, c.outcome);
        EXPECT_EQ(reply.statusCode, c.status);
        if (c.outcome == OperationStatus::success) {
            EXPECT_TRUE(reply.object().value("version").toString().startsWith("v1."));
        } else {
            // A failed answer still carries the daemon's error body.
            EXPECT_FALSE(reply.body.isEmpty());  // the failed answer is kept for the log
        }
    }
}

TEST_F(ApiFrameTest, AsyncCallReturnsTheJobIdOfTheRealDaemon)
{
    select(daemonConnection());
    const QString folder = RcloneDaemon::shared().newFolder();
    const RcReply reply = callNow(
        QStringLiteral("operations/mkdir"),
        RcBody{{"fs", QStringLiteral("data:")}, {"remote", folder + "/x"}, {"_async", true}});
    ASSERT_TRUE(reply.isSuccess()) << reply.error.toStdString();
    EXPECT_GT(API::jobIdOf(reply), 0);
}

TEST_F(ApiFrameTest, RefusedPortAndMissingSelectionAreExceptions)
{
    // The port is free, so nothing listens there and the connection is refused.
    const int port = freeLoopbackPort();
    select(ConnectionInfo({.remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(port)}));
    RcReply reply = callNow(QStringLiteral("core/version"));
    EXPECT_TRUE(reply.isException());
    // A status code of 0 means no HTTP answer arrived.
    EXPECT_EQ(reply.statusCode, 0);
    EXPECT_EQ(reply.networkError, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(reply.error.isEmpty());
    // Without an answer there is no job id, so jobIdOf returns -1.
    EXPECT_EQ(API::jobIdOf(reply), -1);

    ConnectionController::instance().setSelectedConnection(std::nullopt);
    // With no selection the server URL is empty, and the call still ends as an exception.
    EXPECT_EQ(API::serverURL(), QString());
    reply = callNow(QStringLiteral("core/version"));
    EXPECT_TRUE(reply.isException());
    EXPECT_EQ(API::jobIdOf(reply), -1);
}

// Answers every request with a redirect to another address.
class Redirector {
public:
    explicit Redirector(QByteArray location) : _location(std::move(location))
    {
        // Port 0 lets the system choose the port; url() reads back the chosen one.
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The server replies only to a read that contains the end of the headers.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++_requests;
                    // Each request gets one 301 answer, after which the server closes its side, so
                    // the counter rises by one per request.
                    socket->write("HTTP/1.1 301 Moved Permanently\r\nLocation: " + _location
                                  + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                // Each socket deletes itself once the peer has disconnected.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    int requests() const { return _requests; }

private:
    QTcpServer _server;
    QByteArray _location;
    int _requests = 0;
};

TEST_F(ApiFrameTest, RedirectIsAFailedAnswerAndIsNotFollowed)
{
    HttpStub elsewhere;
    // The redirect points at a stub that would answer; its empty request list later proves the
    // redirect was not followed.
    Redirector redirector((elsewhere.url() + "/core/version").toUtf8());
    select(ConnectionInfo({.remoteAddress = redirector.url(),
                           .userName = QStringLiteral("u"),
                           .password = QStringLiteral("p")}));
    const RcReply reply = callNow(QStringLiteral("core/version"));
    // A 301 counts as a failed answer with its status kept, not as a success.
    EXPECT_TRUE(reply.isFailed());
    EXPECT_EQ(reply.statusCode, 301);
    EXPECT_EQ(API::jobIdOf(reply), -1);
    EXPECT_EQ(redirector.requests(), 1);
    EXPECT_TRUE(elsewhere.requests().isEmpty());  // credentials went nowhere else
}

TEST_F(ApiFrameTest, AddressEndingInSlashReachesTheDaemon)
{
    // The address is joined as given ("...//core/version"); Qt's HTTP layer
    // collapses the empty path segment before sending, so rclone never sees
    // the double slash it would redirect.
    auto connection = daemonConnection();
    connection.remoteAddress += QLatin1Char('/');
    select(connection);
    const RcReply reply = callNow(QStringLiteral("core/version"));
    EXPECT_TRUE(reply.isSuccess()) << reply.statusCode;
}

TEST_F(ApiFrameTest, HeadersAndBodyAsSent)
{
    HttpStub stub;
    select(ConnectionInfo({.remoteAddress = stub.url(),
                           .userName = QStringLiteral("jürgen"),
                           .password = QStringLiteral("pä:ss")}));
    // The credential is the base64 of the UTF-8 bytes of "user:password". The non-ASCII letters
    // and the colon inside the password are kept as they are.
    EXPECT_EQ(API().getCredential(), QString::fromLatin1(QStringLiteral("jürgen:pä:ss").toUtf8().toBase64()));
    callNow(QStringLiteral("sync/copy"),
            RcBody{{"srcFs", "a:"}, {"dstFs", "b:"}, {"_async", true}});
    ASSERT_EQ(stub.requests().size(), 1);
    const auto& sent = stub.requests().constFirst();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/sync/copy");
    EXPECT_EQ(sent.header("Authorization"),
              "Basic " + QStringLiteral("jürgen:pä:ss").toUtf8().toBase64());
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // The body keeps the keys in the order they were given: srcFs, dstFs, _async.
    EXPECT_EQ(sent.body, R"({"srcFs":"a:","dstFs":"b:","_async":true})");

    // Without an account the header is still sent, with its trailing blank.
    select(ConnectionInfo({.remoteAddress = stub.url(), .useAccount = false}));
    callNow(QStringLiteral("core/stats"));
    ASSERT_EQ(stub.requests().size(), 2);
    EXPECT_EQ(stub.requests()[1].header("Authorization"), "Basic");  // stub trims
    // API::httpHeader keeps the trailing blank that the stub trims off.
    EXPECT_EQ(API::httpHeader().value("Authorization"), QStringLiteral("Basic "));
    // A default RcBody is sent as "{}".
    EXPECT_EQ(stub.requests()[1].body, "{}");

    // A call without body sends only the account.
    callNow(QStringLiteral("config/listremotes"), RcBody::none(),
            RcCallOptions{.limitHeaderWait = false, .authorizationOnly = true});
    ASSERT_EQ(stub.requests().size(), 3);
    EXPECT_TRUE(stub.requests()[2].header("Content-Type").isEmpty());
    EXPECT_TRUE(stub.requests()[2].body.isEmpty());
}

TEST_F(ApiFrameTest, JobIdFromAnswers)
{
    struct Case {
        int status;
        QByteArray body;
        qint64 jobId;
    };
    // Only an integer jobid in a JSON object of a 200 answer counts, and a missing jobid gives 0.
    // A string, a fraction, an array, a non-200 status or a body that is not JSON each give -1.
    const QList<Case> cases{
        {200, R"({"jobid":17})", 17}, {200, "{}", 0},
        {200, R"({"jobid":"17"})", -1}, {200, R"({"jobid":1.5})", -1},
        {200, R"([1,2])", -1},        {500, R"({"jobid":17})", -1},
        {200, "not json", -1},
    };
    HttpStub stub;
    select(ConnectionInfo({.remoteAddress = stub.url()}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        HttpStub::Response response;
        response.status = c.status;
        response.body = c.body;
        stub.enqueue(response);
        // Each enqueued response is consumed by exactly one call.
        EXPECT_EQ(API::jobIdOf(callNow(QStringLiteral("sync/copy"))), c.jobId);
    }
}

TEST_F(ApiFrameTest, NonJsonAnswerIsAnException)
{
    HttpStub stub;
    HttpStub::Response response;
    response.body = "<html>hello</html>";
    response.contentType = "text/html";
    stub.enqueue(response);
    select(ConnectionInfo({.remoteAddress = stub.url()}));
    const RcReply reply = callNow(QStringLiteral("core/version"));
    EXPECT_TRUE(reply.isException());
    // The status 200 is kept even though the body could not be parsed.
    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_TRUE(reply.error.startsWith("Malformed JSON answer")) << reply.error.toStdString();
}

TEST_F(ApiFrameTest, LateHeadersTimeOutButSlowOnesWithinTheLimitDoNot)
{
    using namespace std::chrono_literals;
    // The limit is 300 ms: the 3000 ms delay exceeds it and the 100 ms delay stays within it.
    API::setHeaderTimeout(300ms);
    HttpStub stub;
    select(ConnectionInfo({.remoteAddress = stub.url()}));

    HttpStub::Response late;
    late.headerDelayMs = 3000;
    stub.enqueue(late);
    RcReply reply = callNow(QStringLiteral("core/version"));
    EXPECT_TRUE(reply.isException());
    EXPECT_TRUE(reply.timedOut);
    EXPECT_EQ(reply.error, QStringLiteral("Request timed out"));

    HttpStub::Response inTime;
    inTime.headerDelayMs = 100;
    stub.enqueue(inTime);
    reply = callNow(QStringLiteral("core/version"));
    EXPECT_TRUE(reply.isSuccess());

    // Without a limit the same late answer is waited for.
    stub.enqueue(late);
    // limitHeaderWait false removes the limit, so the 3 s late answer is waited for.
    reply = callNow(QStringLiteral("config/listremotes"), {}, {.limitHeaderWait = false});
    EXPECT_TRUE(reply.isSuccess());
}

// A silent daemon: every call ends at its header limit by an abort, and the
// caller goes on right after it (here: the next call on the same shared
// client). The aborted replies are deleted once their calls end.
TEST_F(ApiFrameTest, SilentDaemonCallsEndAtTheirLimitAndTheClientCarriesOn)
{
    using namespace std::chrono_literals;
    HttpStub stub;
    // The silent stub never answers any request.
    stub.setDefault({.silent = true});
    select(ConnectionInfo({.remoteAddress = stub.url()}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A per-call headerWait sets this call's own limit.
        const RcReply reply = callNow(QStringLiteral("operations/list"), {},
                                      {.headerWait = std::chrono::milliseconds(60)});
        EXPECT_TRUE(reply.timedOut);
        // Ending at the limit aborts the request, which shows as OperationCanceledError with
        // timedOut set.
        EXPECT_EQ(reply.networkError, QNetworkReply::OperationCanceledError);
    }

    // Several at once, each with its own limit.
    std::vector<QCoro::Task<RcReply>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(API::call(QStringLiteral("core/stats"), {},
                               {.headerWait = std::chrono::milliseconds(40 + 20 * i)}));
    for (const RcReply& reply : QCoro::waitFor(allOf(calls)))
        EXPECT_TRUE(reply.timedOut);

    stub.setDefault({});
    const RcReply answered = callNow(QStringLiteral("core/version"));
    EXPECT_TRUE(answered.isSuccess()) << answered.error.toStdString();
    // 3 sequential, 4 concurrent and 1 answered call make 8 requests.
    EXPECT_EQ(stub.requests().size(), 8);

    // Asked with false, getHttpClient returns the same client each time; asked with true, it
    // returns a different one.
    QNetworkAccessManager* client = API::getHttpClient(false);
    EXPECT_EQ(client, API::getHttpClient(false));
    EXPECT_NE(client, API::getHttpClient(true));
    // The aborted replies are children of the client until deleted; this waits up to 2 s for none
    // to be left.
    EXPECT_TRUE(QTest::qWaitFor(
        [client] { return client->findChildren<QNetworkReply*>().isEmpty(); }, 2000));
}

TEST_F(ApiFrameTest, SilentSignInServerEndsAtTheHeaderLimit)
{
    using namespace std::chrono_literals;
    // The 80 ms limit applies to the sign-in server requests as well.
    API::setHeaderTimeout(80ms);
    HttpStub stub;
    stub.setDefault({.silent = true});
    API::setAuthWebServerUrl(stub.url());
    for (int i = 0; i < 3; ++i)
        QCoro::waitFor(API::getRequestOnAuthWebServer());
    EXPECT_EQ(stub.requests().size(), 3);
    // The sign-in address is set back before the test ends.
    API::setAuthWebServerUrl(QStringLiteral("http://localhost:53682"));
}

TEST_F(ApiFrameTest, SelectionIsReadWhenTheRequestIsBuilt)
{
    HttpStub first;
    HttpStub second;
    HttpStub::Response slow;
    slow.headerDelayMs = 300;
    first.enqueue(slow);
    select(ConnectionInfo({.remoteAddress = first.url()}));
    // The call starts with the first selection. Switching the selection before awaiting does not
    // redirect it, because the address is read when the request is built.
    auto task = API::call(QStringLiteral("core/version"));
    select(ConnectionInfo({.remoteAddress = second.url()}));
    const RcReply reply = QCoro::waitFor(std::move(task));
    EXPECT_TRUE(reply.isSuccess());
    EXPECT_EQ(first.requests().size(), 1);
    EXPECT_TRUE(second.requests().isEmpty());
}

TEST_F(ApiFrameTest, PrepareFs)
{
    // This check treats "team" and "team:" as the remotes that get a trailing "/".
    API::setDropboxBusinessCheck(
        [](const QString& fs) { return fs == "team" || fs == "team:"; });
    // Expected results: "gdrive" gains ":", and an empty string becomes ":". "C:\\" gets ":"
    // appended, while "team" and "team:" become "team:/". "/", "D:/", "D:" and "data:" stay
    // unchanged.
    const QList<QPair<QString, QString>> cases{
        {"/", "/"},           {"D:/", "D:/"},     {"D:", "D:"},
        {"gdrive", "gdrive:"}, {"", ":"},          {"C:\\", "C:\\:"},
        {"team", "team:/"},   {"team:", "team:/"}, {"data:", "data:"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(API::prepareFs(given), expected) << given.toStdString();
    // The check is cleared so it does not carry into later tests.
    API::setDropboxBusinessCheck({});
}

// A daemon serving rc over TLS with a certificate nobody signed.
class TlsDaemon {
public:
    TlsDaemon()
    {
        const QString cert = _dir.filePath("cert.pem");
        const QString key = _dir.filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                  "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl failed");
        _port = freeLoopbackPort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // RCLONE_CONFIG points into the temporary directory, so the daemon does not read the
        // user's rclone config.
        env.insert("RCLONE_CONFIG", _dir.filePath("rclone.conf"));
        _process.setProcessEnvironment(env);
        _process.start("rclone", {"rcd", "--rc-addr", QStringLiteral("127.0.0.1:%1").arg(_port),
                                  "--rc-cert", cert, "--rc-key", key, "--rc-user", "u",
                                  "--rc-pass", "p", "--log-level", "ERROR"});
        if (!_process.waitForStarted(10000))
            throw std::runtime_error("rclone did not start");
        // This tries a connection, each attempt waiting up to 200 ms, until the port accepts or 20
        // s have passed.
        const bool listening = QTest::qWaitFor(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, quint16(_port));
                return socket.waitForConnected(200);
            },
            20000);
        if (!listening)
            throw std::runtime_error("TLS daemon not listening");
    }
    ~TlsDaemon()
    {
        // The daemon is asked to end, then killed if it has not ended within 5 s.
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(_port); }

private:
    QTemporaryDir _dir;
    QProcess _process;
    int _port = 0;
};

TEST_F(ApiFrameTest, SelfSignedDaemonRefusedByDefaultAcceptedWithTheSwitch)
{
    TlsDaemon daemon;
    ConnectionInfo connection({.remoteAddress = daemon.url(),
                               .userName = QStringLiteral("u"),
                               .password = QStringLiteral("p")});
    select(connection);
    RcReply reply = callNow(QStringLiteral("core/version"));
    EXPECT_TRUE(reply.isException());
    // By default the unsigned certificate is refused and reported as a failed handshake.
    EXPECT_EQ(reply.networkError, QNetworkReply::SslHandshakeFailedError)
        << reply.error.toStdString();

    // With disableSSLVerification set, the same daemon is accepted.
    connection.disableSSLVerification = true;
    select(connection);
    reply = callNow(QStringLiteral("core/version"));
    EXPECT_TRUE(reply.isSuccess()) << reply.error.toStdString();
    EXPECT_EQ(reply.statusCode, 200);

    // The switch is per connection: the next checked request is refused
    // again, whatever an earlier one accepted.
    connection.disableSSLVerification = false;
    select(connection);
    reply = callNow(QStringLiteral("core/version"));
    EXPECT_TRUE(reply.isException());
}

TEST_F(ApiFrameTest, ExhaustedDescriptorsAreReportedAsTooManyOpenFiles)
{
    HttpStub stub;
    select(ConnectionInfo({.remoteAddress = stub.url()}));
    ASSERT_TRUE(callNow(QStringLiteral("core/version")).isSuccess());  // warm up Qt's threads

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The open descriptors are counted by listing /proc/self/fd; for example, 30 open gives a
    // limit of 32.
    const int open = QDir(QStringLiteral("/proc/self/fd"))
                         .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                         .size();
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(open + 2);  // a few left, fewer than a request needs
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const RcReply reply = callNow(QStringLiteral("core/version"));
    // The limit is restored right after the call and before any check, so a failing assertion
    // cannot leave it lowered.
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(reply.isException());
    // isTooManyOpenFiles recognises the exhaustion from the reply alone.
    EXPECT_TRUE(API::isTooManyOpenFiles(reply)) << reply.error.toStdString();
}

}  // namespace
