#include "controller/provider/job_transfer_provider.h"

#include <QHash>
#include <QSet>

#include "controller/provider/core_transferred_provider.h"

namespace {

struct FileEntry {
    const TransferredItem* item;
    double speed;
};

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

TransferJob fileRow(const TransferJob& parent, const TransferredItem& item, double speed)
{
    TransferJob row;
    row.jobId = parent.jobId;
    row.jobType = parent.jobType;
    row.srcRemotePath = parent.srcRemotePath;
    row.dstRemotePath = parent.dstRemotePath;
    row.bytes = item.bytes.value_or(0);
    row.totalBytes = item.size.value_or(0);
    row.speed = speed;
    row.name = item.name.value_or(QString());
    row.isChild = true;
    row.expanded = false;
    row.startTime = parent.startTime;
    row.error = item.error.value_or(QString());
    const bool checked = item.checked.value_or(false);
    row.totalTransfers = checked ? 1 : 0;
    row.transfers = checked && row.error.isEmpty() ? 1 : 0;
    row.isFinish = false;
    return row;
}

}  // namespace

JobTransferNotifier::JobTransferNotifier()
{
    CoreTransferredNotifier& groups = core_transferred_provider::coreTransferredProvider();
    connect(&groups, &NotifierBase::changed, this, &JobTransferNotifier::rebuild);
    rebuild();
}

void JobTransferNotifier::rebuild()
{
    setState(_buildCombinedList(core_transferred_provider::coreTransferredProvider().state()));
}

QList<TransferJob> JobTransferNotifier::_buildCombinedList(
    const QList<std::shared_ptr<JobGroupInfo>>& groups)
{
    QList<TransferJob> rows;
    // Where the file rows of each job id went. Names are unique within one
    // group, so names are compared only when a job id comes round again (a
    // stored group beside a new one of a restarted daemon's same id).
    QHash<qint64, QList<std::pair<qsizetype, qsizetype>>> fileRowRanges;
    QList<FileEntry> files;
    for (const std::shared_ptr<JobGroupInfo>& groupPtr : groups) {
        JobGroupInfo& group = *groupPtr;
        if (!group.visible)
            continue;

        // In-transfer files first (oldest first), then the finished ones.
        // An in-transfer entry of a file that has finished is dropped from
        // the group: it no longer counts as in transfer.
        files.clear();
        group.recentItems.removeIf([&group](const TransferredItem& recent) {
            return recent.name && group.transferredItems.contains(*recent.name);
        });
        const QList<TransferredItem>& inTransfer = group.recentItems;
        files.reserve(inTransfer.size() + group.transferredItems.size());
        for (auto it = inTransfer.crbegin(); it != inTransfer.crend(); ++it)
            files.append({&*it, it->getSpeed()});
        for (const auto& entry : group.transferredItems.entries())
            files.append({&entry.item, entry.speed});

        rows.append(groupRow(group));
        const qsizetype groupIndex = rows.size() - 1;
        if (!group.expanded)
            continue;

        double speedSum = 0;
        const qint64 jobId = rows[groupIndex].jobId;
        auto& ranges = fileRowRanges[jobId];
        const bool compareNames = !ranges.isEmpty();
        QSet<QString> seen;
        for (const auto& [from, to] : ranges) {
            for (qsizetype i = from; i < to; ++i)
                seen.insert(rows[i].name);
        }
        rows.reserve(rows.size() + files.size());
        const qsizetype firstFileRow = rows.size();
        for (const FileEntry& file : files) {
            speedSum += file.speed;
            if (compareNames) {
                const QString name = file.item->name.value_or(QString());
                if (seen.contains(name))
                    continue;
                seen.insert(name);
            }
            rows.append(fileRow(rows[groupIndex], *file.item, file.speed));
        }
        ranges.append({firstFileRow, rows.size()});

        // rclone's group speed is 0 between its samples and covers only the
        // current file when one file is in transfer; the files' own speeds
        // say more then.
        TransferJob& row = rows[groupIndex];
        if (row.speed == 0 && speedSum > 0 && !files.isEmpty())
            row.speed = speedSum / double(files.size());
        else if (row.speed != 0 && group.recentItems.size() == 1 && speedSum > 0)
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
