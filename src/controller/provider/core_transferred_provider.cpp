/*
 * Keeps the list of finished transfer groups that screens show, newest first. On construction it
 * loads the visible stored groups from the database and merges them with any already listed.
 * coreTransferred fetches a finished job's files and attaches them to the job's group in the
 * shared JobGroupManager table. It can also store the group and count its file extensions, then
 * lists it. The table and this list share group objects, so flags such as expanded change in both.
 * _lock serializes rewrites of the list across suspensions.
 */
#include "controller/provider/core_transferred_provider.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

#include "controller/api.h"
#include "controller/job_group_manager.h"
#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"
#include "model/global.h"
#include "util/dprint.h"
#include "util/usage_data_collector.h"

namespace {

// rclone writes nine-digit fractions of seconds, which Qt's ISO reader does
// not take; milliseconds are all the stored rows keep anyway.
std::optional<QDateTime> parseIso(const std::optional<QString>& text)
{
    // Absent or empty text gives nothing.
    if (!text || text->isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        // Cuts the fraction to its first three digits, so ".123456789" becomes ".123"; three or
        // fewer digits stay as they are. Parsing is retried once on the shortened text.
        static const QRegularExpression longFraction(QStringLiteral(R"((\.\d{3})\d+)"));
        QString shortened = *text;
        shortened.replace(longFraction, QStringLiteral("\\1"));
        time = QDateTime::fromString(shortened, Qt::ISODateWithMs);
    }
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<QString> reformatIso(const std::optional<QString>& text)
{
    const auto time = parseIso(text);
    if (!time)
        return std::nullopt;
    // Normalizes to millisecond ISO text. Unreadable text becomes nothing, so it is dropped rather
    // than kept as it was.
    return time->toString(Qt::ISODateWithMs);
}

// Takes its arguments by value because callers start it without awaiting; failures are only
// logged.
QCoro::Task<void> deleteStoredGroup(QString jobGroupIdString, QString sessionId)
{
    QString failure;
    try {
        co_await DbJobGroupInfo::deleteByJobGroupIdString(jobGroupIdString, sessionId);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isNull())
        dprint::appLogDebug(QStringLiteral("Error deleting stored job ") + jobGroupIdString
                            + QStringLiteral(": ") + failure);
}

bool newestFirst(const std::shared_ptr<JobGroupInfo>& a, const std::shared_ptr<JobGroupInfo>& b)
{
    // Orders by descending start time; with stable_sort, equal times keep their order.
    return a->startTime > b->startTime;
}

std::shared_ptr<JobGroupInfo> groupFromRow(const DbJobGroupInfo& row,
                                           const QList<DbTransferredItem>& files)
{
    // A missing or unreadable start time becomes the epoch, so such a group sorts last.
    const QDateTime start = parseIso(row.startTime.value())
                                .value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime));
    // Stored groups come back visible, finished and collapsed; absent counters read as zero.
    auto group = std::make_shared<JobGroupInfo>(
        row.jobGroupIdString.valueOr(QString()), row.srcRemote.valueOr(QString()),
        row.srcPath.valueOr(QString()), row.dstRemote.valueOr(QString()),
        row.dstPath.valueOr(QString()),
        job_group_type::fromDisplayText(row.jobGroupType.valueOr(QString())), start, true,
        row.errors.valueOr(0), row.totalBytes.valueOr(0), row.transferTime.valueOr(0.0));
    group->totalTransfers = row.totalTransfers.valueOr(0);
    group->transfers = row.transfers.valueOr(0);
    group->bytes = row.bytes.valueOr(0);
    group->finished = true;
    group->expanded = false;
    group->sessionId = row.sessionId.valueOr(QString());
    for (const DbTransferredItem& file : files) {
        TransferredItem item;
        item.error = file.error.value();
        item.name = file.name.value();
        item.size = file.size.value();
        item.bytes = file.bytes.value();
        item.checked = file.checked.value();
        item.group = file.original_group_field.value();
        item.started_at = reformatIso(file.started_at.value());
        item.completed_at = reformatIso(file.completed_at.value());
        group->transferredItems.put(item);
    }
    return group;
}

}  // namespace

CoreTransferredNotifier::CoreTransferredNotifier()
{
    // The task runs here up to its first suspension, and the constructor does not wait for the
    // rest; completedJobsLoaded reports the end.
    _loadCompletedJobsFromDatabase();
}

QCoro::Task<void> CoreTransferredNotifier::_loadCompletedJobsFromDatabase()
{
    // Blocks a second load while one runs or after one has succeeded. A failed load clears loading
    // but never sets loaded, so a later call tries again.
    if (loading || loaded)
        co_return;
    loading = true;
    QPointer<CoreTransferredNotifier> self(this);
    JobGroupManager& table = job_group_manager::jobGroupManager();

    QList<GroupPtr> kept;
    QString failure;
    try {
        const QList<DbJobGroupInfo> rows = co_await DbJobGroupInfo::getAll();
        if (!self)
            co_return;
        for (const DbJobGroupInfo& row : rows) {
            // Rows not marked visible, or without the flag, are skipped.
            if (!row.visible.valueOr(false))
                continue;
            // Each row's items are queried in turn, one row at a time.
            const QList<DbTransferredItem> files = co_await row.getTransferredItems();
            if (!self)
                co_return;
            GroupPtr group = groupFromRow(row, files);
            // rclone numbers its jobs from 1 again after every start, so a
            // job of this run may already hold the name of a stored group.
            // The live group wins: replacing it would feed this run's files
            // into the old group and overwrite the old row with them.
            const GroupPtr live = table.getJobGroupInfoNoWait(group->jobGroupIdString);
            if (live && live->sessionId == Global::sessionId())
                continue;
            // Not awaited. The group is registered in the table even when its job id does not
            // parse below.
            table.addJobGroupInfo(group);
            // Groups whose name yields no job id stay in the table but are left out of the list.
            if (JobGroupInfo::jobIdOf(group->jobGroupIdString)) {
                kept.append(group);
            } else {
                dprint::appLogDebug(QStringLiteral("Could not parse jobId from jobGroupIdString: ")
                                    + group->jobGroupIdString + QStringLiteral(" for DB id ")
                                    + QString::number(row.id.valueOr(-1)));
            }
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // After a failed read nothing is merged, but completedJobsLoaded is still emitted so that
    // waiters stop.
    if (!failure.isNull()) {
        dprint::appLogDebug(QStringLiteral("Error loading completed jobs from DB: ") + failure);
        loading = false;
        Q_EMIT completedJobsLoaded();
        co_return;
    }

    std::stable_sort(kept.begin(), kept.end(), newestFirst);
    {
        // Merging under _lock keeps a listGroup call from interleaving with this rewrite.
        auto guard = co_await _lock.lock();
        if (!self)
            co_return;
        // Merges by name. A stored group replaces a listed one of the same name and takes over its
        // expanded flag, new names are appended, and the list is resorted newest first. With X
        // listed and X, Y stored, the result holds the stored X and Y.
        QList<GroupPtr> merged = state();
        QHash<QString, qsizetype> index;
        for (qsizetype i = 0; i < merged.size(); ++i)
            index.insert(merged[i]->jobGroupIdString, i);
        bool changed = false;
        for (const GroupPtr& group : kept) {
            const auto it = index.constFind(group->jobGroupIdString);
            if (it == index.constEnd()) {
                index.insert(group->jobGroupIdString, merged.size());
                merged.append(group);
            } else {
                group->expanded = merged[*it]->expanded;
                merged[*it] = group;
            }
            changed = true;
        }
        // Any kept group sets changed, so the list is republished whenever something was loaded.
        if (changed) {
            std::stable_sort(merged.begin(), merged.end(), newestFirst);
            setState(std::move(merged));
        }
    }
    loaded = true;
    loading = false;
    Q_EMIT completedJobsLoaded();
}

QCoro::Task<void> CoreTransferredNotifier::coreTransferred(qint64 jobId, bool saveToDatabase)
{
    QPointer<CoreTransferredNotifier> self(this);
    const QString name = JobGroupInfo::groupName(jobId);
    // Fetched before the group is looked up, so a group registered while the request ran is still
    // found.
    const QList<TransferredItem> items = co_await API::fetchTransferredJob(jobId);
    if (!self)
        co_return;
    GroupPtr group = co_await job_group_manager::jobGroupManager().getJobGroupInfo(name);
    if (!self)
        co_return;
    // Without a registered group, the fetched items are discarded.
    if (!group) {
        dprint::appLogDebug(QStringLiteral("JobGroupInfo not found for jobId: ") + QString::number(jobId));
        co_return;
    }
    for (const TransferredItem& item : items) {
        // Items without a name are left out.
        if (item.name && !item.name->isEmpty())
            group->transferredItems.put(item);
    }
    // Saving and extension statistics happen only with saveToDatabase. The statistics are logged
    // even when the save failed, since that outcome reaches only groupSaved.
    if (saveToDatabase) {
        co_await _saveTransferredJobToDb(group);
        if (!self)
            co_return;
        collectFileExtensionOccurrences(*group);
    }
    co_await listGroup(group);
}

QCoro::Task<void> CoreTransferredNotifier::listGroup(GroupPtr group)
{
    QPointer<CoreTransferredNotifier> self(this);
    // self is checked after the lock is won, so a notifier destroyed during the wait is noticed.
    auto guard = co_await _lock.lock();
    if (!self || !group)
        co_return;
    QList<GroupPtr> groups = state();
    bool found = false;
    for (GroupPtr& entry : groups) {
        // The entry is replaced by this group object, which takes over the earlier expanded flag.
        // A group not yet listed goes to the front, where the newest belongs.
        if (entry->jobGroupIdString == group->jobGroupIdString) {
            group->expanded = entry->expanded;
            entry = group;
            found = true;
            break;
        }
    }
    if (!found)
        groups.prepend(group);
    setState(std::move(groups));
}

QCoro::Task<void> CoreTransferredNotifier::_saveTransferredJobToDb(GroupPtr group)
{
    QPointer<CoreTransferredNotifier> self(this);
    DbJobGroupInfo row;
    // The row gets this process's session id, not the one held by the group.
    row.sessionId = Global::sessionId();
    row.jobGroupIdString = group->jobGroupIdString;
    row.srcRemote = group->srcRemote;
    row.srcPath = group->srcPath;
    row.dstRemote = group->dstRemote;
    row.dstPath = group->dstPath;
    row.setStartTimeAsDateTime(group->startTime);
    row.bytes = group->bytes;
    row.totalBytes = group->totalBytes;
    row.transfers = group->transfers;
    row.totalTransfers = group->totalTransfers;
    row.transferTime = group->transferTime;
    row.errors = group->errors;
    row.visible = group->visible;
    row.setJobGroupTypeEnum(group->jobGroupType);

    QList<DbTransferredItem> files;
    files.reserve(group->transferredItems.size());
    for (const auto& entry : group->transferredItems.entries()) {
        const TransferredItem& item = entry.item;
        DbTransferredItem file;
        file.error.set(item.error);
        file.name.set(item.name);
        file.size.set(item.size);
        file.bytes.set(item.bytes);
        // An unknown checked value is stored as false. Timestamps are normalized, and unreadable
        // ones are stored as absent.
        file.checked = item.checked.value_or(false);
        file.started_at.set(reformatIso(item.started_at));
        file.completed_at.set(reformatIso(item.completed_at));
        file.original_group_field.set(item.group);
        files.append(file);
    }

    QString failure;
    try {
        co_await DbJobGroupInfo::saveWithTransferredItems(row, files);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // A failed save is logged and groupSaved carries false. The signal is sent only if the
    // notifier still exists.
    if (!failure.isNull())
        dprint::appLogDebug(QStringLiteral("Error saving transferred job ") + group->jobGroupIdString
                            + QStringLiteral(" to DB: ") + failure);
    if (self)
        Q_EMIT groupSaved(group->jobGroupIdString, failure.isNull());
}

QList<QPair<QString, qint64>> CoreTransferredNotifier::fileExtensionCounts(const JobGroupInfo& group)
{
    QList<QPair<QString, qint64>> counts;
    QHash<QString, qsizetype> index;
    for (const auto& entry : group.transferredItems.entries()) {
        const std::optional<QString>& name = entry.item.name;
        // Nameless items are not counted.
        if (!name || name->isEmpty())
            continue;
        // Only the file's own name: folder names stay on this machine.
        const QString base = name->mid(name->lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
        // Example: "photos/Trip.JPG" gives "jpg"; "notes." and "Makefile" give "(no ext)";
        // ".bashrc" gives "bashrc". Counts keep first-seen order, so "a.txt", "b/c.TXT", "d" yield
        // ("txt", 2), ("(no ext)", 1).
        const QString ext = dot < 0 || dot == base.size() - 1 ? QStringLiteral("(no ext)")
                                                              : base.mid(dot + 1).toLower();
        const auto it = index.constFind(ext);
        if (it == index.constEnd()) {
            index.insert(ext, counts.size());
            counts.append({ext, 1});
        } else {
            ++counts[*it].second;
        }
    }
    return counts;
}

void CoreTransferredNotifier::collectFileExtensionOccurrences(const JobGroupInfo& group)
{
    const auto counts = fileExtensionCounts(group);
    // Nothing is logged for a group that has no named items.
    if (!counts.isEmpty())
        UsageDataCollector::instance().logFileExtensionStats(QStringLiteral("sync_ext_stat"), counts);
}

QCoro::Task<void> CoreTransferredNotifier::removeTransferredItem(qint64 jobId)
{
    QPointer<CoreTransferredNotifier> self(this);
    const QString name = JobGroupInfo::groupName(jobId);
    JobGroupManager& table = job_group_manager::jobGroupManager();
    GroupPtr group = co_await table.getJobGroupInfo(name);
    if (!self)
        co_return;
    if (!group) {
        dprint::appLogDebug(QStringLiteral("JobGroupInfo not found for jobId: ") + QString::number(jobId));
        co_return;
    }
    // Deletes the stored row in the background, keyed by the group's own session id. The table
    // entry and the list entry are then removed.
    deleteStoredGroup(name, group->sessionId);
    co_await table.removeJobGroupInfo(name);
    if (!self)
        co_return;
    QList<GroupPtr> groups;
    // Rebuilds the list without the group; a group that was never listed leaves the contents as
    // they were.
    for (const GroupPtr& entry : state()) {
        if (entry->jobGroupIdString != name)
            groups.append(entry);
    }
    setState(std::move(groups));
}

int CoreTransferredNotifier::countErrorsForJob(qint64 jobId) const
{
    const QString name = JobGroupInfo::groupName(jobId);
    for (const GroupPtr& group : state()) {
        if (group->jobGroupIdString != name)
            continue;
        int count = 0;
        // Only items with a non-empty error text count; a group that is not in the list yields 0.
        for (const auto& entry : group->transferredItems.entries())
            count += entry.item.error && !entry.item.error->isEmpty() ? 1 : 0;
        return count;
    }
    return 0;
}

void CoreTransferredNotifier::toggleExpand(qint64 jobId)
{
    const QString name = JobGroupInfo::groupName(jobId);
    for (const GroupPtr& group : state()) {
        if (group->jobGroupIdString == name) {
            // Flipped on the shared object in place, so the group in the table changes too.
            group->expanded = !group->expanded;
            break;
        }
    }
    // The list is set again as a copy, also when no group matched.
    setState(QList<GroupPtr>(state()));
}

void CoreTransferredNotifier::clear()
{
    // Only the shown list is emptied; the job group table and the stored rows stay.
    setState({});
}

namespace core_transferred_provider {

CoreTransferredNotifier& coreTransferredProvider()
{
    return Provider<CoreTransferredNotifier>::instance();
}

}  // namespace core_transferred_provider
