/*
 * Finds or starts the loopback rclone daemon and keeps its port and pid for the rest of the
 * program. start() records the launch settings, then _start() first tries to attach to the
 * internal connection's daemon and otherwise runs executeEmbeddedRclone(), which picks a free
 * port, builds a Launch and polls the detached process until core/version answers. The port lives
 * in _port, -1 meaning no daemon, and every change goes out through portChanged. kill() and stop()
 * reset the port, and restart() and selfUpdate() chain kill() with a new start before refreshing
 * ConnectionController.
 */
#include "controller/embedded_rclone_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <csignal>
#include <sys/types.h>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "util/dprint.h"
#include "util/provider.h"
#include "util/run_as_admin.h"
#include "util/shared_preferences.h"
#include "controller/settings_controller.h"

namespace {

// The start of the port search; getAvailablePort() reads it through its default argument at each
// call, so setFirstPort() affects every later search.
int g_firstPort = EmbeddedRcloneManager::kFirstPort;

// Signal 0 only tests that the pid exists and can be signalled. Pids of 0 or below are refused
// because kill() would then address a process group.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Base64 of the UTF-8 text "user:password" from the settings, e.g. user "a" and password "b" give
// "a:b" and then "YTpi".
QString rcAccountCredential()
{
    const SettingsState& s = SettingsController::instance()->state();
    return QString::fromLatin1((s.rcloneRcUser + QLatin1Char(':') + s.rcloneRcPassword).toUtf8().toBase64());
}

// A flag's value may be a secret (a key, a token): the log shows the flag's
// name only.
QStringList maskFlagValues(const QStringList& flags)
{
    // Example: ["--key=abc", "xyz", ""] becomes ["--key=***", "***", ""]. A flag without "=" such
    // as "--fast-list" is kept whole, and a piece that is not a flag is masked entirely because it
    // may be the value of the flag before it.
    QStringList masked;
    for (const QString& flag : flags) {
        if (flag.startsWith(QLatin1Char('-'))) {
            const qsizetype eq = flag.indexOf(QLatin1Char('='));
            masked << (eq < 0 ? flag : flag.left(eq + 1) + QStringLiteral("***"));
        } else {
            masked << (flag.isEmpty() ? flag : QStringLiteral("***"));
        }
    }
    return masked;
}

}  // namespace

EmbeddedRcloneManager& EmbeddedRcloneManager::instance()
{
    return Provider<EmbeddedRcloneManager>::instance();
}

int EmbeddedRcloneManager::firstPort() { return g_firstPort; }
void EmbeddedRcloneManager::setFirstPort(int port) { g_firstPort = port; }

// portChanged is emitted only when the value really changes, so repeated stop() calls signal once.
void EmbeddedRcloneManager::setPort(int port)
{
    if (_port != port) {
        _port = port;
        Q_EMIT portChanged(port);
    }
}

// When nothing is found, the path beside the program is returned even though it does not exist, so
// a launch fails later at startDetached().
QString EmbeddedRcloneManager::getRcloneExecutablePath(const QString& rcloneLocation)
{
    if (!rcloneLocation.isEmpty() && QFileInfo(rcloneLocation).isFile())
        return rcloneLocation;
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("rclone"));
    if (QFileInfo(beside).isFile())
        return beside;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (!onPath.isEmpty())
        return onPath;
    dprint::appLogDebug(QStringLiteral("rclone path = ") + beside);
    return beside;
}

// A port counts as free when a loopback listener can bind it; the probe is closed at once so
// rclone can bind it afterwards.
bool EmbeddedRcloneManager::_isPortInUse(int port)
{
    QTcpServer probe;
    const bool bound = probe.listen(QHostAddress::LocalHost, quint16(port));
    probe.close();
    return !bound;
}

// Scans upward one port at a time and returns -1 when no port up to 65535 binds.
int EmbeddedRcloneManager::getAvailablePort(int from)
{
    for (int port = from; port <= 65535; ++port) {
        if (!_isPortInUse(port))
            return port;
    }
    return -1;
}

// Example: "--fast-list;'--transfers=4'" gives ["--fast-list", "--transfers=4"]. Text inside
// quotes is still split at spaces, and a leading separator leaves an empty first piece that is
// passed to rclone as an empty argument.
QStringList EmbeddedRcloneManager::splitGlobalFlags(const QString& flags)
{
    static const QRegularExpression separators(QStringLiteral("[; ]+"));
    QStringList pieces = flags.split(separators);
    for (QString& piece : pieces) {
        if (!piece.isEmpty() && (piece.front() == u'"' || piece.front() == u'\''))
            piece.remove(0, 1);
        if (!piece.isEmpty() && (piece.back() == u'"' || piece.back() == u'\''))
            piece.chop(1);
    }
    return pieces;
}

// Arguments come in a fixed order: rcd and the rc address, then the log flags, then the global
// flags. The environment starts from this process's own environment.
EmbeddedRcloneManager::Launch EmbeddedRcloneManager::buildLaunch(const QString& executable, int port) const
{
    const SettingsState& settings = SettingsController::instance()->state();
    Launch launch;
    launch.program = executable;
    launch.arguments << QStringLiteral("rcd") << QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RCLONE_RC_USER"), settings.rcloneRcUser);
    env.insert(QStringLiteral("RCLONE_RC_PASS"), settings.rcloneRcPassword);
    if (!_configPath.trimmed().isEmpty())
        env.insert(QStringLiteral("RCLONE_CONFIG"), _configPath);
    // With a configuration password, rclone is told to run this program with --password-command to
    // obtain it.
    if (!settings.rcloneConfigPassword.isEmpty()) {
        // rclone splits this value like a command line: the quotes keep a
        // program path with spaces in one piece.
        const QString self = QCoreApplication::applicationFilePath();
        env.insert(QStringLiteral("RCLONE_PASSWORD_COMMAND"),
                   QLatin1Char('"') + self + QStringLiteral("\" --password-command"));
    } else {
        // Removing it keeps a value inherited from this process's environment from reaching
        // rclone.
        env.remove(QStringLiteral("RCLONE_PASSWORD_COMMAND"));
    }
    launch.environment = env;

    if (_logEnabled) {
        if (!_logLevel.trimmed().isEmpty())
            launch.arguments << QStringLiteral("--log-level") << _logLevel;
        if (!_logFilePath.trimmed().isEmpty())
            launch.arguments << QStringLiteral("--log-file") << _logFilePath;
    }
    // Copied before the global flags are appended, so only the global flags are masked in the log.
    launch.loggedArguments = launch.arguments;
    if (!_globalFlags.trimmed().isEmpty()) {
        const QStringList flags = splitGlobalFlags(_globalFlags);
        launch.arguments += flags;
        launch.loggedArguments += maskFlagValues(flags);
    }
    // "/" for an absolute executable path, otherwise the home directory.
    const QString root = QFileInfo(executable).isAbsolute() ? QStringLiteral("/") : QDir::homePath();
    launch.workingDirectory = root;
    return launch;
}

// Used while polling a fresh launch, so it targets the chosen port with the settings' account
// instead of the internal connection.
QCoro::Task<bool> EmbeddedRcloneManager::answersVersion(int port) const
{
    RcTarget target;
    target.serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    target.credential = rcAccountCredential();
    RcCallOptions options;
    options.limitHeaderWait = true;
    const RcReply reply = co_await API::callOn(target, QStringLiteral("core/version"), RcBody{}, options);
    co_return reply.statusCode == 200;
}

QCoro::Task<bool> EmbeddedRcloneManager::checkCurrentRcloneProcess()
{
    const auto internal = ConnectionController::instance().internalConnection();
    if (!internal)
        co_return false;
    // A URL without an explicit port yields -1, and the port check below then leaves _port as it
    // was.
    const QUrl url(internal->remoteAddress);
    // Only a daemon that accepts our account is ours; a 401 means somebody
    // else's rclone (or another program) holds the port.
    RcTarget target = RcTarget::of(*internal);
    const RcReply reply = co_await API::callOn(target, QStringLiteral("core/version"));
    if (reply.statusCode != 200)
        co_return false;
    if (url.port() > 0)
        setPort(url.port());
    co_return true;
}

// Called before a fresh launch so the new daemon does not add to an old log; nothing is deleted
// while logging is off.
void EmbeddedRcloneManager::removeLogFile() const
{
    if (_logEnabled && !_logFilePath.isEmpty() && QFile::exists(_logFilePath))
        QFile::remove(_logFilePath);
}

// The members are assigned first because _start() and buildLaunch() read them. A missing config
// file clears _configPath so RCLONE_CONFIG is left unset, but the settings still receive the
// configPath argument as given.
QCoro::Task<bool> EmbeddedRcloneManager::start(QString configPath, QString globalFlags,
                                               QString logFilePath, QString rcloneLocation,
                                               bool logEnabled, QString logLevel)
{
    _configPath = configPath;
    _globalFlags = globalFlags;
    _logFilePath = logFilePath;
    _rcloneLocation = rcloneLocation;
    _logEnabled = logEnabled;
    _logLevel = logLevel;

    if (!QFileInfo(configPath).isFile()) {
        dprint::appLogError(QStringLiteral("Config file not found: ") + configPath);
        _configPath.clear();
        dprint::appLogInfo(QStringLiteral("Using default config file location"));
    }

    const bool started = co_await _start();
    if (started) {
        auto* settings = SettingsController::instance();
        if (settings->state().localRcloneConfigLocation != configPath)
            settings->updateLocalRcloneConfigLocation(configPath);
        if (settings->state().localRcloneLocation != rcloneLocation)
            settings->updateLocalRcloneLocation(rcloneLocation);
    }
    co_return started;
}

// Success means a port is known: either from the attached daemon or set by a launch that became
// ready.
QCoro::Task<bool> EmbeddedRcloneManager::_start()
{
    if (co_await checkCurrentRcloneProcess()) {
        dprint::appLogInfo(QStringLiteral("Rclone is already running on port %1").arg(_port));
        co_return true;
    }
    removeLogFile();
    const QString executable = co_await executeEmbeddedRclone();
    // The resolved executable is stored even when the launch failed.
    SharedPreferences::instance().setString(QStringLiteral("qelto.rcloneLocation"), executable);
    co_return _port != -1;
}

QCoro::Task<QString> EmbeddedRcloneManager::executeEmbeddedRclone()
{
    const QString executable = getRcloneExecutablePath(_rcloneLocation);
    dprint::appLogInfo(QStringLiteral("Embedded Rclone Path = %1, logEnabled = %2, logFilePath = %3, "
                                      "logLevel = %4, globalFlags = %5, configPath = %6")
                           .arg(executable, _logEnabled ? QStringLiteral("true") : QStringLiteral("false"),
                                _logFilePath, _logLevel,
                                maskFlagValues(splitGlobalFlags(_globalFlags)).join(QLatin1Char(' ')),
                                _configPath));
    // Without a free port _port keeps its value, so _start() reports whatever was there before.
    const int port = getAvailablePort();
    if (port < 0) {
        dprint::appLogError(QStringLiteral("No free loopback port for rclone"));
        co_return executable;
    }
    Launch launch = buildLaunch(executable, port);
    dprint::appLogDebug(QStringLiteral("rclone args: ") + launch.loggedArguments.join(QStringLiteral(", ")));

    bool ok = co_await _tryStartProcess(launch, port);
    static const QString kMarkers = QStringLiteral("--s3-directory-markers");
    // The retry happens only when the global flags text contains the marker flag. removeAll drops
    // only arguments exactly equal to it, and stop() first ends the failed process and resets the
    // port.
    if (!ok && _globalFlags.contains(kMarkers)) {
        dprint::appLogInfo(QStringLiteral("Retrying without --s3-directory-markers"));
        stop();
        launch.arguments.removeAll(kMarkers);
        launch.loggedArguments.removeAll(kMarkers);
        ok = co_await _tryStartProcess(launch, port);
    }
    if (!ok) {
        dprint::appLogError(QStringLiteral("Failed to start rclone on port %1").arg(port));
        stop();
    }
    co_return executable;
}

// The process is detached, so it outlives this program, and its standard streams go to the null
// device.
QCoro::Task<bool> EmbeddedRcloneManager::_tryStartProcess(Launch launch, int port)
{
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setProcessEnvironment(launch.environment);
    process.setWorkingDirectory(launch.workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        dprint::appLogError(QStringLiteral("Failed to start rclone process: ") + process.errorString());
        co_return false;
    }
    // Recorded before readiness so stop() can end a process that never answers.
    _processId = pid;

    // Ready means our account gets a 200 from core/version. A daemon that
    // exits early (an unknown flag) is reported at once, so the retry
    // without the flag does not wait out the whole time-out.
    const auto deadline = std::chrono::steady_clock::now() + _readinessTimeout;
    // With the default 10000 ms timeout the loop polls roughly every 100 ms plus the request time
    // until the deadline.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!processAlive(pid))
            co_return false;
        if (co_await answersVersion(port)) {
            setPort(port);
            co_return true;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    co_return false;
}

// Only a pid started here is signalled; for an attached daemon this just forgets the port.
void EmbeddedRcloneManager::stop()
{
    if (_processId > 0 && processAlive(_processId)) {
        ::kill(pid_t(_processId), SIGTERM);
        // rclone leaves on SIGTERM at once; make sure of it without waiting
        // on the UI thread.
        const qint64 pid = _processId;
        // The pid is captured by value because _processId is cleared right after.
        QTimer::singleShot(3000, [pid] {
            if (processAlive(pid))
                ::kill(pid_t(pid), SIGKILL);
        });
    }
    _processId = 0;
    setPort(-1);
}

// A started process gets SIGTERM, up to 50 checks 100 ms apart (about 5 s) and then SIGKILL. An
// attached daemon is asked to quit through rc core/quit on the current port.
QCoro::Task<void> EmbeddedRcloneManager::kill()
{
    if (_port == -1)
        co_return;
    if (_processId > 0) {
        const qint64 pid = _processId;
        ::kill(pid_t(pid), SIGTERM);
        for (int i = 0; i < 50 && processAlive(pid); ++i)
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (processAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
        _processId = 0;
    } else {
        RcTarget target;
        target.serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(_port);
        target.credential = rcAccountCredential();
        co_await API::callOn(target, QStringLiteral("core/quit"));
    }
    setPort(-1);
}

// On success the current selection is selected again as a copy, so ConnectionController repeats
// its version check and reloads against the new daemon.
QCoro::Task<bool> EmbeddedRcloneManager::restart(bool logEnabled, QString logFilePath, QString logLevel,
                                                 QString globalFlags, QString configPath,
                                                 QString rcloneLocation)
{
    co_await kill();
    const bool ok = co_await start(configPath, globalFlags, logFilePath, rcloneLocation, logEnabled, logLevel);
    if (ok) {
        auto& connections = ConnectionController::instance();
        if (const auto selected = connections.selectedConnection())
            connections.setSelectedConnection(ConnectionInfo::copy(*selected));
    } else {
        dprint::appLogError(QStringLiteral("Failed to restart rclone"));
    }
    co_return ok;
}

// A running daemon is ended and given one second before the executable is run through
// run_as_admin. The command's exit code is returned only if a daemon comes back, otherwise -3.
QCoro::Task<int> EmbeddedRcloneManager::selfUpdate(QString rcloneLocation)
{
    if (_port != -1) {
        co_await kill();
        co_await QCoro::sleepFor(std::chrono::milliseconds(1000));
    }
    const QString executable = getRcloneExecutablePath(rcloneLocation);
    const int exitCode = co_await run_as_admin::runCommandAsAdminWinAsync(executable);
    if (co_await _start()) {
        co_await ConnectionController::instance().updateInternalConnectionInfo();
        co_return exitCode;
    }
    dprint::appLogError(QStringLiteral("Failed to start rclone after self update"));
    co_return -3;
}
