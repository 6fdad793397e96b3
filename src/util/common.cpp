/*
 * Desktop helpers: opening an item's folder in the file manager, ending the process after removing
 * the temporary folder and flushing standard streams, and masking secrets for the log.
 */
#include "util/common.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

#include "model/global.h"

namespace common {

void openInFileManager(const QString& remote, const QString& path)
{
    // Example: "/home/" and "a/../b.txt" clean to "/home/b.txt"; a relative result gets a leading
    // slash.
    QString target = QDir::cleanPath(remote + path);
    if (target.isEmpty())
        return;
    if (!target.startsWith('/'))
        target.prepend('/');
    // A file opens its folder; the desktop's launcher picks the file manager.
    QFileInfo info(target);
    // A path that does not exist is opened as given.
    if (info.exists() && !info.isDir())
        target = info.absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

void exitApp(int code)
{
    Global::removeTempFolder();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

QString maskString(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return QStringLiteral("N/A");
    // Example: "abc" becomes "***"; only the length shows.
    return QString(text->size(), QLatin1Char('*'));
}

}  // namespace common
