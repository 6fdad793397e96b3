#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "db/db_field.h"

class SqlConnection;

// One saved mount definition, a row of table mounts. Flag columns hold the
// integers 0 and 1. A new record starts with status "configured".
//
// A database that cannot be opened reaches the caller as an exception. A
// statement that fails gives the fallback of its operation instead (an
// empty list, nothing, -1 or false); failed writes are also logged.
class Mount {
public:
    static constexpr char kTable[] = "mounts";

    Mount() { status = QStringLiteral("configured"); }

    DbField<qint64> id;
    DbField<QString> rcloneInfo;
    DbField<QString> remoteName;
    DbField<QString> remotePath;
    DbField<QString> mountPoint;
    DbField<QString> mountCmdType;
    DbField<QString> volumeName;
    DbField<qint64> networkMode;
    DbField<qint64> allowOther;
    DbField<qint64> allowNonEmpty;
    DbField<QString> vfsCacheMode;
    DbField<QString> vfsCacheMaxSize;
    DbField<QString> vfsCacheMaxAge;
    DbField<QString> vfsDirCacheTime;
    DbField<qint64> readOnly;
    DbField<QString> vfsFilePerms;
    DbField<QString> vfsDirPerms;
    DbField<QString> status;
    DbField<QString> lastError;
    DbField<qint64> autoMount;

    template <class Self, class Visitor>
    static void forEachColumn(Self& self, Visitor&& visit)
    {
        visit("id", self.id);
        visit("rcloneInfo", self.rcloneInfo);
        visit("remoteName", self.remoteName);
        visit("remotePath", self.remotePath);
        visit("mountPoint", self.mountPoint);
        visit("mountCmdType", self.mountCmdType);
        visit("volumeName", self.volumeName);
        visit("networkMode", self.networkMode);
        visit("allowOther", self.allowOther);
        visit("allowNonEmpty", self.allowNonEmpty);
        visit("vfsCacheMode", self.vfsCacheMode);
        visit("vfsCacheMaxSize", self.vfsCacheMaxSize);
        visit("vfsCacheMaxAge", self.vfsCacheMaxAge);
        visit("vfsDirCacheTime", self.vfsDirCacheTime);
        visit("readOnly", self.readOnly);
        visit("vfsFilePerms", self.vfsFilePerms);
        visit("vfsDirPerms", self.vfsDirPerms);
        visit("status", self.status);
        visit("lastError", self.lastError);
        visit("autoMount", self.autoMount);
    }

    bool operator==(const Mount&) const = default;

    QString toString() const;

    // Every row in table order; empty when the query fails.
    static QCoro::Task<QList<Mount>> getAll();
    static QCoro::Task<std::optional<Mount>> getMount(qint64 id);
    // Exact matches of all four values (a null value matches nothing).
    static QCoro::Task<std::optional<Mount>> findByMountConfig(const QString& rcloneInfo, const QString& remoteName,
                                                               const std::optional<QString>& remotePath,
                                                               const QString& mountPoint);
    // The new row id, -1 when the write failed. A null status is stored as
    // "configured".
    static QCoro::Task<qint64> insert(const Mount& mount);
    // The following report whether the write succeeded.
    static QCoro::Task<bool> update(const Mount& mount);
    // Writes status; lastError becomes errorDetails when given, is cleared
    // for any status but "error", and is kept for "error" without details.
    static QCoro::Task<bool> updateStatus(qint64 id, const QString& status,
                                          const std::optional<QString>& errorDetails = std::nullopt);
    static QCoro::Task<bool> remove(qint64 id);
};

// Its fields hold no pointers into themselves, so lists may move them as bytes.
Q_DECLARE_TYPEINFO(Mount, Q_RELOCATABLE_TYPE);
