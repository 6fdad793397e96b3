/*
 * Reads and writes TransferredItem rows, the files of one job group. Each operation has a
 * synchronous form on a connection and a task form run through Database::instance().run. Times are
 * parsed by DbJobGroupInfo::parseIsoTime, so both tables read their timestamps the same way.
 */
#include "db/db_transferred_item.h"

#include "db/database.h"
#include "db/db_job_group_info.h"
#include "db/record_io.h"

std::optional<QDateTime> DbTransferredItem::startedAtAsDateTime() const
{
    return DbJobGroupInfo::parseIsoTime(started_at);
}

std::optional<QDateTime> DbTransferredItem::completedAtAsDateTime() const
{
    return DbJobGroupInfo::parseIsoTime(completed_at);
}

qint64 DbTransferredItem::insert(SqlConnection& connection, const DbTransferredItem& item)
{
    return record_io::insert(connection, item);
}

QList<DbTransferredItem> DbTransferredItem::getAllByJobGroupInfoDbId(SqlConnection& connection,
                                                                     qint64 jobGroupInfoId)
{
    // A group can hold a hundred thousand files; counting first spares the
    // list its repeated growth, which costs more than the count.
    const SqlValue count =
        connection.queryValue(QStringLiteral("SELECT COUNT(*) FROM TransferredItem WHERE jobGroupInfoId = ?"), {jobGroupInfoId});
    // The count is passed to record_io::query as the expected number of rows. std::get<qint64>
    // expects COUNT(*) to arrive as an integer value. Rows come back ordered by the stored
    // started_at text.
    return record_io::query<DbTransferredItem>(connection, QStringLiteral("WHERE jobGroupInfoId = ? ORDER BY started_at ASC"),
                                               {jobGroupInfoId}, -1, std::get<qint64>(count));
}

int DbTransferredItem::deleteAllByJobGroupInfoDbId(SqlConnection& connection, qint64 jobGroupInfoId)
{
    return record_io::remove<DbTransferredItem>(connection, QStringLiteral("jobGroupInfoId = ?"), {jobGroupInfoId});
}

QCoro::Task<qint64> DbTransferredItem::insert(const DbTransferredItem& item)
{
    return Database::instance().run([item](SqlConnection& c) { return insert(c, item); });
}

QCoro::Task<QList<DbTransferredItem>> DbTransferredItem::getAllByJobGroupInfoDbId(qint64 jobGroupInfoId)
{
    return Database::instance().run(
        [jobGroupInfoId](SqlConnection& c) { return getAllByJobGroupInfoDbId(c, jobGroupInfoId); });
}

QCoro::Task<int> DbTransferredItem::deleteAllByJobGroupInfoDbId(qint64 jobGroupInfoId)
{
    return Database::instance().run(
        [jobGroupInfoId](SqlConnection& c) { return deleteAllByJobGroupInfoDbId(c, jobGroupInfoId); });
}

QCoro::Task<int> DbTransferredItem::deleteAll()
{
    // An empty condition matches every row. The JobGroupInfo rows are left in place.
    return Database::instance().run(
        [](SqlConnection& c) { return record_io::remove<DbTransferredItem>(c, QString()); });
}
