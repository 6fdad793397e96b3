#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>

// The rclone daemon this window process talks to when the internal
// connection is selected: attaches to one that already answers under our
// account, or starts `rclone rcd` on the first free loopback port from 5582.
//
// The daemon outlives the window process (it is detached); stop() and kill()
// only ever end the daemon this program started, or ask the one it attached
// to to quit through rc. Other rclone processes of the user are never touched.
class EmbeddedRcloneManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstPort = 5582;

    // What one launch runs. Secrets (the rc account, the configuration path
    // and the password command) travel in the environment, never on the
    // command line where every local user can read them.
    struct Launch {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
        QString workingDirectory;
        // The arguments as the log may show them.
        QStringList loggedArguments;
    };

    static EmbeddedRcloneManager& instance();

    int port() const { return _port; }
    qint64 processId() const { return _processId; }
    bool logEnabled() const { return _logEnabled; }
    QString logFilePath() const { return _logFilePath; }
    QString logLevel() const { return _logLevel; }
    QString globalFlags() const { return _globalFlags; }
    QString configPath() const { return _configPath; }
    QString rcloneLocation() const { return _rcloneLocation; }

    QCoro::Task<bool> start(QString configPath, QString globalFlags, QString logFilePath,
                            QString rcloneLocation, bool logEnabled = false, QString logLevel = {});
    QCoro::Task<bool> restart(bool logEnabled, QString logFilePath, QString logLevel,
                              QString globalFlags, QString configPath, QString rcloneLocation);
    // Ends the daemon: the one this process started by its pid, the one it
    // attached to through rc core/quit. Nothing happens when the port is -1.
    QCoro::Task<void> kill();
    QCoro::Task<int> selfUpdate(QString rcloneLocation);
    // True when the internal connection's daemon answers core/version with
    // 200 under our account; then the port becomes that daemon's.
    QCoro::Task<bool> checkCurrentRcloneProcess();
    // Ends the process this process started, if any, and forgets the port.
    void stop();

    // The setting's file when it exists, else "rclone" beside the program's
    // own executable, else the one on the PATH. Never empty.
    static QString getRcloneExecutablePath(const QString& rcloneLocation);
    static int getAvailablePort(int from = firstPort());
    static bool _isPortInUse(int port);
    // Splits the global flags text at runs of ";" and " ", removing one quote
    // at each end of a piece. Empty pieces stay.
    static QStringList splitGlobalFlags(const QString& flags);
    Launch buildLaunch(const QString& executable, int port) const;

    // Tests move the port range and shorten the waits.
    static int firstPort();
    static void setFirstPort(int port);
    void setReadinessTimeout(std::chrono::milliseconds timeout) { _readinessTimeout = timeout; }

Q_SIGNALS:
    void portChanged(int port);

private:
    QCoro::Task<bool> _start();
    QCoro::Task<QString> executeEmbeddedRclone();
    QCoro::Task<bool> _tryStartProcess(Launch launch, int port);
    QCoro::Task<bool> answersVersion(int port) const;
    void removeLogFile() const;
    void setPort(int port);

    int _port = -1;
    qint64 _processId = 0;
    bool _logEnabled = false;
    QString _logFilePath;
    QString _logLevel;
    QString _globalFlags;
    QString _configPath;
    QString _rcloneLocation;
    std::chrono::milliseconds _readinessTimeout{10000};
};
