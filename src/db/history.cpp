/*
 * Stores and reads run records of saved jobs in table history through the generic record_io
 * helpers. Each operation has an in-place form taking a SqlConnection, for use inside a larger
 * transaction, and a task form that hands Database::instance().run a lambda holding copies of its
 * arguments; most of those lambdas just call the in-place form. Only the task form of insert
 * passes a failure handler, which turns any exception into kNotStored. Start times are stored as
 * the local-time text made by timeText, so date ranges are compared as plain strings.
 */
#include "db/history.h"

#include "db/database.h"
#include "db/record_io.h"

namespace {

// Every failure of a run's first write is swallowed: the runner then simply
// has no row to complete.
constexpr qint64 kNotStored = -1;

}  // namespace

// Covers the fields from id to executionType in column order, each through db_field::describe;
// failureDetails is not part of the text.
QString History::toString() const
{
    using db_field::describe;
    return QStringLiteral("History{id: ") + describe("id", id) + QStringLiteral(", jobId: ") + describe("jobId", jobId)
           + QStringLiteral(", startTime: ") + describe("startTime", startTime) + QStringLiteral(", elapsedTime: ")
           + describe("elapsedTime", elapsedTime) + QStringLiteral(", status: ") + describe("status", status)
           + QStringLiteral(", numFiles: ") + describe("numFiles", numFiles) + QStringLiteral(", numBytes: ")
           + describe("numBytes", numBytes) + QStringLiteral(", executionType: ")
           + describe("executionType", executionType) + QLatin1Char('}');
}

QString History::timeText(const QDateTime& time)
{
    // The time is converted to local time first, so callers may pass times in any zone. The
    // fixed-width form with three millisecond digits makes text order match time order, e.g.
    // 2024-05-01 09:05:03.007 gives "2024-05-01T09:05:03.007".
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

qint64 History::insert(SqlConnection& connection, const History& history)
{
    return record_io::insert(connection, history);
}

void History::update(SqlConnection& connection, const History& history)
{
    record_io::updateById(connection, history);
}

std::optional<History> History::getHistory(SqlConnection& connection, qint64 id)
{
    // Gives an empty optional when no row has the id.
    return record_io::queryFirst<History>(connection, QStringLiteral("WHERE id = ?"), {id});
}

QList<History> History::getHistoryOfJob(SqlConnection& connection, qint64 jobId)
{
    // There is no ORDER BY, so the rows come in whatever order the database returns them.
    return record_io::query<History>(connection, QStringLiteral("WHERE jobId = ?"), {jobId});
}

QList<History> History::getHistoryOfJobWithDateRange(SqlConnection& connection, qint64 jobId,
                                                     std::optional<QDateTime> from, std::optional<QDateTime> to)
{
    // With neither bound the plain job query is used, so rows whose startTime is null or lies
    // outside the default years are still returned; BETWEEN would drop them.
    if (!from && !to)
        return getHistoryOfJob(connection, jobId);
    // Example: from 2024-01-01 with no to gives the range 2024-01-01 00:00 to 2100-01-01 00:00,
    // both bounds included.
    const QDateTime start = from.value_or(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    const QDateTime end = to.value_or(QDateTime(QDate(2100, 1, 1), QTime(0, 0)));
    // Text comparison orders these local-time texts of one form chronologically.
    return record_io::query<History>(connection, QStringLiteral("WHERE jobId = ? AND startTime BETWEEN ? AND ?"),
                                     {jobId, timeText(start), timeText(end)});
}

void History::deleteAll(SqlConnection& connection, qint64 jobId)
{
    // record_io::remove takes the bare condition, without the WHERE keyword that query clauses
    // carry.
    record_io::remove<History>(connection, QStringLiteral("jobId = ?"), {jobId});
}

void History::updateJobId(SqlConnection& connection, qint64 oldJobId, qint64 newJobId)
{
    // Job::saveWithChildren calls this inside its transaction to move a child's history from its
    // old id to its new one.
    connection.exec(QStringLiteral("UPDATE history SET jobId = ? WHERE jobId = ?"), {newJobId, oldJobId});
}

QCoro::Task<qint64> History::insert(const History& history)
{
    // The second lambda receives the exception and returns -1, so a caller awaiting this task gets
    // a number instead of an exception.
    return Database::instance().run([history](SqlConnection& c) { return insert(c, history); },
                                    [](std::exception_ptr) { return kNotStored; });
}

QCoro::Task<void> History::update(const History& history)
{
    return Database::instance().run([history](SqlConnection& c) { update(c, history); });
}

QCoro::Task<std::optional<History>> History::getHistory(qint64 id)
{
    return Database::instance().run([id](SqlConnection& c) { return getHistory(c, id); });
}

QCoro::Task<History> History::getLatestHistoryOfJob(qint64 jobId)
{
    return Database::instance().run([jobId](SqlConnection& c) {
        // Newest means highest id, not latest startTime; value_or gives a record with no field set
        // when the job has no rows.
        return record_io::queryFirst<History>(c, QStringLiteral("WHERE jobId = ? ORDER BY id DESC LIMIT 1"), {jobId})
            .value_or(History{});
    });
}

QCoro::Task<QList<History>> History::getHistoryOfJob(qint64 jobId)
{
    return Database::instance().run([jobId](SqlConnection& c) { return getHistoryOfJob(c, jobId); });
}

QCoro::Task<QList<History>> History::getHistoryOfJobWithDateRange(qint64 jobId, const std::optional<QDateTime>& from,
                                                                  const std::optional<QDateTime>& to)
{
    return Database::instance().run(
        [jobId, from, to](SqlConnection& c) { return getHistoryOfJobWithDateRange(c, jobId, from, to); });
}

QCoro::Task<void> History::remove(qint64 id)
{
    return Database::instance().run(
        [id](SqlConnection& c) { record_io::remove<History>(c, QStringLiteral("id = ?"), {id}); });
}

QCoro::Task<void> History::deleteAll(qint64 jobId)
{
    return Database::instance().run([jobId](SqlConnection& c) { deleteAll(c, jobId); });
}

QCoro::Task<void> History::updateJobId(qint64 oldJobId, qint64 newJobId)
{
    return Database::instance().run(
        [oldJobId, newJobId](SqlConnection& c) { updateJobId(c, oldJobId, newJobId); });
}
