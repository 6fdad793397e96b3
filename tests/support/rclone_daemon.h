#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "model/connection_info.h"

// A free TCP port on 127.0.0.1 (bound and released).
int freeLoopbackPort();

// A synchronous HTTP POST for test set-up and checks (never used by the
// program). Returns the HTTP status, 0 when the connection failed.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QJsonObject json() const;
};
HttpAnswer httpPost(const QString& url, const QByteArray& body, const QString& user = {},
                    const QString& password = {}, int timeoutMs = 30000);

// `rclone serve webdav` of a temporary folder on loopback: a second backend.
class WebdavServer {
public:
    WebdavServer();
    ~WebdavServer();
    QString url() const;
    QString folder() const { return _dir.path(); }
    bool isRunning() const { return _process.state() == QProcess::Running; }

private:
    QTemporaryDir _dir;
    QProcess _process;
    int _port = 0;
};

// A real `rclone rcd` on a free 127.0.0.1 port, with a temporary config that
// holds the remotes "local" (the local disk), "data" (an alias of a folder
// inside the daemon's temporary root). Credentials reach it through the
// environment (RCLONE_RC_USER, RCLONE_RC_PASS). Ready once an authenticated
// core/version answers 200. Stopped by its own pid.
class RcloneDaemon {
public:
    struct Options {
        QStringList extraArgs;
    };

    RcloneDaemon();
    explicit RcloneDaemon(Options options);
    ~RcloneDaemon();
    RcloneDaemon(const RcloneDaemon&) = delete;
    RcloneDaemon& operator=(const RcloneDaemon&) = delete;

    // One daemon per test process (ctest runs each case as its own process).
    static RcloneDaemon& shared();

    QString url() const;  // "http://127.0.0.1:<port>"
    int port() const { return _port; }
    QString user() const { return _user; }
    QString password() const { return _password; }
    QString root() const { return _root.path(); }
    QString dataRoot() const { return _root.path() + "/data"; }
    QString configPath() const { return _root.path() + "/rclone.conf"; }
    qint64 pid() const { return _process.processId(); }
    bool isRunning() const { return _process.state() == QProcess::Running; }

    // A new empty folder below the "data" remote's root, for one test.
    // Returns its name relative to "data:" (use "data:" + name in fs strings)
    // and its absolute local path through absPath.
    QString newFolder(QString* absPath = nullptr);

    // An authenticated rc call for set-up and checks.
    HttpAnswer call(const QString& endpoint, const QJsonObject& body = {}) const;

    // A connection to this daemon with its account; an internal one carries
    // the name the program gives its own daemon.
    ConnectionInfo connection(bool internal = false) const;

    // Serves a temporary folder over webdav and adds it as remote `name`.
    WebdavServer& addWebdavRemote(const QString& name = QStringLiteral("webdav"));

    void stop();

private:
    void start();

    Options _options;
    QTemporaryDir _root;
    QProcess _process;
    int _port = 0;
    QString _user;
    QString _password;
    int _folderCount = 0;
    std::unique_ptr<WebdavServer> _webdav;
};
