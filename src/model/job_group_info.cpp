/*
 * Keeps the running state of one job group as rclone's statistics arrive, and converts between a
 * job id and its group name. updateStats overwrites the counters from each core/stats answer and
 * picks transferTime from whichever timing field applies. It hands each file in transfer to
 * addTransferredItem, which keeps recentItems newest first and skips names already in
 * transferredItems. TransferredItems pairs a list with a hash from name to list position, so
 * lookups by name stay fast while report order is kept.
 */
#include "model/job_group_info.h"

#include <QStringList>

#include <cmath>
#include <utility>

// A nameless item is dropped. An existing name is overwritten at its stored position, so the list
// order stays that of first reports; the speed is worked out once per put.
void JobGroupInfo::TransferredItems::put(const TransferredItem& item)
{
    if (!item.name)
        return;
    const Entry entry{item, item.getSpeed()};
    const auto it = _index.constFind(*item.name);
    if (it != _index.constEnd()) {
        _entries[*it] = entry;
        return;
    }
    // The index is stored before the append, so it equals the new entry's position. Example: with
    // three entries, a new name gets 3.
    _index.insert(*item.name, _entries.size());
    _entries.append(entry);
}

// The pointer points into the list, so a later put that appends may invalidate it.
const TransferredItem* JobGroupInfo::TransferredItems::find(const QString& name) const
{
    const auto it = _index.constFind(name);
    return it == _index.constEnd() ? nullptr : &_entries[*it].item;
}

QList<TransferredItem> JobGroupInfo::TransferredItems::values() const
{
    QList<TransferredItem> out;
    out.reserve(_entries.size());
    for (const Entry& entry : _entries)
        out.append(entry.item);
    return out;
}

// totalTransfers starts at 1 for a copy group and at 0 for every other kind.
JobGroupInfo::JobGroupInfo(QString jobGroupIdString, QString srcRemote, QString srcPath,
                           QString dstRemote, QString dstPath, JobGroupType jobGroupType,
                           QDateTime startTime, bool visible, qint64 initialErrors,
                           qint64 initialTotalBytes, double initialTransferTime)
    : jobGroupIdString(std::move(jobGroupIdString)),
      srcRemote(std::move(srcRemote)),
      srcPath(std::move(srcPath)),
      dstRemote(std::move(dstRemote)),
      dstPath(std::move(dstPath)),
      jobGroupType(jobGroupType),
      startTime(std::move(startTime)),
      visible(visible),
      totalBytes(initialTotalBytes),
      totalTransfers(jobGroupType == JobGroupType::copy ? 1 : 0),
      transferTime(initialTransferTime),
      errors(initialErrors)
{
}

void JobGroupInfo::updateStats(const StatsItem& stats, const QDateTime& now)
{
    // bytes and speed drop to 0 when a report omits them, while totalBytes, errors and
    // totalTransfers keep their earlier values.
    bytes = stats.bytes.value_or(0);
    speed = stats.speed.value_or(0);
    if (stats.totalBytes)
        totalBytes = *stats.totalBytes;
    if (stats.errors)
        errors = *stats.errors;
    if (stats.totalTransfers)
        totalTransfers = *stats.totalTransfers;

    // Only a positive reported transferTime is taken. Otherwise an unfinished job uses elapsedTime
    // when present, and a complete one (bytes equal to totalBytes, at least 1) falls back to wall
    // time.
    if (stats.transferTime && *stats.transferTime > 0) {
        transferTime = *stats.transferTime;
    } else {
        // rclone 1.60 leaves transferTime at 0 for a job that finished before
        // its first statistics; the elapsed wall time stands in for it then.
        const bool complete = stats.bytes && stats.totalBytes && *stats.totalBytes >= 1
                              && *stats.bytes == *stats.totalBytes;
        if (!complete) {
            if (stats.elapsedTime)
                transferTime = *stats.elapsedTime;
        } else if (!(transferTime > 0) && now > startTime) {
            transferTime = double(startTime.msecsTo(now)) / 1000.0;
        }
    }

    // Every entry gets the same stamp for both started_at and completed_at; for a name seen again,
    // addTransferredItem keeps the first started_at.
    if (stats.transferring && !stats.transferring->isEmpty()) {
        const QString stamp = now.toString(Qt::ISODateWithMs);
        for (const TransferringItem& entry : *stats.transferring) {
            TransferredItem item;
            item.error = QString();
            item.name = entry.name;
            item.size = entry.size;
            item.bytes = entry.bytes;
            item.group = entry.group;
            item.checked = false;
            item.started_at = stamp;
            item.completed_at = stamp;
            addTransferredItem(item, now);
        }
    }

    // This runs after the totalBytes copy above, so for a delete group the folder count replaces
    // it on every report, with 0 when deletedDirs is absent.
    if (jobGroupType == JobGroupType::delete_) {
        transfers = stats.deletes.value_or(0);
        totalBytes = stats.deletedDirs.value_or(0);
    } else {
        transfers = stats.transfers.value_or(0);
    }
}

// Names already in transferredItems are skipped. A name already in recentItems is updated in
// place, keeping its first started_at and setting completed_at to now; any other name goes to the
// front, so the list is newest first.
void JobGroupInfo::addTransferredItem(const TransferredItem& item, const QDateTime& now)
{
    if (!item.name || item.name->isEmpty() || transferredItems.contains(*item.name))
        return;
    for (TransferredItem& seen : recentItems) {
        if (seen.name == item.name) {
            std::optional<QString> firstSeen = seen.started_at;
            seen = item;
            seen.started_at = std::move(firstSeen);
            seen.completed_at = now.toString(Qt::ISODateWithMs);
            return;
        }
    }
    recentItems.prepend(item);
}

// A larger error count is left as it is.
void JobGroupInfo::markFailed(const QString& reason)
{
    failure = reason;
    if (errors < 1)
        errors = 1;
}

QString JobGroupInfo::transferTimeDisplay() const
{
    // The negated test also catches NaN; fractions of a second are floored.
    if (!(transferTime > 0))
        return formatDuration(0);
    return formatDuration(qint64(std::floor(transferTime)));
}

QString JobGroupInfo::formatDuration(qint64 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("00:00:00");
    // Example: 3725 gives 01:02:05, and 360000 gives 100:00:00.
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    const qint64 secs = seconds % 60;
    auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(secs);
}

QString JobGroupInfo::groupName(qint64 jobId)
{
    return QStringLiteral("job/") + QString::number(jobId);
}

std::optional<qint64> JobGroupInfo::jobIdOf(const QString& jobGroupIdString)
{
    // Examples: "job/-3" gives -3; "job/1/2" splits into three parts and "job/" leaves an empty
    // number, so both give nothing.
    if (!jobGroupIdString.startsWith(QLatin1String("job/")))
        return std::nullopt;
    const QStringList parts = jobGroupIdString.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    const qint64 id = parts[1].toLongLong(&ok);
    // toLongLong accepts surrounding blanks and a "+"; a stored name with
    // either is not one this program wrote.
    if (!ok || parts[1].trimmed() != parts[1] || parts[1].startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}
