/*
 * Gives a test a private home. The constructor creates the XDG folders in a temporary directory,
 * points the environment at them through setEnv (which records each variable's first value) and
 * turns on QStandardPaths test mode. The destructor puts those values back.
 * pinOutboundTrafficToLoopback overrides the program's outbound targets.
 */
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

TempHome::TempHome()
{
    _dir.setAutoRemove(true);
    const QString root = _dir.path();
    for (const char* sub : {"config", "data", "cache", "runtime", "Documents", "state"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // Owner-only access for the runtime folder, as the XDG runtime directory must have.
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setEnv("HOME", root);
    setEnv("XDG_CONFIG_HOME", root + "/config");
    setEnv("XDG_DATA_HOME", root + "/data");
    setEnv("XDG_CACHE_HOME", root + "/cache");
    setEnv("XDG_STATE_HOME", root + "/state");
    setEnv("XDG_RUNTIME_DIR", root + "/runtime");
    setEnv("XDG_DOCUMENTS_DIR", root + "/Documents");
    QStandardPaths::setTestModeEnabled(true);
}

TempHome::~TempHome()
{
    // A variable that was unset before is unset again, not set to an empty value.
    for (auto it = _saved.begin(); it != _saved.end(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

QString TempHome::configDir() const { return _dir.path() + "/config"; }
QString TempHome::documentsDir() const { return _dir.path() + "/Documents"; }
QString TempHome::runtimeDir() const { return _dir.path() + "/runtime"; }

void TempHome::setEnv(const char* name, const QString& value)
{
    // Only the first value is kept, so setting the same variable twice still restores the one from
    // before the TempHome.
    if (!_saved.contains(name))
        _saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qputenv(name, value.toLocal8Bit());
}

void pinOutboundTrafficToLoopback()
{
    // NAS discovery broadcasts to loopback; usage data and the update feed
    // have no host at all.
    qputenv("TALVORA_NAS_BROADCAST_ADDRESS", "127.0.0.1");
    // Set to an empty value, not left unset.
    qputenv("TALVORA_USAGE_ENDPOINT", "");
    qputenv("TALVORA_UPDATE_FEED_HOST", "");
}
