/*
 * Reads and writes saved jobs in table job, including parent jobs with child rows for extra
 * destinations. Helpers in the anonymous namespace turn fields into JSON values and convert the
 * parent's child id list between JSON text and integers. The in-place functions take a
 * SqlConnection; the task forms copy their arguments into lambdas for Database::instance().run.
 * saveWithChildren does its deletes, inserts and updates inside one DbTransaction and commits only
 * after the last write. getChildJobs is the only operation with a failure handler, which prints
 * the error and returns an empty list.
 */
#include "db/job.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdio>
#include <stdexcept>

#include "db/database.h"
#include "db/history.h"
#include "db/record_io.h"

namespace {

// An unset or null field becomes JSON null; any other value is wrapped in a QJsonValue of its own
// type.
template <class T>
QJsonValue jsonValue(const DbField<T>& field)
{
    if (field.isNull())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(*field.value());
}

// anotherAddTargetList as ids; throws on text that is not a list of integers.
QList<qint64> decodeIdList(const QString& text)
{
    // Any parse error becomes a std::runtime_error carrying Qt's error text.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(error.errorString().toStdString());
    if (!doc.isArray())
        throw std::runtime_error("the child list is not a JSON list");
    QList<qint64> ids;
    for (const QJsonValue& value : doc.array()) {
        const double number = value.toDouble();
        if (!value.isDouble() || number != double(qint64(number)))
            throw std::runtime_error("the child list holds a value that is not an integer");
        ids.append(qint64(number));
    }
    return ids;
}

QString encodeIdList(const QList<qint64>& ids)
{
    QJsonArray array;
    for (qint64 id : ids)
        array.append(double(id));
    // Compact output has no spaces: ids 12 and 13 become "[12,13]".
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace

QJsonObject Job::toJson() const
{
    QJsonObject out;
    // Keys are the column names in forEachColumn order, one per column.
    forEachColumn(*this, [&](const char* name, const auto& field) {
        out.insert(QLatin1String(name), jsonValue(field));
    });
    return out;
}

QString Job::toString() const
{
    // Only id, title, type, lastUpdated and created appear in the text.
    return QStringLiteral("Job{id: ") + db_field::describe("id", id) + QStringLiteral(", title: ")
           + db_field::describe("title", title) + QStringLiteral(", type: ") + db_field::describe("type", type)
           + QStringLiteral(", lastUpdated: ") + db_field::describe("lastUpdated", lastUpdated)
           + QStringLiteral(", created: ") + db_field::describe("created", created) + QLatin1Char('}');
}

// --- in place ---------------------------------------------------------------

Job Job::get(SqlConnection& connection, qint64 id)
{
    // Callers tell an absent row from a found one by whether id holds a value.
    return record_io::queryFirst<Job>(connection, QStringLiteral("WHERE id = ?"), {id}).value_or(Job{});
}

QList<Job> Job::getAll(SqlConnection& connection)
{
    // No filter is applied, so child rows are returned alongside parents.
    return record_io::query<Job>(connection);
}

qint64 Job::insert(SqlConnection& connection, const Job& job)
{
    return record_io::insert(connection, job);
}

void Job::update(SqlConnection& connection, const Job& job)
{
    record_io::updateById(connection, job);
}

void Job::updateParentId(SqlConnection& connection, qint64 id, qint64 parentId)
{
    // parentId is a text column, so the number is bound as decimal text; it must match the text
    // deleteChildJobs compares with.
    connection.exec(QStringLiteral("UPDATE job SET parentId = ? WHERE id = ?"), {QString::number(parentId), id});
}

void Job::remove(SqlConnection& connection, qint64 id)
{
    record_io::remove<Job>(connection, QStringLiteral("id = ?"), {id});
}

void Job::deleteChildJobs(SqlConnection& connection, qint64 parentId)
{
    // Both values are bound as text, matching how saveWithChildren writes them; parent rows carry
    // isChildJob "false" and so are never removed here.
    record_io::remove<Job>(connection, QStringLiteral("isChildJob = ? AND parentId = ?"),
                           {QStringLiteral("true"), QString::number(parentId)});
}

bool Job::isJobNameUnique(SqlConnection& connection, const QString& title, std::optional<qint64> id)
{
    // The id is bound twice: with id 5 the condition reads "id != 5 OR 5 IS NULL" and skips row 5;
    // with no id the second placeholder is NULL, so every row with the title counts.
    const SqlValue idValue = id ? SqlValue(*id) : SqlValue();
    const SqlValue found = connection.queryValue(
        QStringLiteral("SELECT 1 FROM job WHERE title = ? AND (id != ? OR ? IS NULL) LIMIT 1"),
        {title, idValue, idValue});
    // A result holding std::monostate means no row matched, so the title is unique.
    return std::holds_alternative<std::monostate>(found);
}

qint64 Job::saveWithChildren(SqlConnection& connection, Job parent, const QList<JobChildToSave>& children)
{
    DbTransaction transaction(connection);
    const bool editing = parent.id.hasValue();
    if (editing)
        deleteChildJobs(connection, *parent.id.value());

    QList<qint64> childIds;
    for (const JobChildToSave& child : children) {
        Job row = child.job;
        // Unsetting id lets the database assign a fresh one even when child.job still carries its
        // old id.
        row.id.unset();
        row.isChildJob = QStringLiteral("true");
        const qint64 childId = insert(connection, row);
        childIds.append(childId);
        // This must follow the insert, since the new id is needed as the target.
        if (child.previousId)
            History::updateJobId(connection, *child.previousId, childId);
    }

    // The list can only be built once every child has its id, and the parent's id is known only
    // after its own write, so each child's parentId is filled in by a second pass. Example:
    // children inserted as 12 and 13 give "[12,13]"; a new parent inserted as 7 then writes "7"
    // into both children.
    parent.anotherAddTargetList = encodeIdList(childIds);
    parent.isChildJob = QStringLiteral("false");
    qint64 parentId;
    if (editing) {
        update(connection, parent);
        parentId = *parent.id.value();
    } else {
        parentId = insert(connection, parent);
    }
    for (qint64 childId : childIds)
        updateParentId(connection, childId, parentId);
    transaction.commit();
    return parentId;
}

// --- on the worker ----------------------------------------------------------

QCoro::Task<Job> Job::get(qint64 id)
{
    return Database::instance().run([id](SqlConnection& c) { return get(c, id); });
}

QCoro::Task<QList<Job>> Job::getAll()
{
    return Database::instance().run([](SqlConnection& c) { return getAll(c); });
}

QCoro::Task<qint64> Job::insert(const Job& job)
{
    return Database::instance().run([job](SqlConnection& c) { return insert(c, job); });
}

QCoro::Task<void> Job::update(const Job& job)
{
    return Database::instance().run([job](SqlConnection& c) { update(c, job); });
}

QCoro::Task<void> Job::updateParentId(qint64 id, qint64 parentId)
{
    return Database::instance().run([id, parentId](SqlConnection& c) { updateParentId(c, id, parentId); });
}

QCoro::Task<void> Job::remove(qint64 id)
{
    return Database::instance().run([id](SqlConnection& c) { remove(c, id); });
}

QCoro::Task<void> Job::deleteChildJobs(qint64 parentId)
{
    return Database::instance().run([parentId](SqlConnection& c) { deleteChildJobs(c, parentId); });
}

QCoro::Task<QList<Job>> Job::getChildJobs(const std::optional<Job>& job)
{
    // An absent job or an unset or empty list finishes at once with an empty list, without going
    // to the worker.
    if (!job || job->anotherAddTargetList.valueOr(QString()).isEmpty())
        return Database::instance().completed(QList<Job>{});
    const QString list = *job->anotherAddTargetList.value();
    return Database::instance().run(
        [list](SqlConnection& c) {
            QList<Job> children;
            // Order follows the list; an id with no row adds a record with no field set, because
            // get falls back to Job{}.
            for (qint64 id : decodeIdList(list))
                children.append(get(c, id));
            return children;
        },
        [](std::exception_ptr error) {
            // The error is printed to stdout and swallowed, so the caller sees the same empty list
            // as for a job without children.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::printf("Error fetching child jobs: %s\n", e.what());
            } catch (...) {
                std::printf("Error fetching child jobs: unknown error\n");
            }
            std::fflush(stdout);
            return QList<Job>{};
        });
}

QCoro::Task<QList<Job>> Job::getChildJobs(const Job& job)
{
    return getChildJobs(std::optional<Job>(job));
}

QCoro::Task<void> Job::deleteJobByConnectionName(const QString& connectionName)
{
    return Database::instance().run([connectionName](SqlConnection& c) {
        // Removes every job of the connection, child rows included; their history rows stay.
        record_io::remove<Job>(c, QStringLiteral("connectionName = ?"), {connectionName});
    });
}

QCoro::Task<void> Job::updateConnectionName(const QString& oldName, const QString& newName)
{
    return Database::instance().run([oldName, newName](SqlConnection& c) {
        c.exec(QStringLiteral("UPDATE job SET connectionName = ? WHERE connectionName = ?"), {newName, oldName});
    });
}

QCoro::Task<bool> Job::isJobNameUnique(const QString& title, std::optional<qint64> id)
{
    return Database::instance().run(
        [title, id](SqlConnection& c) { return isJobNameUnique(c, title, id); });
}

QCoro::Task<qint64> Job::saveWithChildren(const Job& parent, const QList<JobChildToSave>& children)
{
    // The parent is copied into the lambda, and the in-place form takes it by value, so its
    // changes to id-related fields never reach the caller's object.
    return Database::instance().run(
        [parent, children](SqlConnection& c) { return saveWithChildren(c, parent, children); });
}
