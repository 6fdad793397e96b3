#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "db/db_field.h"
#include "db/db_transferred_item.h"
#include "model/job_group_type.h"

class SqlConnection;

// One finished job group, a row of table JobGroupInfo.
//
// jobGroupIdString ("job/" and the rclone job id) is UNIQUE over the whole
// table, although lookups and targeted deletes are per session. rclone
// restarts its job ids with the daemon, so a later session can store a group
// of a name an earlier session used: that insert (OR REPLACE) removes the
// earlier row and, through the cascade, its files. At most one stored group
// per name exists at any time.
//
// Database failures reach the caller. Operations copy their arguments at
// once.
class DbJobGroupInfo {
public:
    static constexpr char kTable[] = "JobGroupInfo";

    DbField<qint64> id;
    DbField<QString> sessionId;
    DbField<QString> jobGroupIdString;
    DbField<QString> srcRemote;
    DbField<QString> srcPath;
    DbField<QString> dstRemote;
    DbField<QString> dstPath;
    DbField<QString> jobGroupType;
    DbField<QString> startTime;
    DbField<qint64> bytes;
    DbField<qint64> totalBytes;
    DbField<qint64> transfers;
    DbField<qint64> totalTransfers;
    DbField<double> transferTime;
    DbField<qint64> errors;
    DbField<bool> visible;

    template <class Self, class Visitor>
    static void forEachColumn(Self& self, Visitor&& visit)
    {
        visit("id", self.id);
        visit("sessionId", self.sessionId);
        visit("jobGroupIdString", self.jobGroupIdString);
        visit("srcRemote", self.srcRemote);
        visit("srcPath", self.srcPath);
        visit("dstRemote", self.dstRemote);
        visit("dstPath", self.dstPath);
        visit("jobGroupType", self.jobGroupType);
        visit("startTime", self.startTime);
        visit("bytes", self.bytes);
        visit("totalBytes", self.totalBytes);
        visit("transfers", self.transfers);
        visit("totalTransfers", self.totalTransfers);
        visit("transferTime", self.transferTime);
        visit("errors", self.errors);
        visit("visible", self.visible);
    }

    bool operator==(const DbJobGroupInfo&) const = default;

    // startTime as a time; empty when absent or unparsable.
    std::optional<QDateTime> startTimeAsDateTime() const;
    void setStartTimeAsDateTime(const QDateTime& time);
    // The kind whose display text is stored: empty when none is stored,
    // JobGroupType::none when the text matches no kind.
    std::optional<JobGroupType> jobGroupTypeEnum() const;
    void setJobGroupTypeEnum(JobGroupType type);

    // The group's files, oldest first; empty without a query when id is
    // not set.
    QCoro::Task<QList<DbTransferredItem>> getTransferredItems() const;

    static QCoro::Task<qint64> insert(const DbJobGroupInfo& group);
    // The number of rows changed.
    static QCoro::Task<int> update(const DbJobGroupInfo& group);
    // The group of that name stored by this process's session.
    static QCoro::Task<std::optional<DbJobGroupInfo>> getByJobGroupIdString(const QString& jobGroupIdString);
    // Newest first.
    static QCoro::Task<QList<DbJobGroupInfo>> getAll();
    static QCoro::Task<void> deleteByJobGroupIdString(const QString& jobGroupIdString, const QString& sessionId);
    // Every group and every file, in one transaction.
    static QCoro::Task<void> deleteAll();

    // Stores a finished group and its files in one transaction: the group of
    // the same name and session is updated in place and its old files
    // replaced; otherwise the group is inserted. Every file gets the group's
    // row id. Returns that id.
    static QCoro::Task<qint64> saveWithTransferredItems(const DbJobGroupInfo& group,
                                                        const QList<DbTransferredItem>& items);

    static qint64 insert(SqlConnection& connection, const DbJobGroupInfo& group);
    static int update(SqlConnection& connection, const DbJobGroupInfo& group);
    static std::optional<DbJobGroupInfo> getByJobGroupIdString(SqlConnection& connection,
                                                               const QString& jobGroupIdString,
                                                               const QString& sessionId);
    static qint64 saveWithTransferredItems(SqlConnection& connection, DbJobGroupInfo group,
                                           QList<DbTransferredItem> items);

    // An ISO-8601 text as a time (local when it has no zone suffix).
    static std::optional<QDateTime> parseIsoTime(const DbField<QString>& field);
};

// Its fields hold no pointers into themselves, so lists may move them as bytes.
Q_DECLARE_TYPEINFO(DbJobGroupInfo, Q_RELOCATABLE_TYPE);
