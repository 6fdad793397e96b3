/*
 * Opens one SQLite file and hands out prepared statements, cached by their exact SQL text so each
 * distinct text is compiled once. prepare() gives back the cached statement after resetting it.
 * exec(), queryValue() and the user-version accessors build on prepare() and hold a Use, so the
 * statement is reset again when they return. execOnce() compiles a private statement that is
 * finalized at the end of the call. Every failure surfaces as DatabaseError.
 */
#include "db/sql_connection.h"

#include <sqlite3.h>

#include "db/database_error.h"

namespace {

// Several window processes share the file; a writer in another process holds
// the lock only briefly, so waiting beats failing with "database is locked".
constexpr int kBusyTimeoutMs = 10000;

}  // namespace

SqlConnection::SqlConnection(const QString& path) : _path(path)
{
    // SQLITE_OPEN_NOMUTEX drops SQLite's per-connection locking, which relies on the connection
    // being used from one thread at a time.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle whose message is more specific than the
        // generic text for the code; the handle is then closed so it is not leaked.
        const QString message = _db ? QString::fromUtf8(sqlite3_errmsg(_db))
                                    : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(_db);
        _db = nullptr;
        throw DatabaseError(rc, QStringLiteral("Cannot open database ") + path + QStringLiteral(": ")
                                    + message);
    }
    // With extended codes, the rc carried by DatabaseError tells sub-cases of an error apart.
    sqlite3_extended_result_codes(_db, 1);
    sqlite3_busy_timeout(_db, kBusyTimeoutMs);
}

SqlConnection::~SqlConnection()
{
    // Dropping the cache finalizes its statements, so sqlite3_close_v2 can release the handle at
    // once instead of waiting for them.
    _statements.clear();
    sqlite3_close_v2(_db);
}

namespace {

sqlite3_stmt* prepareStatement(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw DatabaseError(rc, QString::fromUtf8(sqlite3_errmsg(db)) + QStringLiteral(" (in: ")
                                    + sql.simplified() + QLatin1Char(')'));
    }
    if (!stmt)  // only white space or comments
        throw DatabaseError(SQLITE_MISUSE, QStringLiteral("Empty statement: ") + sql);
    return stmt;
}

}  // namespace

SqlStatement& SqlConnection::prepare(const QString& sql)
{
    // Texts that differ only in white space are separate cache entries.
    if (auto it = _statements.constFind(sql); it != _statements.constEnd()) {
        (*it)->reset();
        return **it;
    }
    auto statement = std::make_shared<SqlStatement>(_db, prepareStatement(_db, sql), sql);
    _statements.insert(sql, statement);
    return *statement;
}

void SqlConnection::exec(const QString& sql, const QList<SqlValue>& args)
{
    SqlStatement& statement = prepare(sql);
    SqlStatement::Use use(statement);
    statement.bindAll(args);
    statement.exec();
}

void SqlConnection::execOnce(const QString& sql, const QList<SqlValue>& args)
{
    // Not cached: the local statement is finalized when the function returns or throws.
    SqlStatement statement(_db, prepareStatement(_db, sql), sql);
    statement.bindAll(args);
    statement.exec();
}

SqlValue SqlConnection::queryValue(const QString& sql, const QList<SqlValue>& args)
{
    SqlStatement& statement = prepare(sql);
    SqlStatement::Use use(statement);
    statement.bindAll(args);
    // With no row, step() has already reset the statement and the result is the null alternative.
    return statement.step() ? statement.columnValue(0) : SqlValue{};
}

qint64 SqlConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(_db);
}

int SqlConnection::changes() const
{
    return sqlite3_changes(_db);
}

bool SqlConnection::inTransaction() const
{
    return !sqlite3_get_autocommit(_db);
}

int SqlConnection::userVersion()
{
    const SqlValue value = queryValue(QStringLiteral("PRAGMA user_version"));
    // Any non-integer result reads as 0.
    return std::holds_alternative<qint64>(value) ? int(std::get<qint64>(value)) : 0;
}

void SqlConnection::setUserVersion(int version)
{
    // A pragma takes no bound value; the version is a program constant.
    exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}
