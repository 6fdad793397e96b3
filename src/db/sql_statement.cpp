#include "db/sql_statement.h"

#include <sqlite3.h>

#include "db/database_error.h"

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(_stmt);
}

void SqlStatement::reset()
{
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

void SqlStatement::bind(int index, const SqlValue& value)
{
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                bindNull(index);
            else if constexpr (std::is_same_v<V, qint64>)
                bindInt(index, v);
            else if constexpr (std::is_same_v<V, double>)
                bindDouble(index, v);
            else
                bindText(index, v);
        },
        value);
}

void SqlStatement::bindNull(int index)
{
    if (int rc = sqlite3_bind_null(_stmt, index); rc != SQLITE_OK)
        fail(rc);
}

void SqlStatement::bindInt(int index, qint64 value)
{
    if (int rc = sqlite3_bind_int64(_stmt, index, value); rc != SQLITE_OK)
        fail(rc);
}

void SqlStatement::bindDouble(int index, double value)
{
    if (int rc = sqlite3_bind_double(_stmt, index, value); rc != SQLITE_OK)
        fail(rc);
}

void SqlStatement::bindText(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    if (int rc = sqlite3_bind_text(_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        fail(rc);
}

void SqlStatement::bindAll(const QList<SqlValue>& values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
}

bool SqlStatement::step()
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(_stmt);
        return false;
    }
    fail(rc);
}

void SqlStatement::exec()
{
    while (step()) {
    }
}

int SqlStatement::columnCount() const
{
    return sqlite3_column_count(_stmt);
}

QString SqlStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(_stmt, column));
}

bool SqlStatement::isNull(int column) const
{
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

qint64 SqlStatement::columnInt(int column) const
{
    return sqlite3_column_int64(_stmt, column);
}

double SqlStatement::columnDouble(int column) const
{
    return sqlite3_column_double(_stmt, column);
}

QString SqlStatement::columnText(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(_stmt, column));
}

SqlValue SqlStatement::columnValue(int column) const
{
    switch (sqlite3_column_type(_stmt, column)) {
    case SQLITE_INTEGER: return columnInt(column);
    case SQLITE_FLOAT: return columnDouble(column);
    case SQLITE_NULL: return std::monostate{};
    default: return columnText(column);
    }
}

void SqlStatement::fail(int rc) const
{
    // Leave the statement reusable: a failed step otherwise keeps its error
    // state until the next reset.
    const QString message = QString::fromUtf8(sqlite3_errmsg(_db));
    sqlite3_reset(_stmt);
    throw DatabaseError(rc, message + QStringLiteral(" (in: ") + _sql.simplified() + QLatin1Char(')'));
}
