/*
 * Maps a JobGroupInfo row to and from typed values and stores a group together with its files.
 * Each operation has a synchronous form that takes an SqlConnection and runs on the worker thread.
 * It also has a task form that copies its arguments into a lambda handed to
 * Database::instance().run. saveWithTransferredItems does the lookup, the update or insert, and
 * the item writes in one DbTransaction, which becomes a savepoint when the caller already has one
 * open.
 */
#include "db/db_job_group_info.h"

#include "db/database.h"
#include "db/record_io.h"
#include "model/global.h"

std::optional<QDateTime> DbJobGroupInfo::parseIsoTime(const DbField<QString>& field)
{
    // isNull is true for an unset field as well, so unset and null both give an empty result, as
    // does text that Qt cannot parse.
    if (field.isNull())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(*field.value(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<QDateTime> DbJobGroupInfo::startTimeAsDateTime() const
{
    return parseIsoTime(startTime);
}

void DbJobGroupInfo::setStartTimeAsDateTime(const QDateTime& time)
{
    // Writes the format parseIsoTime reads, with milliseconds, so a time survives a round trip to
    // the millisecond.
    startTime = time.toString(Qt::ISODateWithMs);
}

std::optional<JobGroupType> DbJobGroupInfo::jobGroupTypeEnum() const
{
    if (jobGroupType.isNull())
        return std::nullopt;
    return job_group_type::fromDisplayText(*jobGroupType.value());
}

void DbJobGroupInfo::setJobGroupTypeEnum(JobGroupType type)
{
    jobGroupType = job_group_type::displayText(type);
}

QCoro::Task<QList<DbTransferredItem>> DbJobGroupInfo::getTransferredItems() const
{
    // Without a row id there is nothing to match on, so an already finished task with an empty
    // list is returned and the worker is never asked.
    if (!id.hasValue())
        return Database::instance().completed(QList<DbTransferredItem>{});
    return DbTransferredItem::getAllByJobGroupInfoDbId(*id.value());
}

qint64 DbJobGroupInfo::insert(SqlConnection& connection, const DbJobGroupInfo& group)
{
    return record_io::insert(connection, group);
}

int DbJobGroupInfo::update(SqlConnection& connection, const DbJobGroupInfo& group)
{
    return record_io::updateById(connection, group);
}

std::optional<DbJobGroupInfo> DbJobGroupInfo::getByJobGroupIdString(SqlConnection& connection,
                                                                    const QString& jobGroupIdString,
                                                                    const QString& sessionId)
{
    return record_io::queryFirst<DbJobGroupInfo>(
        connection, QStringLiteral("WHERE jobGroupIdString = ? AND sessionId = ?"), {jobGroupIdString, sessionId});
}

qint64 DbJobGroupInfo::saveWithTransferredItems(SqlConnection& connection, DbJobGroupInfo group,
                                                QList<DbTransferredItem> items)
{
    DbTransaction transaction(connection);
    const std::optional<DbJobGroupInfo> stored =
        getByJobGroupIdString(connection, group.jobGroupIdString.valueOr(QString()), group.sessionId.valueOr(QString()));
    qint64 groupId;
    // A row with this name and session already exists. It keeps its id, and its files are deleted
    // so the new list replaces them rather than adding to them.
    if (stored && stored->id.hasValue()) {
        groupId = *stored->id.value();
        group.id = groupId;
        update(connection, group);
        DbTransferredItem::deleteAllByJobGroupInfoDbId(connection, groupId);
    } else {
        // Any id the caller set is dropped so the database assigns a fresh one.
        group.id.unset();
        groupId = insert(connection, group);
    }
    // Each item's own id is cleared and its group id overwritten, so items copied from another
    // group are stored as new rows of this one.
    record_io::insertAll(connection, items, [groupId](DbTransferredItem& item) {
        item.id.unset();
        item.jobGroupInfoId = groupId;
    });
    // An exception before this line leaves the transaction uncommitted. Its destructor then rolls
    // back the group write and the item writes together.
    transaction.commit();
    return groupId;
}

QCoro::Task<qint64> DbJobGroupInfo::insert(const DbJobGroupInfo& group)
{
    return Database::instance().run([group](SqlConnection& c) { return insert(c, group); });
}

QCoro::Task<int> DbJobGroupInfo::update(const DbJobGroupInfo& group)
{
    return Database::instance().run([group](SqlConnection& c) { return update(c, group); });
}

QCoro::Task<std::optional<DbJobGroupInfo>> DbJobGroupInfo::getByJobGroupIdString(const QString& jobGroupIdString)
{
    // The session is read on the calling thread and copied into the lambda before the work moves
    // to the worker.
    const QString session = Global::sessionId();
    return Database::instance().run(
        [jobGroupIdString, session](SqlConnection& c) { return getByJobGroupIdString(c, jobGroupIdString, session); });
}

QCoro::Task<QList<DbJobGroupInfo>> DbJobGroupInfo::getAll()
{
    return Database::instance().run(
        [](SqlConnection& c) { return record_io::query<DbJobGroupInfo>(c, QStringLiteral("ORDER BY id DESC")); });
}

QCoro::Task<void> DbJobGroupInfo::deleteByJobGroupIdString(const QString& jobGroupIdString,
                                                           const QString& sessionId)
{
    return Database::instance().run([jobGroupIdString, sessionId](SqlConnection& c) {
        record_io::remove<DbJobGroupInfo>(c, QStringLiteral("jobGroupIdString = ? AND sessionId = ?"),
                                          {jobGroupIdString, sessionId});
    });
}

QCoro::Task<void> DbJobGroupInfo::deleteAll()
{
    return Database::instance().runInTransaction([](SqlConnection& c) {
        record_io::remove<DbJobGroupInfo>(c, QString());
        // The cascade has already taken the files of every group; this also
        // clears files whose group row is missing.
        record_io::remove<DbTransferredItem>(c, QString());
    });
}

QCoro::Task<qint64> DbJobGroupInfo::saveWithTransferredItems(const DbJobGroupInfo& groupToSave,
                                                             const QList<DbTransferredItem>& items)
{
    DbJobGroupInfo group = groupToSave;
    // Only an unset session is filled in. A session explicitly set to null is still set, so it
    // stays null.
    if (!group.sessionId.isSet())
        group.sessionId = Global::sessionId();
    return Database::instance().run([group, items](SqlConnection& c) {
        return saveWithTransferredItems(c, group, items);
    });
}
