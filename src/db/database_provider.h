#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>

class Database;
class SqlConnection;

// Where the database file lives, how it is opened, its schema (version 9) and
// the upgrades from every older version. The open sequence runs on the
// database worker thread (Database::openOnWorker); callers only use
// database() or the record classes.
namespace database_provider {

constexpr int kDatabaseVersion = 9;
inline constexpr char kDatabaseFileName[] = "talvora.db";
// Jobs saved before connections had names belong to the embedded daemon's
// connection, which the rest of the program calls by this name.
inline constexpr char kUpgradeConnectionName[] = "Embedded Rclone";

// The open database of this process, opened on the first call. Several
// callers at once share one open.
QCoro::Task<Database*> database();

// The folder that holds the file: the user's documents folder, created when
// missing.
QString getDatabasePath();
// The full path of the file: the override when one is set, otherwise
// "talvora.db" in getDatabasePath().
QString databaseFilePath();
// Tests point the database at a file of their own; an empty text restores the
// default. Takes effect at the next open (after provider::resetAll()).
void setDatabaseFilePathOverride(const QString& path);

// The open sequence on the worker thread: open, configure, then create,
// upgrade or set aside a newer file inside one transaction.
std::unique_ptr<SqlConnection> initDatabase();
std::unique_ptr<SqlConnection> openDatabaseFile(const QString& path);

void onConfigure(SqlConnection& connection);
void onCreate(SqlConnection& connection, int version);
void onUpgrade(SqlConnection& connection, int oldVersion, int newVersion);
// A file of a newer (or unknown) version is renamed aside, never deleted;
// returns the new name of the old file.
QString onDatabaseDowngrade(const QString& path, int oldVersion);

// The five create statements, in order: job, history, mounts, JobGroupInfo,
// TransferredItem. Each is stored exactly as written, comments included.
const QStringList& initialScript();

}  // namespace database_provider
