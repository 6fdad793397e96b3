/*
 * Reads and writes saved mounts in table mounts. Every operation goes through guarded, which runs
 * its statement on the database worker through Database::instance().run and turns a std::exception
 * thrown by the statement into the operation's fallback value. Writes pass a name and so log their
 * failures; reads pass none and fail silently. insert supplies a default status, and updateStatus
 * writes a record built from only the status and the error text.
 */
#include "db/mount.h"

#include "db/database.h"
#include "db/record_io.h"

namespace {

// Runs a statement of a mount operation; a failed statement gives `fallback`
// (and a log line for writes), while a database that cannot be opened still
// reaches the caller because the worker opens it before this runs.
template <class R, class F>
QCoro::Task<R> guarded(F fn, R fallback, const char* writeName = nullptr)
{
    // fn, fallback and writeName are copied into the lambda; writeName points at string literals
    // passed by the callers. Only std::exception is caught here; any other thrown type passes
    // through this lambda.
    return Database::instance().run([fn, fallback, writeName](SqlConnection& c) -> R {
        try {
            return fn(c);
        } catch (const std::exception& e) {
            if (writeName)
                Database::log(dprint::LogLevel::error, QStringLiteral("Saved mount: %1 failed: %2")
                                                           .arg(QLatin1String(writeName), QString::fromUtf8(e.what())));
            return fallback;
        }
    });
}

}  // namespace

QString Mount::toString() const
{
    using db_field::describe;
    return QStringLiteral("Mount{id: ") + describe("id", id) + QStringLiteral(", rcloneInfo: ")
           + describe("rcloneInfo", rcloneInfo) + QStringLiteral(", remoteName: ") + describe("remoteName", remoteName)
           + QStringLiteral(", remotePath: ") + describe("remotePath", remotePath) + QStringLiteral(", mountPoint: ")
           + describe("mountPoint", mountPoint) + QStringLiteral(", status: ") + describe("status", status)
           + QStringLiteral(", autoMount: ") + describe("autoMount", autoMount) + QLatin1Char('}');
}

QCoro::Task<QList<Mount>> Mount::getAll()
{
    // The result type is given explicitly because the fallback alone does not fix the template
    // arguments together with the lambda.
    return guarded<QList<Mount>>([](SqlConnection& c) { return record_io::query<Mount>(c); },
                                             QList<Mount>{});
}

QCoro::Task<std::optional<Mount>> Mount::getMount(qint64 id)
{
    return guarded<std::optional<Mount>>(
        [id](SqlConnection& c) { return record_io::queryFirst<Mount>(c, QStringLiteral("WHERE id = ? LIMIT 1"), {id}); },
        std::nullopt);
}

QCoro::Task<std::optional<Mount>> Mount::findByMountConfig(const QString& rcloneInfo, const QString& remoteName,
                                                           const std::optional<QString>& remotePath,
                                                           const QString& mountPoint)
{
    // A missing remotePath is bound as SQL NULL, and "remotePath = NULL" is never true in SQL.
    const SqlValue path = remotePath ? SqlValue(*remotePath) : SqlValue();
    return guarded<std::optional<Mount>>(
        [=](SqlConnection& c) {
            return record_io::queryFirst<Mount>(
                c,
                QStringLiteral("WHERE rcloneInfo = ? AND remoteName = ? AND remotePath = ? AND mountPoint = ? LIMIT 1"),
                {rcloneInfo, remoteName, path, mountPoint});
        },
        std::nullopt);
}

QCoro::Task<qint64> Mount::insert(const Mount& mountToSave)
{
    Mount mount = mountToSave;
    // The constructor already presets "configured"; this also covers a record whose status was
    // later set to null.
    if (mount.status.isNull())
        mount.status = QStringLiteral("configured");
    return guarded<qint64>([mount](SqlConnection& c) { return record_io::insert(c, mount); }, -1,
                                       "insert");
}

QCoro::Task<bool> Mount::update(const Mount& mount)
{
    return guarded<bool>(
        [mount](SqlConnection& c) {
            record_io::updateById(c, mount);
            return true;
        },
        false, "update");
}

QCoro::Task<bool> Mount::updateStatus(qint64 id, const QString& status, const std::optional<QString>& errorDetails)
{
    // The row starts as a default Mount and gets status plus, depending on the case below,
    // lastError. Example: updateStatus(4, "mounted") sets lastError to null, while updateStatus(4,
    // "error") leaves it unassigned.
    Mount row;
    row.status = status;
    if (errorDetails)
        row.lastError = *errorDetails;
    else if (status != QLatin1String("error"))
        row.lastError.setNull();  // a successful mount or unmount clears the old error
    return guarded<bool>(
        [row, id](SqlConnection& c) {
            // The row has no id of its own, so the target row is chosen by an explicit condition
            // instead of updateById.
            record_io::update(c, row, QStringLiteral("id = ?"), {id});
            return true;
        },
        false, "status update");
}

QCoro::Task<bool> Mount::remove(qint64 id)
{
    return guarded<bool>(
        [id](SqlConnection& c) {
            // true only says that the statement ran without throwing.
            record_io::remove<Mount>(c, QStringLiteral("id = ?"), {id});
            return true;
        },
        false, "delete");
}
