#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "db/db_field.h"

class SqlConnection;

// One transferred file of a stored job group, a row of table
// TransferredItem. The row goes with its group (ON DELETE CASCADE).
// Database failures reach the caller.
class DbTransferredItem {
public:
    static constexpr char kTable[] = "TransferredItem";

    DbField<qint64> id;
    DbField<qint64> jobGroupInfoId;
    DbField<QString> error;
    DbField<QString> name;
    DbField<qint64> size;
    DbField<qint64> bytes;
    DbField<bool> checked;
    DbField<QString> started_at;
    DbField<QString> completed_at;
    DbField<QString> original_group_field;

    template <class Self, class Visitor>
    static void forEachColumn(Self& self, Visitor&& visit)
    {
        visit("id", self.id);
        visit("jobGroupInfoId", self.jobGroupInfoId);
        visit("error", self.error);
        visit("name", self.name);
        visit("size", self.size);
        visit("bytes", self.bytes);
        visit("checked", self.checked);
        visit("started_at", self.started_at);
        visit("completed_at", self.completed_at);
        visit("original_group_field", self.original_group_field);
    }

    bool operator==(const DbTransferredItem&) const = default;

    // The ISO-8601 texts as times; empty when absent or unparsable.
    std::optional<QDateTime> startedAtAsDateTime() const;
    std::optional<QDateTime> completedAtAsDateTime() const;

    static QCoro::Task<qint64> insert(const DbTransferredItem& item);
    // Oldest started_at first (rows without one come first).
    static QCoro::Task<QList<DbTransferredItem>> getAllByJobGroupInfoDbId(qint64 jobGroupInfoId);
    static QCoro::Task<int> deleteAllByJobGroupInfoDbId(qint64 jobGroupInfoId);
    static QCoro::Task<int> deleteAll();

    static qint64 insert(SqlConnection& connection, const DbTransferredItem& item);
    static QList<DbTransferredItem> getAllByJobGroupInfoDbId(SqlConnection& connection, qint64 jobGroupInfoId);
    static int deleteAllByJobGroupInfoDbId(SqlConnection& connection, qint64 jobGroupInfoId);
};

// Its fields hold no pointers into themselves, so lists may move them as bytes.
Q_DECLARE_TYPEINFO(DbTransferredItem, Q_RELOCATABLE_TYPE);
