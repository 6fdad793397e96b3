#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

#include "db/sql_statement.h"
#include "db/sql_value.h"

struct sqlite3;

// One open SQLite handle and its cache of prepared statements. Only the
// database worker thread touches it. Every failure throws DatabaseError.
class SqlConnection {
public:
    // Opens (creating when absent) the file read-write.
    explicit SqlConnection(const QString& path);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    const QString& path() const { return _path; }
    sqlite3* handle() const { return _db; }

    // A cached prepared statement, reset and unbound. A statement text must not
    // be borrowed again while an earlier borrow of it is still stepping.
    SqlStatement& prepare(const QString& sql);

    // One statement with bound values, stepped to its end.
    void exec(const QString& sql, const QList<SqlValue>& args = {});
    // The same without caching the statement, for statements run once.
    void execOnce(const QString& sql, const QList<SqlValue>& args = {});
    // The first column of the first row, null when there is no row.
    SqlValue queryValue(const QString& sql, const QList<SqlValue>& args = {});

    qint64 lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;

    int userVersion();
    void setUserVersion(int version);

private:
    QString _path;
    sqlite3* _db = nullptr;
    QHash<QString, std::shared_ptr<SqlStatement>> _statements;
};
