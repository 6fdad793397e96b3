/*
 * Finds, opens and versions the program's SQLite file. databaseFilePath picks the file: a test
 * override read under a mutex, otherwise a file in the documents folder. openDatabaseFile opens
 * it, turns on foreign keys and, inside one write transaction, reads user_version. From that value
 * it either creates the tables from initialScript, replays the cumulative statements of
 * upgradeStatements, or moves a newer file aside and starts over. user_version is then set to
 * kDatabaseVersion, so the schema built by onCreate and the one reached by upgrading must come out
 * the same.
 */
#include "db/database_provider.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

#include "db/database.h"
#include "db/database_error.h"
#include "db/db_transaction.h"
#include "db/sql_connection.h"

namespace database_provider {

namespace {

// A function-local static is built on first use, so the lock exists before any caller reaches it,
// whatever order other files initialise their statics in.
QMutex& overrideMutex()
{
    static QMutex mutex;
    return mutex;
}

// Guarded by overrideMutex; empty text means no override is in force.
QString& pathOverride()
{
    static QString path;
    return path;
}

// These create statements are the whole current schema. A new file is built from them alone, so
// any column an upgrade adds must also appear here.
const QString kJobTable = QStringLiteral(
    "  CREATE TABLE job (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    title TEXT,\n"
    "    type INTEGER,\n"
    "    lastUpdated TEXT,\n"
    "    lastExecution TEXT,\n"
    "    created TEXT,\n"
    "    srcRemote TEXT,\n"
    "    srcPath TEXT,\n"
    "    dstRemote TEXT,\n"
    "    dstPath TEXT,\n"
    "    configJson TEXT,\n"
    "    anotherAddTargetList TEXT,\n"
    "    isChildJob TEXT,\n"
    "    parentId TEXT,\n"
    "    connectionName TEXT)\n"
    "  ");

const QString kHistoryTable = QStringLiteral(
    "  CREATE TABLE history (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    jobId INTEGER,\n"
    "    startTime TEXT,\n"
    "    elapsedTime INTEGER,\n"
    "    status TEXT,\n"
    "    numFiles INTEGER,\n"
    "    numBytes INTEGER,\n"
    "    executionType INTEGER,\n"
    "    failureDetails TEXT)\n"
    "  ");

const QString kMountsTable = QStringLiteral(
    "CREATE TABLE mounts (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  rcloneInfo TEXT,\n"
    "  remoteName TEXT,\n"
    "  remotePath TEXT,\n"
    "  mountPoint TEXT,\n"
    "  mountCmdType TEXT,\n"
    "  volumeName TEXT,\n"
    "  networkMode INTEGER DEFAULT 0, -- Use INTEGER for bool (0=false, 1=true)\n"
    "  allowOther INTEGER DEFAULT 0,\n"
    "  allowNonEmpty INTEGER DEFAULT 0,\n"
    "  vfsCacheMode TEXT,\n"
    "  vfsCacheMaxSize TEXT,\n"
    "  vfsCacheMaxAge TEXT,\n"
    "  vfsDirCacheTime TEXT,\n"
    "  readOnly INTEGER DEFAULT 0,\n"
    "  vfsFilePerms TEXT,\n"
    "  vfsDirPerms TEXT,\n"
    "  status TEXT,\n"
    "  lastError TEXT,\n"
    "  autoMount INTEGER DEFAULT 0\n"
    ")\n");

const QString kJobGroupInfoTable = QStringLiteral(
    "CREATE TABLE JobGroupInfo (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    sessionId TEXT NOT NULL, -- Unique session identifier\n"
    "    jobGroupIdString TEXT UNIQUE NOT NULL, -- The string identifier like \"job/12345\"\n"
    "    srcRemote TEXT,\n"
    "    srcPath TEXT,\n"
    "    dstRemote TEXT,\n"
    "    dstPath TEXT,\n"
    "    jobGroupType TEXT, -- From JobGroupType enum\n"
    "    startTime TEXT NOT NULL, -- ISO8601 format\n"
    "    bytes INTEGER DEFAULT 0,\n"
    "    totalBytes INTEGER DEFAULT 0,\n"
    "    transfers INTEGER DEFAULT 0,\n"
    "    totalTransfers INTEGER DEFAULT 0,\n"
    "    transferTime REAL DEFAULT 0.0, -- In seconds\n"
    "    errors INTEGER DEFAULT 0,\n"
    "    visible INTEGER DEFAULT 1 -- Boolean (0 or 1)\n"
    ");\n");

const QString kTransferredItemTable = QStringLiteral(
    "-- Table for TransferredItem\n"
    "CREATE TABLE TransferredItem (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    jobGroupInfoId INTEGER NOT NULL, -- Foreign key to JobGroupInfo.id\n"
    "    error TEXT,\n"
    "    name TEXT,\n"
    "    size INTEGER,\n"
    "    bytes INTEGER,\n"
    "    checked INTEGER, -- Boolean (0 or 1)\n"
    "    started_at TEXT, -- ISO8601 format\n"
    "    completed_at TEXT, -- ISO8601 format\n"
    "    original_group_field TEXT, -- The 'group' field from the source JSON, e.g., \"job/xxxxx\" or \"global_stats\"\n"
    "    FOREIGN KEY (jobGroupInfoId) REFERENCES JobGroupInfo(id) ON DELETE CASCADE\n"
    ");\n");

// One statement of an upgrade; the connection name is bound as ?1 where the
// statement names it, never pasted into the text.
struct UpgradeStatement {
    QString sql;
    // When true, onUpgrade binds kUpgradeConnectionName as the single argument; otherwise the
    // statement runs with no arguments.
    bool bindsConnectionName = false;
};

// The steps are cumulative. Each block adds what a file below that version lacks, in version
// order. A file at version 5, for example, gets the history columns of 6, the mounts table of 7
// and the two job-group tables of 8, and nothing from the earlier blocks. newVersion matters only
// to the last step.
QList<UpgradeStatement> upgradeStatements(int oldVersion, int newVersion)
{
    QList<UpgradeStatement> out;
    if (oldVersion < 2) {
        out.append({QStringLiteral("ALTER TABLE job ADD COLUMN anotherAddTargetList TEXT")});
        out.append({QStringLiteral(
            "UPDATE job SET anotherAddTargetList = '[]' WHERE anotherAddTargetList IS NULL")});
    }
    if (oldVersion < 3) {
        out.append({QStringLiteral("ALTER TABLE job ADD COLUMN isChildJob TEXT")});
        out.append({QStringLiteral("ALTER TABLE job ADD COLUMN parentId TEXT")});
        out.append({QStringLiteral("UPDATE job SET isChildJob = 'false' WHERE isChildJob IS NULL")});
        out.append({QStringLiteral("UPDATE job SET parentId = NULL WHERE parentId IS NULL")});
    }
    if (oldVersion < 4) {
        out.append({QStringLiteral("ALTER TABLE job ADD COLUMN connectionName TEXT")});
        // Existing jobs with no connection name are given the embedded daemon's name through the
        // bound ?1.
        out.append({QStringLiteral("UPDATE job SET connectionName = ?1 WHERE connectionName IS NULL"),
                    true});
    }
    if (oldVersion < 5) {
        // Jobs stored under 'internal rclone', in any letter case, are renamed to the embedded
        // daemon's name as well.
        out.append({QStringLiteral(
                        "UPDATE job SET connectionName = ?1 WHERE LOWER(connectionName) = 'internal rclone'"),
                    true});
    }
    if (oldVersion < 6) {
        out.append({QStringLiteral("ALTER TABLE history ADD COLUMN executionType INTEGER DEFAULT 0")});
        out.append({QStringLiteral("ALTER TABLE history ADD COLUMN failureDetails TEXT")});
    }
    if (oldVersion < 7)
        out.append({kMountsTable});
    if (oldVersion < 8) {
        // Created with its bytes column, so the version-8 step below must not run.
        out.append({kJobGroupInfoTable});
        out.append({kTransferredItemTable});
    }
    // Only a file at exactly version 8 gets this column. Below 8 the table was just created with
    // the column, so at version 7, for example, this step is skipped.
    if (oldVersion == 8 && newVersion > 8)
        out.append({QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN bytes INTEGER DEFAULT 0")});
    return out;
}

// For "talvora.db" and "-wal" this gives "talvora.db-wal", the name SQLite uses for that file's
// write-ahead log.
QString sideFile(const QString& path, const char* suffix)
{
    return path + QLatin1String(suffix);
}

}  // namespace

// Built once on the first call and kept for the life of the process.
const QStringList& initialScript()
{
    static const QStringList script{kJobTable, kHistoryTable, kMountsTable, kJobGroupInfoTable,
                                    kTransferredItemTable};
    return script;
}

QString getDatabasePath()
{
    // The documents location can come back empty. Then no folder is created and the empty text is
    // returned.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    Database::log(dprint::LogLevel::debug, QStringLiteral(">> Database storage path: ") + folder);
    // mkpath also succeeds when the folder already exists, so only a real failure throws. The code
    // is 0 because SQLite played no part in the failure.
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        throw DatabaseError(0, QStringLiteral("Cannot create the folder ") + folder);
    return folder;
}

QString databaseFilePath()
{
    {
        // The lock covers only reading the override, so the folder lookup and its logging below
        // run without it.
        QMutexLocker lock(&overrideMutex());
        if (!pathOverride().isEmpty())
            return pathOverride();
    }
    // With an empty folder the file name stays relative and resolves against the working
    // directory.
    return QDir(getDatabasePath()).filePath(QLatin1String(kDatabaseFileName));
}

void setDatabaseFilePathOverride(const QString& path)
{
    QMutexLocker lock(&overrideMutex());
    pathOverride() = path;
}

QCoro::Task<Database*> database()
{
    Database* db = &Database::instance();
    // The lambda runs on the worker with a live connection, so awaiting this task also waits for
    // that connection; the pointer handed back is the process-wide instance.
    return db->run([db](SqlConnection&) { return db; });
}

std::unique_ptr<SqlConnection> initDatabase()
{
    const QString path = databaseFilePath();
    Database::log(dprint::LogLevel::debug, QStringLiteral("Database file path: ") + path);
    return openDatabaseFile(path);
}

std::unique_ptr<SqlConnection> openDatabaseFile(const QString& path)
{
    // The connection is returned only after the version check commits. An exception in between
    // destroys it along with the open transaction.
    auto connection = std::make_unique<SqlConnection>(path);
    onConfigure(*connection);

    int oldVersion = 0;
    {
        // Reading the version inside the write transaction keeps two processes
        // that open a new file at once from both creating the tables.
        DbTransaction transaction(*connection);
        // A file SQLite has just created reports user_version 0, so a new file takes the onCreate
        // branch.
        oldVersion = connection->userVersion();
        // A negative version, or one above kDatabaseVersion, is a file this program does not know
        // how to read. It falls through to the downgrade path below.
        if (oldVersion >= 0 && oldVersion <= kDatabaseVersion) {
            if (oldVersion == 0)
                onCreate(*connection, kDatabaseVersion);
            else if (oldVersion < kDatabaseVersion)
                onUpgrade(*connection, oldVersion, kDatabaseVersion);
            // The version is written in the same transaction as the create or upgrade. A failure
            // part-way therefore leaves the file at its old version with none of the steps
            // applied.
            if (oldVersion != kDatabaseVersion)
                connection->setUserVersion(kDatabaseVersion);
            transaction.commit();
            return connection;
        }
    }
    // The transaction's block has already closed and rolled back. Dropping the handle here means
    // the file is no longer held open when onDatabaseDowngrade renames it.
    connection.reset();
    onDatabaseDowngrade(path, oldVersion);
    // The path is now free, so this second open meets a new file at version 0 and creates it. If
    // the rename failed, onDatabaseDowngrade has already thrown and no second open happens.
    return openDatabaseFile(path);
}

void onConfigure(SqlConnection& connection)
{
    // The switch belongs to the handle and is off by default; without it the
    // files of a deleted job group would stay behind.
    connection.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    Database::log(dprint::LogLevel::debug, QStringLiteral("database onConfigure: Foreign keys enabled."));
}

void onCreate(SqlConnection& connection, int version)
{
    Database::log(dprint::LogLevel::debug,
                  QStringLiteral("database onCreate: Creating tables for version %1").arg(version));
    // Used only for the log line. The search is not anchored at the start because the
    // TransferredItem statement opens with a SQL comment.
    static const QRegularExpression tableName(QStringLiteral("CREATE TABLE (\\w+)"));
    for (const QString& sql : initialScript()) {
        if (sql.contains(QLatin1String("CREATE TABLE"))) {
            const auto match = tableName.match(sql);
            if (match.hasMatch())
                qDebug().noquote() << "Creating table: " + match.captured(1);
        }
        // Each statement runs exactly as stored, its SQL comments included.
        connection.execOnce(sql);
    }
    Database::log(dprint::LogLevel::debug, QStringLiteral("database onCreate: Tables created successfully."));
}

void onUpgrade(SqlConnection& connection, int oldVersion, int newVersion)
{
    Database::log(dprint::LogLevel::debug,
                  QStringLiteral("database onUpgrade: Upgrading from version %1 to %2").arg(oldVersion).arg(newVersion));
    for (const UpgradeStatement& step : upgradeStatements(oldVersion, newVersion)) {
        // A fresh list for each step, so a statement without ?1 gets no arguments.
        QList<SqlValue> args;
        if (step.bindsConnectionName)
            args.append(QString::fromLatin1(kUpgradeConnectionName));
        connection.execOnce(step.sql, args);
    }
    Database::log(dprint::LogLevel::debug, QStringLiteral("database onUpgrade: Upgrade process completed."));
}

QString onDatabaseDowngrade(const QString& path, int oldVersion)
{
    // A newer program wrote this file; it may still want it back, so it is
    // kept beside the new one instead of being deleted.
    const QString base = path + QStringLiteral(".v%1").arg(oldVersion);
    // For example, a version-10 talvora.db becomes talvora.db.v10.bak. If that name exists it
    // becomes talvora.db.v10-2.bak, then -3.bak and so on, so no earlier copy is overwritten.
    QString target = base + QStringLiteral(".bak");
    for (int n = 2; QFile::exists(target); ++n)
        target = base + QStringLiteral("-%1.bak").arg(n);
    // If the main file cannot be moved, this throws and the open ends rather than going on beside
    // a file it could not replace.
    if (!QFile::rename(path, target))
        throw DatabaseError(0, QStringLiteral("Cannot move the database of version %1 aside to %2")
                                   .arg(oldVersion)
                                   .arg(target));
    // Left-over side files would otherwise be read as part of the new file.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (QFile::exists(sideFile(path, suffix)))
            QFile::rename(sideFile(path, suffix), sideFile(target, suffix));
    }
    Database::log(dprint::LogLevel::warning,
                  QStringLiteral("The database %1 has version %2, newer than this program's %3; it was "
                                 "moved to %4 and a new database was created.")
                      .arg(path)
                      .arg(oldVersion)
                      .arg(kDatabaseVersion)
                      .arg(target));
    return target;
}

}  // namespace database_provider
