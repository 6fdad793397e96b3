#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "db/db_field.h"

class SqlConnection;
struct JobChildToSave;

// One saved sync job, a row of table job. A job with extra destinations is a
// parent row plus one child row per extra destination: the parent lists the
// children's ids in anotherAddTargetList, each child names the parent in
// parentId (decimal text) and has isChildJob "true". Jobs belong to a
// connection by its display name.
//
// The static operations run on the database worker and complete later
// (they copy their arguments at once, so temporaries may be passed); the
// overloads taking a SqlConnection& run in place, for use inside
// Database::run / runInTransaction when several writes must land together.
// Database failures reach the caller.
class Job {
public:
    static constexpr char kTable[] = "job";
    static constexpr qint64 kTypeSync = 7;
    static constexpr qint64 kTypeBisync = 8;

    DbField<qint64> id;
    DbField<QString> title;
    DbField<qint64> type;
    DbField<QString> lastUpdated;
    DbField<QString> lastExecution;
    DbField<QString> created;
    DbField<QString> srcRemote;
    DbField<QString> srcPath;
    DbField<QString> dstRemote;
    DbField<QString> dstPath;
    DbField<QString> configJson;
    DbField<QString> anotherAddTargetList;
    DbField<QString> isChildJob;
    DbField<QString> parentId;
    DbField<QString> connectionName;

    template <class Self, class Visitor>
    static void forEachColumn(Self& self, Visitor&& visit)
    {
        visit("id", self.id);
        visit("title", self.title);
        visit("type", self.type);
        visit("lastUpdated", self.lastUpdated);
        visit("lastExecution", self.lastExecution);
        visit("created", self.created);
        visit("srcRemote", self.srcRemote);
        visit("srcPath", self.srcPath);
        visit("dstRemote", self.dstRemote);
        visit("dstPath", self.dstPath);
        visit("configJson", self.configJson);
        visit("anotherAddTargetList", self.anotherAddTargetList);
        visit("isChildJob", self.isChildJob);
        visit("parentId", self.parentId);
        visit("connectionName", self.connectionName);
    }

    bool operator==(const Job&) const = default;

    // The 15 columns as a JSON map; unset fields are null.
    QJsonObject toJson() const;
    QString toString() const;

    // A record with no field set when the row is absent.
    static QCoro::Task<Job> get(qint64 id);
    static QCoro::Task<QList<Job>> getAll();
    static QCoro::Task<qint64> insert(const Job& job);
    static QCoro::Task<void> update(const Job& job);
    static QCoro::Task<void> updateParentId(qint64 id, qint64 parentId);
    // Deletes the row only: its children and history rows stay.
    static QCoro::Task<void> remove(qint64 id);
    static QCoro::Task<void> deleteChildJobs(qint64 parentId);
    // The jobs listed in anotherAddTargetList, in list order; a listed id
    // without a row gives a record with no field set.
    static QCoro::Task<QList<Job>> getChildJobs(const std::optional<Job>& job);
    // The same for a job at hand, without building an optional in the
    // caller's co_await expression.
    static QCoro::Task<QList<Job>> getChildJobs(const Job& job);
    static QCoro::Task<void> deleteJobByConnectionName(const QString& connectionName);
    static QCoro::Task<void> updateConnectionName(const QString& oldName, const QString& newName);
    // True when no other row has the title; the row `id` does not count, and
    // with no id every row counts.
    static QCoro::Task<bool> isJobNameUnique(const QString& title, std::optional<qint64> id);

    // Saves a parent with its children in one transaction: in edit mode
    // (parent.id set) the old child rows go first; the children are inserted,
    // the run history of each child's old id (when given) moves to its new
    // row, the parent is inserted or updated with anotherAddTargetList
    // listing the new child ids, and each child gets the parent's id. A
    // failure anywhere leaves the database as it was. Returns the parent's id.
    static QCoro::Task<qint64> saveWithChildren(const Job& parent, const QList<JobChildToSave>& children);

    // In-place forms for a transaction on the worker.
    static Job get(SqlConnection& connection, qint64 id);
    static QList<Job> getAll(SqlConnection& connection);
    static qint64 insert(SqlConnection& connection, const Job& job);
    static void update(SqlConnection& connection, const Job& job);
    static void updateParentId(SqlConnection& connection, qint64 id, qint64 parentId);
    static void remove(SqlConnection& connection, qint64 id);
    static void deleteChildJobs(SqlConnection& connection, qint64 parentId);
    static bool isJobNameUnique(SqlConnection& connection, const QString& title, std::optional<qint64> id);
    static qint64 saveWithChildren(SqlConnection& connection, Job parent, const QList<JobChildToSave>& children);
};

// Its fields hold no pointers into themselves, so lists may move them as bytes.
Q_DECLARE_TYPEINFO(Job, Q_RELOCATABLE_TYPE);

// One extra destination of a job being saved: its child row, and the id the
// row had before an edit so that its run history follows it.
struct JobChildToSave {
    Job job;
    std::optional<qint64> previousId;
};
