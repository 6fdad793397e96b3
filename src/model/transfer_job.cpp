/*
 * Computes the text that each cell of a jobs-area row shows, from a TransferJob's raw counters and
 * paths. Group rows show the stored paths, trimmed of a leading '/' or ':' marker. Child rows, one
 * per file of an expanded group, show paths relative to that file. For those rows the path getters
 * cut by jobType and put a marker in place of the destination for kinds that create or remove
 * files. toString is built from these same getters, so it shows formatted values rather than raw
 * numbers.
 */
#include "model/transfer_job.h"

#include <QStringList>

#include <cmath>

#include "model/job_group_info.h"
#include "util/file_size_formatter.h"
#include "util/rclone_path.h"

namespace {

// Local roots ("//server", ":backend") keep their meaning without the first
// character and read better without it.
QString shownPath(const QString& text)
{
    // For example, "//server/share" becomes "/server/share". Only one character is dropped.
    if (text.startsWith(QLatin1String("//")) || text.startsWith(QLatin1Char(':')))
        return text.mid(1);
    return text;
}

QString lastComponent(const QString& path)
{
    QString trimmed = path;
    // Trailing slashes are chopped but a lone "/" is kept, e.g. "a/b/" becomes "a/b".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    // The cut falls at the later of the last '/' and the last ':'. For example, "remote:dir/f.txt"
    // gives "f.txt". When that character ends the text, as in "remote:" or "/", the whole trimmed
    // text is returned.
    const qsizetype cut = std::max(slash, colon);
    return cut < 0 || cut == trimmed.size() - 1 ? trimmed : trimmed.mid(cut + 1);
}

}  // namespace

QString TransferJob::getSrcRemotePath() const
{
    const QString text = shownPath(srcRemotePath);
    // A group row shows the source as stored.
    if (!isChild)
        return text;
    // An upload child shows only the file's own last component, taken from name rather than from
    // the path.
    if (jobType == QLatin1String("Upload"))
        return lastComponent(name);
    // Any other child kind passes the shown path and the file name to rclone_path::removePrefix.
    return rclone_path::removePrefix(text, name);
}

QString TransferJob::getDstRemotePath() const
{
    const QString text = shownPath(dstRemotePath);
    // Download is tested before isChild because it alters both row kinds: a group shows the
    // destination's parent and a child shows the last component.
    if (jobType == QLatin1String("Download"))
        return isChild ? lastComponent(text) : rclone_path::getParentPath(text);
    if (!isChild)
        return text;
    // Destination markers apply only to child rows; the kinds not listed fall through to
    // removePrefix.
    if (jobType == QLatin1String("Delete"))
        return QStringLiteral("(Delete)");
    if (jobType == QLatin1String("Copy") || jobType == QLatin1String("Move")
        || jobType == QLatin1String("Upload"))
        return QStringLiteral("(New)");
    return rclone_path::removePrefix(text, name);
}

QString TransferJob::getFiles() const
{
    // When both counters are zero, the cell shows "-".
    if (transfers == 0 && totalTransfers == 0)
        return QStringLiteral("-");
    // Delete has no meaningful total, so it shows "3" where other kinds show "3/10".
    if (jobType == QLatin1String("Delete"))
        return QString::number(transfers);
    return QString::number(transfers) + QLatin1Char('/') + QString::number(totalTransfers);
}

QString TransferJob::receivedSize() const
{
    return FileSizeFormatter::readableFileSize(double(bytes));
}

QString TransferJob::displaySize() const
{
    return FileSizeFormatter::readableFileSize(double(totalBytes));
}

QString TransferJob::displaySpeed() const
{
    // A negative speed is treated as 0.
    double value = speed > 0 ? speed : 0;
    QString unit = QStringLiteral("B/s");
    // The units step by 1024, e.g. 1536 gives "1.50 kB/s" and 3145728 gives "3.00 MB/s".
    if (value >= 1048576) {
        value /= 1048576;
        unit = QStringLiteral("MB/s");
    } else if (value >= 1024) {
        value /= 1024;
        unit = QStringLiteral("kB/s");
    }
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + unit;
}

QString TransferJob::displayPercentage() const
{
    // This test avoids dividing by zero.
    if (totalBytes == 0)
        return QStringLiteral("0%");
    // For example, 512 of 2048 gives "25.0%". There is no upper cap, so bytes above the total show
    // more than 100%.
    double percent = double(bytes) / double(totalBytes) * 100.0;
    if (percent < 0)
        percent = 0;
    return QString::number(percent, 'f', 1) + QLatin1Char('%');
}

double TransferJob::getProgress() const
{
    return totalBytes == 0 ? 0.0 : double(bytes) / double(totalBytes);
}

QString TransferJob::getRemainingTime() const
{
    // The time shows 0 when bytes exceed the total or there is no positive speed. Otherwise
    // seconds are rounded down, e.g. 1000 bytes left at 300 B/s gives 3.
    const qint64 left = totalBytes - bytes;
    qint64 seconds = 0;
    if (left >= 0 && speed > 0)
        seconds = qint64(std::floor(double(left) / speed));
    return JobGroupInfo::formatDuration(seconds);
}

QString TransferJob::getFormattedStartTime() const
{
    return startTime.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString TransferJob::toString() const
{
    auto flag = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const QStringList lines{
        QStringLiteral("TransferJob {"),
        QStringLiteral("  jobId: ") + QString::number(jobId),
        QStringLiteral("  jobType: ") + jobType,
        QStringLiteral("  srcRemotePath: ") + srcRemotePath,
        QStringLiteral("  dstRemotePath: ") + dstRemotePath,
        QStringLiteral("  name: ") + name,
        QStringLiteral("  isChild: ") + flag(isChild),
        QStringLiteral("  bytes: ") + receivedSize(),
        QStringLiteral("  totalBytes: ") + displaySize(),
        QStringLiteral("  speed: ") + displaySpeed(),
        QStringLiteral("  percentage: ") + displayPercentage(),
        QStringLiteral("  files: ") + getFiles(),
        QStringLiteral("  remainingTime: ") + getRemainingTime(),
        QStringLiteral("  startTime: ") + getFormattedStartTime(),
        QStringLiteral("  error: ") + (error.isEmpty() ? QStringLiteral("-") : error),
        QStringLiteral("  isFinish: ") + flag(isFinish),
        QStringLiteral("}"),
    };
    return lines.join(QLatin1Char('\n'));
}
