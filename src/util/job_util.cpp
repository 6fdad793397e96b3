/*
 * Exports jobs as one compact JSON array written atomically into the temporary folder, and imports
 * such a file back in two phases. First every entry becomes a checked Job through jobFromEntry,
 * which throws JobImportError on any bad value, so a bad file fails before the database is
 * touched. Then one transaction inserts the parents, then the children, then rewrites each
 * parent's child-id list. Ids from the file are never reused: a map from file id to new row id
 * carries the parent and child links over to the new rows.
 */
#include "util/job_util.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cmath>
#include <exception>

#include "db/database.h"
#include "db/database_provider.h"
#include "db/sql_connection.h"
#include "model/global.h"
#include "model/job_config.h"

namespace job_util {
namespace {

// Every check reports through this one exception type, which importJobsFromFile's catch logs and
// rethrows.
[[noreturn]] void fail(const QString& message)
{
    throw JobImportError(message.toStdString());
}

// Any character of Unicode category Cc counts, such as a newline or tab.
bool hasControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A remote name reaches rclone as the front of an fs string, and in a
// dry run as a command-line argument: one starting with "-" would be read
// as an option.
void checkRemote(const QString& key, const QString& remote)
{
    if (remote.startsWith(QLatin1Char('-')) || hasControlCharacters(remote))
        fail(QStringLiteral("\"%1\" is not a valid remote name: %2").arg(key, remote));
}

// Absent and JSON null both mean no value; any other non-string type is refused rather than
// converted, so a number in a text column fails the import.
std::optional<QString> optText(const QJsonObject& entry, const QString& key)
{
    const QJsonValue value = entry.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(QStringLiteral("\"%1\" is not a text").arg(key));
    return value.toString();
}

// Only JSON numbers without a fraction pass: 3 and 3.0 give 3, while 3.5 and "3" throw. Absent or
// null gives nothing.
std::optional<qint64> optInteger(const QJsonObject& entry, const QString& key)
{
    const QJsonValue value = entry.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble() || value.toDouble() != std::floor(value.toDouble()))
        fail(QStringLiteral("\"%1\" is not an integer").arg(key));
    return value.toInteger();
}

// Gives nothing when the text is no whole number, so an unreadable parentId later becomes null
// instead of failing the import.
std::optional<qint64> integerText(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A blank text means no children. Anything else must be a JSON array of whole numbers: "[3,7]"
// gives 3 and 7, while "[3,\"7\"]" or "{}" throws.
QList<qint64> childIdsOf(const QString& text)
{
    QList<qint64> ids;
    if (text.trimmed().isEmpty())
        return ids;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        fail(QStringLiteral("\"anotherAddTargetList\" is not a list of ids"));
    for (const QJsonValue& value : document.array()) {
        if (!value.isDouble() || value.toDouble() != std::floor(value.toDouble()))
            fail(QStringLiteral("\"anotherAddTargetList\" is not a list of ids"));
        ids << value.toInteger();
    }
    return ids;
}

// One checked file entry, kept until the transaction. The file's own id and links sit beside the
// job because insertion replaces the job's id, parentId and child list.
struct Entry {
    Job job;
    // Stays -1 when the file gives no id; only positive ids enter the id map.
    qint64 fileId = -1;
    bool isChild = false;
    QList<qint64> childFileIds;
    std::optional<QString> parentText;
};

}  // namespace

// The ISO time with milliseconds has its colons and its dot turned into "-" and the date-time
// separator "T" into "_", so the name holds no ":".
QString defaultExportFileName(const QDateTime& now)
{
    QString stamp = now.toString(Qt::ISODateWithMs);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    stamp.replace(QLatin1Char('.'), QLatin1Char('-'));
    stamp.replace(QLatin1Char('T'), QLatin1Char('_'));
    return QStringLiteral("rclone_jobs_") + stamp + QStringLiteral(".json");
}

QCoro::Task<QString> exportJobsToTempFile(QList<Job> jobs, QString fileName)
{
    // Any slash, backslash or ".." refuses the name, so the file cannot leave the temporary
    // folder; this also refuses a name such as "a..json".
    const QString name = fileName.isEmpty() ? defaultExportFileName(QDateTime::currentDateTime()) : fileName;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QStringLiteral(".."))) {
        qDebug().noquote() << "Error exporting jobs: refused file name" << name;
        co_return QString();
    }
    QJsonArray list;
    for (const Job& job : jobs)
        list.append(job.toJson());
    const QString path = Global::tempFolder() + QLatin1Char('/') + name;
    // QSaveFile replaces the target only on commit, so a failed open, write or commit leaves no
    // partial export and returns "".
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(list).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        qDebug().noquote() << "Error exporting jobs:" << file.errorString();
        co_return QString();
    }
    qDebug().noquote() << "Jobs exported to:" << path;
    co_return path;
}

Job jobFromEntry(const QJsonObject& entry)
{
    Job job;
    job.id.set(optInteger(entry, QStringLiteral("id")));
    const std::optional<qint64> type = optInteger(entry, QStringLiteral("type"));
    if (type && *type != Job::kTypeSync && *type != Job::kTypeBisync)
        fail(QStringLiteral("\"type\" is not a sync job type"));
    job.type.set(type);
    // Missing lastUpdated and created are stamped with the import time; a missing lastExecution
    // stays unset.
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    job.title.set(optText(entry, QStringLiteral("title")));
    job.lastUpdated = optText(entry, QStringLiteral("lastUpdated")).value_or(now);
    job.lastExecution.set(optText(entry, QStringLiteral("lastExecution")));
    job.created = optText(entry, QStringLiteral("created")).value_or(now);
    job.srcRemote.set(optText(entry, QStringLiteral("srcRemote")));
    job.srcPath.set(optText(entry, QStringLiteral("srcPath")));
    job.dstRemote.set(optText(entry, QStringLiteral("dstRemote")));
    job.dstPath.set(optText(entry, QStringLiteral("dstPath")));
    job.configJson.set(optText(entry, QStringLiteral("configJson")));
    job.anotherAddTargetList.set(optText(entry, QStringLiteral("anotherAddTargetList")));
    job.isChildJob.set(optText(entry, QStringLiteral("isChildJob")));
    job.parentId.set(optText(entry, QStringLiteral("parentId")));
    job.connectionName.set(optText(entry, QStringLiteral("connectionName")));

    checkRemote(QStringLiteral("srcRemote"), job.srcRemote.valueOr(QString()));
    checkRemote(QStringLiteral("dstRemote"), job.dstRemote.valueOr(QString()));
    // Title, paths and connection name must not hold control characters; an unset or empty value
    // passes.
    for (const DbField<QString>* text : {&job.title, &job.srcPath, &job.dstPath, &job.connectionName}) {
        if (hasControlCharacters(text->valueOr(QString())))
            fail(QStringLiteral("a text of job \"%1\" holds control characters").arg(job.title.valueOr(QString())));
    }
    // An absent isChildJob counts as "false"; any other text, such as "1" or "True", throws.
    const QString child = job.isChildJob.valueOr(QStringLiteral("false"));
    if (child != QLatin1String("true") && child != QLatin1String("false"))
        fail(QStringLiteral("\"isChildJob\" is neither \"true\" nor \"false\""));
    const QString document = job.configJson.valueOr(QString());
    if (!document.isEmpty()) {
        try {
            const JobConfig config = JobConfig::fromJson(document);
            checkRemote(QStringLiteral("source"), config.source);
            checkRemote(QStringLiteral("target"), config.target);
        } catch (const JobImportError&) {
            throw;
        } catch (const std::exception& e) {
            fail(QStringLiteral("\"configJson\" is not a job document: ") + QString::fromUtf8(e.what()));
        }
    }
    // Called only to validate, so a malformed list throws here; importJobsFromFile reads the ids
    // again.
    childIdsOf(job.anotherAddTargetList.valueOr(QString()));
    return job;
}

QCoro::Task<QList<Job>> importJobsFromFile(QString path)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            fail(QStringLiteral("not JSON: ") + error.errorString());
        if (!document.isArray())
            fail(QStringLiteral("not a list of jobs"));

        // Everything is checked before the first row is written.
        QList<Entry> entries;
        for (const QJsonValue& value : document.array()) {
            if (!value.isObject())
                fail(QStringLiteral("an entry is not a job map"));
            Entry entry;
            entry.job = jobFromEntry(value.toObject());
            entry.fileId = entry.job.id.valueOr(-1);
            // Only the exact text "true" makes a child; jobFromEntry has already refused anything
            // but "true" or "false".
            entry.isChild = entry.job.isChildJob.valueOr(QString()) == QLatin1String("true");
            entry.childFileIds = childIdsOf(entry.job.anotherAddTargetList.valueOr(QString()));
            entry.parentText = entry.job.parentId.value();
            entries << entry;
        }

        Database* database = co_await database_provider::database();
        // Named first: GCC 12 destroys a temporary inside a suspending
        // co_await expression twice.
        auto importAll = [entries](SqlConnection& c) {
            // Maps each file id to its new row id. Parents fill it first so children can find
            // them, then children fill it so the parents' lists can point at them.
            QHash<qint64, qint64> idMap;
            QList<Job> parents;
            QList<Job> children;
            QList<const Entry*> parentEntries;
            for (const Entry& entry : entries) {
                if (entry.isChild)
                    continue;
                Job job = entry.job;
                const QString title = job.title.valueOr(QString());
                // A parent's title gets the first free suffix: if "Backup" and "Backup (1)" exist,
                // it becomes "Backup (2)". Children keep their titles, and an empty title is left
                // as it is.
                if (!title.isEmpty()) {
                    QString candidate = title;
                    for (int n = 1; !Job::isJobNameUnique(c, candidate, std::nullopt); ++n)
                        candidate = QStringLiteral("%1 (%2)").arg(title).arg(n);
                    job.title = candidate;
                }
                // Parents are stored without links: the id comes from insert, and the child list
                // can only be written once the children have ids.
                job.id.unset();
                job.parentId.setNull();
                job.anotherAddTargetList.setNull();
                job.id = Job::insert(c, job);
                // If two entries share a file id, the later one replaces the earlier mapping.
                if (entry.fileId > 0)
                    idMap.insert(entry.fileId, *job.id.value());
                parents << job;
                // Points into the lambda's own copy of entries, which lives for the whole call;
                // index i here matches index i of parents.
                parentEntries << &entry;
            }
            for (const Entry& entry : entries) {
                if (!entry.isChild)
                    continue;
                Job job = entry.job;
                job.id.unset();
                // A child whose parent text is no number, or names no imported parent, gets a null
                // parentId but stays marked as a child.
                if (entry.parentText) {
                    const std::optional<qint64> parent = integerText(*entry.parentText);
                    if (parent && idMap.contains(*parent))
                        job.parentId = QString::number(idMap.value(*parent));
                    else
                        job.parentId.setNull();
                }
                job.id = Job::insert(c, job);
                if (entry.fileId > 0)
                    idMap.insert(entry.fileId, *job.id.value());
                children << job;
            }
            // Child file ids missing from the map are dropped: [3,9] with only 3 imported becomes
            // the list holding 3's new id. A parent left with no ids keeps its null list and is
            // not updated.
            for (qsizetype i = 0; i < parents.size(); ++i) {
                QJsonArray ids;
                for (qint64 fileId : parentEntries[i]->childFileIds) {
                    if (idMap.contains(fileId))
                        ids.append(idMap.value(fileId));
                }
                if (ids.isEmpty())
                    continue;
                parents[i].anotherAddTargetList =
                    QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact));
                Job::update(c, parents[i]);
            }
            // The parents in file order, then the children in file order, all carrying their new
            // ids.
            return parents + children;
        };
        const QList<Job> imported = co_await database->runInTransaction(importAll);
        qDebug().noquote() << "Imported" << imported.size() << "jobs from:" << path;
        co_return imported;
    } catch (const std::exception& e) {
        qDebug().noquote() << "Error importing jobs:" << e.what();
        throw;
    }
}

}  // namespace job_util
