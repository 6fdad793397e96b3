/*
 * Starts rclone's self-update with elevated rights through PowerShell on Windows, and returns -2
 * when the run is refused or cannot start. Other systems only log and return -2.
 */
#include "util/run_as_admin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <QCoro/QCoroProcess>

#include "util/dprint.h"

namespace run_as_admin {

QCoro::Task<int> runCommandAsAdminWinAsync(const QString& rclonePath)
{
#ifdef Q_OS_WIN
    // Only the rclone shipped beside the program is ever elevated: a path
    // taken from the settings could point anywhere.
    const QString bundled = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("rclone.exe"));
    // Canonical paths are compared so links and "." or ".." parts cannot make one file look like
    // two.
    if (QFileInfo(rclonePath).canonicalFilePath() != QFileInfo(bundled).canonicalFilePath()) {
        dprint::appLogWarning(QStringLiteral("Self-update refused for an rclone outside the program folder"));
        co_return -2;
    }
    QProcess process;
    // Start-Process with -Verb RunAs asks Windows to run rclone elevated, and -Wait keeps
    // PowerShell running until rclone ends.
    process.start(QStringLiteral("powershell.exe"),
                  {QStringLiteral("-Command"), QStringLiteral("Start-Process"), QStringLiteral("-FilePath"),
                   QLatin1Char('"') + bundled + QLatin1Char('"'), QStringLiteral("-ArgumentList"),
                   QStringLiteral("\"selfupdate\""), QStringLiteral("-Verb"), QStringLiteral("RunAs"),
                   QStringLiteral("-Wait")});
    if (!co_await qCoro(process).waitForStarted())
        co_return -2;
    // -1 waits with no time limit.
    co_await qCoro(process).waitForFinished(-1);
    co_return process.exitCode();
#else
    Q_UNUSED(rclonePath);
    dprint::appLogInfo(QStringLiteral("rclone self-update is not available: rclone is managed by the system's packages"));
    co_return -2;
#endif
}

}  // namespace run_as_admin
