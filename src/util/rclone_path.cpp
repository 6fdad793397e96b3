/*
 * Converts between remote names, paths and the fs strings rclone takes, treating "/" and drive
 * roots such as "C:/" as the daemon's local disks. getFsPath and makeFsString take the daemon's
 * system as a flag, and their overloads read it from ConnectionController. The other helpers only
 * split or trim strings.
 */
#include "util/rclone_path.h"

#include <QStandardPaths>

#include "controller/connection_controller.h"

namespace rclone_path {

namespace {

bool isDriveRoot(const QString& text)
{
    // Any character followed by ":/" counts, as in "C:/"; "C:" and "C:/x" do not.
    return text.size() == 3 && text.mid(1) == QLatin1String(":/");
}

QString withoutLeadingSlash(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

}  // namespace

bool isLocalFs(const std::optional<QString>& name)
{
    if (!name)
        return false;
    return *name == QLatin1String("/") || isDriveRoot(*name);
}

std::pair<QString, QString> getFsPath(const QString& remote, const QString& path,
                                      bool windowsDaemon)
{
    const bool local = isLocalFs(remote);
    QString fs = remote;
    QString rest = path;
    // On a Windows daemon a local path may name another drive than the
    // tab's root; rclone needs that drive as the fs.
    if (local && windowsDaemon && rest.size() > 2 && rest.at(1) == QLatin1Char(':')
        && rest.at(2) == QLatin1Char('/')) {
        fs = rest.left(3);
        rest = rest.mid(3);
    }
    // A remote name gets its colon once: "gdrive" and "gdrive:" both give "gdrive:", while a local
    // root gets none.
    if (!local && !remote.endsWith(QLatin1Char(':')))
        fs = remote + QLatin1Char(':');
    return {fs, withoutLeadingSlash(rest)};
}

std::pair<QString, bool> makeFsString(const QString& remote, const QString& path,
                                      bool windowsDaemon)
{
    // A remote keeps the path as given: ("gdrive", "/a") gives "gdrive:/a".
    if (!isLocalFs(remote))
        return {remote + QLatin1Char(':') + path, false};
    // A local fs string is written absolute: "C:relative" or a path without
    // its leading slash would be resolved against the daemon's working
    // folder and name some other place.
    QString rest = path;
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    if (windowsDaemon && isDriveRoot(remote))
        return {remote + rest, true};
    return {QLatin1Char('/') + rest, true};
}

std::pair<QString, QString> getFsPath(const QString& remote, const QString& path)
{
    return getFsPath(remote, path, ConnectionController::instance().isWindows());
}

std::pair<QString, bool> makeFsString(const QString& remote, const QString& path)
{
    return makeFsString(remote, path, ConnectionController::instance().isWindows());
}

std::pair<QString, QString> getFsAndPath(const QString& text)
{
    QString fs;
    QString path;
    // A Windows local fs string looks like "C:/:dir/x" and splits into ("C:/", "dir/x"). Otherwise
    // the last colon splits, and text without a colon serves as both fs and path.
    const int windowsLocal = text.indexOf(QLatin1String(":/:"));
    if (windowsLocal >= 0) {
        const int colon = text.indexOf(QLatin1Char(':'));
        fs = text.left(colon + 2);
        path = text.mid(colon + 3);
    } else if (const int colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        fs = text.left(colon);
        path = text.mid(colon + 1);
    } else {
        fs = text;
        path = text;
    }
    return {fs, withoutLeadingSlash(path)};
}

QString removePrefix(const QString& fsString, const QString& path)
{
    const int colon = fsString.indexOf(QLatin1Char(':'));
    // The fs string's own path is what follows its first colon, "photos" in "gdrive:photos", so
    // "photos/2020" gives "2020".
    const QString prefix = colon >= 0 ? fsString.mid(colon + 1) : fsString;
    if (!path.startsWith(prefix))
        return path;
    return withoutLeadingSlash(path.mid(prefix.size()));
}

QString getParentPath(const QString& path)
{
    QString p = path;
    // Trailing slashes go first, so "/a/b/" gives "/a" and "/a" gives "". The size check keeps a
    // lone "/", which also yields "".
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    QString parent = p.left(slash);
    while (parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    // What remains is "" for a name directly below the root.
    return parent;
}

QString deleteColonInString(const QString& text)
{
    return text.endsWith(QLatin1Char(':')) ? text.chopped(1) : text;
}

QString addLeadingSlash(const QString& text)
{
    return text.startsWith(QLatin1Char('/')) ? text : QLatin1Char('/') + text;
}

QString removeTrailingSlash(const QString& text)
{
    return text.endsWith(QLatin1Char('/')) ? text.chopped(1) : text;
}

QString getDefaultLogFolderPath()
{
    // Empty when Qt cannot determine the documents folder.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace rclone_path
