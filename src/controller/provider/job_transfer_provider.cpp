#include "controller/provider/job_transfer_provider.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include "controller/provider/core_transferred_provider.h"

namespace {

// The jobs area needs no more than a few refreshes a second, while every
// followed job changes the list once per polling round.
constexpr std::chrono::milliseconds kRebuildInterval{100};

TransferJob groupRow(const JobGroupInfo& group)
{
    TransferJob row;
    row.jobId = JobGroupInfo::jobIdOf(group.jobGroupIdString).value_or(0);
    row.jobType = job_group_type::displayText(group.jobGroupType);
    row.srcRemotePath = group.srcRemote;
    row.dstRemotePath = group.dstRemote;
    row.bytes = group.bytes;
    row.totalBytes = group.totalBytes;
    row.speed = group.speed;
    row.isChild = false;
    row.expanded = group.expanded;
    row.startTime = group.startTime;
    row.error = group.errors >= 1 ? QStringLiteral("Error") : QString();
    row.totalTransfers = group.totalTransfers;
    row.transfers = group.transfers;
    row.isFinish = group.finished;
    return row;
}

// Fills a default-made row in place; an expanded group can add tens of
// thousands of these per rebuild.
void fillFileRow(TransferJob& row, const TransferJob& parent, const TransferredItem& item, double speed)
{
    row.jobId = parent.jobId;
    row.jobType = parent.jobType;
    row.srcRemotePath = parent.srcRemotePath;
    row.dstRemotePath = parent.dstRemotePath;
    row.bytes = item.bytes.value_or(0);
    row.totalBytes = item.size.value_or(0);
    row.speed = speed;
    if (item.name)
        row.name = *item.name;
    row.isChild = true;
    row.expanded = false;
    row.startTime = parent.startTime;
    if (item.error)
        row.error = *item.error;
    const bool checked = item.checked.value_or(false);
    row.totalTransfers = checked ? 1 : 0;
    row.transfers = checked && row.error.isEmpty() ? 1 : 0;
    row.isFinish = false;
}

}  // namespace

JobTransferNotifier::JobTransferNotifier()
{
    CoreTransferredNotifier& groups = core_transferred_provider::coreTransferredProvider();
    connect(&groups, &NotifierBase::changed, this, &JobTransferNotifier::groupsChanged);
    refreshIfStale();
}

const QList<TransferJob>& JobTransferNotifier::state()
{
    refreshIfStale();
    return _state;
}

void JobTransferNotifier::groupsChanged()
{
    _stale = true;
    if (_rebuildQueued)
        return;
    _rebuildQueued = true;
    QTimer::singleShot(
        kRebuildInterval, this,
        [this] {
            _rebuildQueued = false;
            // The rows may already be current when someone read them in
            // between; watchers still have to hear of the change.
            refreshIfStale();
            Q_EMIT changed();
        });
}

void JobTransferNotifier::refreshIfStale()
{
    if (!_stale)
        return;
    _stale = false;
    _state = _buildCombinedList(core_transferred_provider::coreTransferredProvider().state());
}

QList<TransferJob> JobTransferNotifier::_buildCombinedList(
    const QList<std::shared_ptr<JobGroupInfo>>& groups)
{
    // Room for every row at once: a growing list would move all rows made so
    // far each time it grows. Dropped entries only make the count an upper
    // bound.
    qsizetype rowCount = 0;
    for (const std::shared_ptr<JobGroupInfo>& group : groups) {
        if (group->visible)
            rowCount += 1 + (group->expanded ? group->recentItems.size() + group->transferredItems.size() : 0);
    }
    QList<TransferJob> rows;
    rows.reserve(rowCount);

    // Where the file rows of each job id went. Names are unique within one
    // group, so names are compared only when a job id comes round again (a
    // stored group beside a new one of a restarted daemon's same id).
    QHash<qint64, QList<std::pair<qsizetype, qsizetype>>> fileRowRanges;
    for (const std::shared_ptr<JobGroupInfo>& groupPtr : groups) {
        JobGroupInfo& group = *groupPtr;
        if (!group.visible)
            continue;

        // An in-transfer entry of a file that has finished is dropped from
        // the group: it no longer counts as in transfer.
        group.recentItems.removeIf([&group](const TransferredItem& recent) {
            return recent.name && group.transferredItems.contains(*recent.name);
        });

        rows.append(groupRow(group));
        if (!group.expanded)
            continue;
        const TransferJob parent = rows.last();

        auto& ranges = fileRowRanges[parent.jobId];
        const bool compareNames = !ranges.isEmpty();
        QSet<QString> seen;
        for (const auto& [from, to] : ranges) {
            for (qsizetype i = from; i < to; ++i)
                seen.insert(rows[i].name);
        }

        // In-transfer files first (oldest first), then the finished ones.
        const QList<TransferredItem>& inTransfer = group.recentItems;
        const auto& finished = group.transferredItems.entries();
        const qsizetype fileCount = inTransfer.size() + finished.size();
        double speedSum = 0;
        const qsizetype firstFileRow = rows.size();
        auto addFile = [&](const TransferredItem& item, double speed) {
            speedSum += speed;
            if (compareNames) {
                const QString name = item.name.value_or(QString());
                if (seen.contains(name))
                    return;
                seen.insert(name);
            }
            fillFileRow(rows.emplace_back(), parent, item, speed);
        };
        for (auto it = inTransfer.crbegin(); it != inTransfer.crend(); ++it)
            addFile(*it, it->getSpeed());
        for (const auto& entry : finished)
            addFile(entry.item, entry.speed);
        ranges.append({firstFileRow, rows.size()});

        // rclone's group speed is 0 between its samples and covers only the
        // current file when one file is in transfer; the files' own speeds
        // say more then.
        TransferJob& row = rows[firstFileRow - 1];
        if (row.speed == 0 && speedSum > 0 && fileCount > 0)
            row.speed = speedSum / double(fileCount);
        else if (row.speed != 0 && inTransfer.size() == 1 && speedSum > 0)
            row.speed = speedSum;
    }
    return rows;
}

namespace job_transfer_provider {

JobTransferNotifier& jobTransferProvider()
{
    return Provider<JobTransferNotifier>::instance();
}

}  // namespace job_transfer_provider
