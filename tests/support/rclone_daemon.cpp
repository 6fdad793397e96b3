/*
 * Starts real rclone processes on loopback for tests and talks to them with blocking HTTP POSTs.
 * An RcloneDaemon writes a config into its temporary root, launches `rclone rcd` on a port from
 * freeLoopbackPort with the credentials in its environment, and polls core/version until an
 * authenticated call answers 200. call() wraps httpPost with the daemon's account. addWebdavRemote
 * starts at most one WebdavServer per daemon and registers it through config/create. stop() ends
 * the webdav process before the daemon, and the destructor runs stop().
 */
#include "support/rclone_daemon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <stdexcept>

// Port 0 lets the OS choose a free port. The server closes when it goes out of scope, so the port
// is released before the caller hands it to rclone.
int freeLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free loopback port");
    return server.serverPort();
}

QJsonObject HttpAnswer::json() const
{
    // A body that is not a JSON object, such as an empty one after a timeout, gives an empty
    // QJsonObject.
    return QJsonDocument::fromJson(body).object();
}

HttpAnswer httpPost(const QString& url, const QByteArray& body, const QString& user,
                    const QString& password, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // A 3xx answer is returned as it is, not followed, so checks see the status the server gave.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!user.isEmpty()) {
        // Basic authentication carries base64 of "user:password". It is sent only when a user is
        // given.
        const QByteArray token = (user + ":" + password).toUtf8().toBase64();
        request.setRawHeader("Authorization", "Basic " + token);
    }
    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop quits on whichever comes first: the reply's finished signal or the single-shot
    // timer.
    timer.start(timeoutMs);
    loop.exec();
    HttpAnswer answer;
    // If the timer won, the reply is aborted and the answer keeps status 0 and an empty body. A
    // reply that finished without an HTTP status, as on a refused connection, also yields 0.
    if (reply->isFinished()) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return answer;
}

// Each try uses a fresh socket and waits up to 200 ms to connect, then pauses 50 ms. The result is
// true on the first connection accepted before the deadline.
static bool waitForTcp(int port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

WebdavServer::WebdavServer()
{
    _port = freeLoopbackPort();
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // `--config /dev/null` keeps any user rclone config out of the served folder's process.
    _process.start(QStringLiteral("rclone"),
                   {QStringLiteral("serve"), QStringLiteral("webdav"), _dir.path(), QStringLiteral("--addr"),
                    QStringLiteral("127.0.0.1:%1").arg(_port), QStringLiteral("--config"), QStringLiteral("/dev/null"),
                    QStringLiteral("--log-level"), QStringLiteral("ERROR")});
    // Throws unless the process starts within 10 s and its port accepts within a further 15 s.
    if (!_process.waitForStarted(10000) || !waitForTcp(_port, 15000))
        throw std::runtime_error("rclone serve webdav did not start");
}

WebdavServer::~WebdavServer()
{
    // Asks the process to terminate, kills it if it has not ended within 5 s, then waits up to 2 s
    // more for it to exit.
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(2000);
    }
}

QString WebdavServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(_port);
}

RcloneDaemon::RcloneDaemon() : RcloneDaemon(Options{}) {}

RcloneDaemon::RcloneDaemon(Options options) : _options(std::move(options))
{
    _user = QStringLiteral("test");
    // A fresh random password per daemon; the user name is always "test".
    _password = QUuid::createUuid().toString(QUuid::Id128);
    // Called from the constructor, so construction throws when rclone never becomes ready.
    start();
}

RcloneDaemon::~RcloneDaemon()
{
    stop();
}

RcloneDaemon& RcloneDaemon::shared()
{
    // Built on the first call and destroyed at process exit, when its destructor stops rclone.
    static RcloneDaemon daemon;
    return daemon;
}

void RcloneDaemon::start()
{
    // The config is written before rclone starts because RCLONE_CONFIG points at it; the "data"
    // alias targets dataRoot().
    QDir(root()).mkpath(QStringLiteral("data"));
    QDir(root()).mkpath(QStringLiteral("cache"));
    QFile config(configPath());
    if (!config.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write rclone.conf");
    config.write(QStringLiteral("[local]\ntype = local\n\n[data]\ntype = alias\nremote = %1\n\n")
                     .arg(dataRoot())
                     .toUtf8());
    config.close();

    // A new port on each start; url() and call() read it.
    _port = freeLoopbackPort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RCLONE_RC_USER"), _user);
    env.insert(QStringLiteral("RCLONE_RC_PASS"), _password);
    env.insert(QStringLiteral("RCLONE_CONFIG"), configPath());
    env.insert(QStringLiteral("RCLONE_CACHE_DIR"), root() + "/cache");
    _process.setProcessEnvironment(env);
    // rclone's stderr is forwarded, so its errors appear in the test output.
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("rcd"), QStringLiteral("--rc-addr"),
                     QStringLiteral("127.0.0.1:%1").arg(_port), QStringLiteral("--log-level"),
                     QStringLiteral("ERROR")};
    // Options::extraArgs come after the default arguments.
    args += _options.extraArgs;
    _process.start(QStringLiteral("rclone"), args);
    if (!_process.waitForStarted(10000))
        throw std::runtime_error("rclone rcd did not start");

    // Each probe is a call with its own 60 s limit, so the 20 s deadline is checked only between
    // probes. A process that has stopped running ends the wait at once with an exception.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (_process.state() != QProcess::Running)
            throw std::runtime_error("rclone rcd exited early");
        if (call(QStringLiteral("core/version")).status == 200)
            return;
        QThread::msleep(50);
    }
    throw std::runtime_error("rclone rcd did not answer core/version");
}

void RcloneDaemon::stop()
{
    // The webdav server's process is ended before the daemon's.
    _webdav.reset();
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(2000);
    }
}

QString RcloneDaemon::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

QString RcloneDaemon::newFolder(QString* absPath)
{
    // Names run t1, t2, … per daemon, so tests sharing one daemon never get the same folder.
    const QString name = QStringLiteral("t%1").arg(++_folderCount);
    QDir(dataRoot()).mkpath(name);
    if (absPath)
        *absPath = dataRoot() + "/" + name;
    return name;
}

ConnectionInfo RcloneDaemon::connection(bool internal) const
{
    // The internal flag only selects the display name; the address and the account are the same
    // for both.
    return ConnectionInfo({.isInternal = internal,
                           .displayName = internal ? QStringLiteral("Embedded Rclone") : QStringLiteral("test daemon"),
                           .remoteAddress = url(),
                           .userName = _user,
                           .password = _password,
                           .os = QStringLiteral("linux")});
}

HttpAnswer RcloneDaemon::call(const QString& endpoint, const QJsonObject& body) const
{
    // For example "core/version" posts to url() + "/core/version". The default empty body is sent
    // as "{}".
    return httpPost(url() + "/" + endpoint, QJsonDocument(body).toJson(QJsonDocument::Compact), _user,
                    _password, 60000);
}

WebdavServer& RcloneDaemon::addWebdavRemote(const QString& name)
{
    // Only one WebdavServer per daemon: a second call with another name registers the same server
    // under that name.
    if (!_webdav)
        _webdav = std::make_unique<WebdavServer>();
    const HttpAnswer answer = call(QStringLiteral("config/create"),
                                   QJsonObject{{"name", name},
                                               {"type", "webdav"},
                                               {"parameters", QJsonObject{{"url", _webdav->url()},
                                                                          {"vendor", "other"}}}});
    // A non-200 answer throws with rclone's reply text.
    if (answer.status != 200)
        throw std::runtime_error("config/create webdav failed: " + answer.body.toStdString());
    return *_webdav;
}
