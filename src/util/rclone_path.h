#pragma once

#include <QString>

#include <optional>
#include <utility>

// Building and splitting rclone fs strings: a remote name, ":" and a path
// inside it, or a path on one of the daemon's own disks ("local root": "/"
// or a drive root such as "C:/"). How a local path is written depends on the
// daemon's system, never on ours; the overloads without `windowsDaemon` ask
// the selected connection.
namespace rclone_path {

bool isLocalFs(const std::optional<QString>& name);
inline bool isLocalFs(const QString& name) { return isLocalFs(std::optional<QString>(name)); }
inline bool isLocalFs(const char* name) { return isLocalFs(QString::fromUtf8(name)); }

// (fs, path relative to it), the "fs"/"remote" shape of an rc body.
std::pair<QString, QString> getFsPath(const QString& remote, const QString& path);
std::pair<QString, QString> getFsPath(const QString& remote, const QString& path,
                                      bool windowsDaemon);

// (fs string, is-local). A local fs string is always absolute, so it never
// depends on the daemon's working folder.
std::pair<QString, bool> makeFsString(const QString& remote, const QString& path);
std::pair<QString, bool> makeFsString(const QString& remote, const QString& path,
                                      bool windowsDaemon);

// (fs, path) of an fs string.
std::pair<QString, QString> getFsAndPath(const QString& fsString);

// The path relative to the fs string's own path; unchanged when it is not
// below it.
QString removePrefix(const QString& fsString, const QString& path);

// The parent folder's path; empty for a name in the root or without a slash.
QString getParentPath(const QString& path);

QString deleteColonInString(const QString& text);
QString addLeadingSlash(const QString& text);
QString removeTrailingSlash(const QString& text);

// Where rclone's log file goes by default: the user's documents folder.
QString getDefaultLogFolderPath();

}  // namespace rclone_path
