#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "db/db_field.h"

class SqlConnection;

// One run of a saved job, a row of table history. There is no foreign key to
// job: a row may name a job that no longer exists, and deleting a job leaves
// its rows until deleteAll(jobId).
//
// Static operations run on the database worker; the SqlConnection& overloads
// run in place inside Database::run / runInTransaction.
class History {
public:
    static constexpr char kTable[] = "history";

    DbField<qint64> id;
    DbField<qint64> jobId;
    DbField<QString> startTime;
    DbField<qint64> elapsedTime;
    DbField<QString> status;
    DbField<qint64> numFiles;
    DbField<qint64> numBytes;
    DbField<qint64> executionType;
    DbField<QString> failureDetails;

    template <class Self, class Visitor>
    static void forEachColumn(Self& self, Visitor&& visit)
    {
        visit("id", self.id);
        visit("jobId", self.jobId);
        visit("startTime", self.startTime);
        visit("elapsedTime", self.elapsedTime);
        visit("status", self.status);
        visit("numFiles", self.numFiles);
        visit("numBytes", self.numBytes);
        visit("executionType", self.executionType);
        visit("failureDetails", self.failureDetails);
    }

    bool operator==(const History&) const = default;

    QString toString() const;

    // The local-time text that startTime holds and date ranges compare with:
    // ISO-8601 with milliseconds ("2024-05-01T12:30:45.123"), no zone suffix.
    static QString timeText(const QDateTime& time);

    // The new row id, or -1 when nothing was stored (never throws).
    static QCoro::Task<qint64> insert(const History& history);
    static QCoro::Task<void> update(const History& history);
    static QCoro::Task<std::optional<History>> getHistory(qint64 id);
    // The newest row of the job; a record with no field set when it has none.
    static QCoro::Task<History> getLatestHistoryOfJob(qint64 jobId);
    static QCoro::Task<QList<History>> getHistoryOfJob(qint64 jobId);
    // Rows whose startTime lies between the bounds, both included; a missing
    // start is 2000-01-01 00:00 and a missing end 2100-01-01 00:00 local time.
    static QCoro::Task<QList<History>> getHistoryOfJobWithDateRange(qint64 jobId, const std::optional<QDateTime>& from,
                                                                    const std::optional<QDateTime>& to);
    static QCoro::Task<void> remove(qint64 id);
    // Every row of one job.
    static QCoro::Task<void> deleteAll(qint64 jobId);
    static QCoro::Task<void> updateJobId(qint64 oldJobId, qint64 newJobId);

    static qint64 insert(SqlConnection& connection, const History& history);
    static void update(SqlConnection& connection, const History& history);
    static std::optional<History> getHistory(SqlConnection& connection, qint64 id);
    static QList<History> getHistoryOfJob(SqlConnection& connection, qint64 jobId);
    static QList<History> getHistoryOfJobWithDateRange(SqlConnection& connection, qint64 jobId,
                                                       std::optional<QDateTime> from, std::optional<QDateTime> to);
    static void deleteAll(SqlConnection& connection, qint64 jobId);
    static void updateJobId(SqlConnection& connection, qint64 oldJobId, qint64 newJobId);
};

// Its fields hold no pointers into themselves, so lists may move them as bytes.
Q_DECLARE_TYPEINFO(History, Q_RELOCATABLE_TYPE);
