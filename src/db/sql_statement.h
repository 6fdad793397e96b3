#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <string_view>
#include <vector>

#include "db/sql_value.h"

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement owned by its SqlConnection's cache. reset() runs before
// every use, so a borrowed statement always starts fresh. Worker thread only.
class SqlStatement {
public:
    // Resets the statement when the scope ends, so an abandoned or failed
    // read does not keep the file's shared lock held against other processes.
    class Use {
    public:
        explicit Use(SqlStatement& statement) : _statement(statement) {}
        ~Use() { _statement.reset(); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        SqlStatement& _statement;
    };

    SqlStatement(sqlite3* db, sqlite3_stmt* stmt, QString sql)
        : _db(db), _stmt(stmt), _sql(std::move(sql))
    {
    }
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Clears the previous run and its bindings.
    void reset();

    // Parameters count from 1, as in SQLite.
    void bind(int index, const SqlValue& value);
    void bindNull(int index);
    void bindInt(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, const QString& value);
    void bindAll(const QList<SqlValue>& values);

    // True while a row is available; throws DatabaseError on failure. The
    // statement resets itself when it reaches its end.
    bool step();
    // Steps to the end, for statements that return no rows.
    void exec();

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    qint64 columnInt(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const;
    // The text's bytes, valid until the next step or reset.
    std::string_view columnUtf8(int column) const;
    SqlValue columnValue(int column) const;

    sqlite3_stmt* handle() const { return _stmt; }
    const QString& sql() const { return _sql; }

private:
    [[noreturn]] void fail(int rc) const;

    sqlite3* _db;
    sqlite3_stmt* _stmt;
    QString _sql;
    std::vector<QByteArray> _texts;  // bound texts, per parameter (see bindText)
};
