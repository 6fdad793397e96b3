/*
 * Manages a per-user autostart desktop entry, talvora.desktop in the autostart folder under the
 * generic config location, for the name and path given to setup. setup must come first, since
 * every other method uses the stored values. enable writes the entry atomically, isEnabled looks
 * for an Exec line matching the current path and no "Hidden=true", and disable deletes the file.
 */
#include "util/launch_at_startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "util/dprint.h"

void LaunchAtStartup::setup(const QString& appName, const QString& appPath)
{
    _appName = appName;
    _appPath = appPath;
}

QString LaunchAtStartup::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/talvora.desktop");
}

// Example: /opt/a$b becomes "/opt/a\$b". isEnabled compares this same text, so an entry written
// for another path reads as disabled.
QString LaunchAtStartup::execLine(const QString& appPath)
{
    // Desktop entries quote arguments with double quotes, inside which ",
    // `, $ and \ are escaped with a backslash.
    QString escaped;
    for (const QChar ch : appPath) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool LaunchAtStartup::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString content = QString::fromUtf8(file.readAll());
    return content.contains(QStringLiteral("Exec=") + execLine(_appPath)) &&
           !content.contains(QStringLiteral("Hidden=true"));
}

bool LaunchAtStartup::enable()
{
    // mkpath's result is not checked; a folder that could not be made shows up as the open failure
    // below.
    QDir().mkpath(QFileInfo(entryPath()).absolutePath());
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) {
        dprint::appLogError(QStringLiteral("Could not write the autostart entry: ") + file.errorString());
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=%1\n"
                                         "Exec=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(_appName, execLine(_appPath));
    file.write(entry.toUtf8());
    if (!file.commit()) {
        dprint::appLogError(QStringLiteral("Could not write the autostart entry: ") + file.errorString());
        return false;
    }
    return true;
}

// A missing entry counts as success; otherwise the result of the removal.
bool LaunchAtStartup::disable()
{
    if (!QFile::exists(entryPath()))
        return true;
    return QFile::remove(entryPath());
}
