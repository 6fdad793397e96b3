#include "db/sql_statement.h"

#include <QStringEncoder>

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
    // A large write binds several texts per row. Each parameter encodes into
    // a buffer of its own that the statement keeps, and SQLite reads it in
    // place: no allocation and no copy per text. A buffer is rewritten only
    // when its parameter is bound again, which replaces SQLite's reference.
    if (index < 1)
        return bindNull(index);  // fails with SQLite's own message
    if (std::size_t(index) > _texts.size())
        _texts.resize(index);
    QByteArray& buffer = _texts[index - 1];
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    buffer.resize(encoder.requiredSpace(value.size()));
    char* const begin = buffer.data();
    buffer.truncate(encoder.appendToBuffer(begin, value) - begin);
    // A lone surrogate: the encoder writes U+FFFD where toUtf8() writes '?';
    // stored texts keep toUtf8()'s form.
    if (encoder.hasError())
        buffer = value.toUtf8();
    if (int rc = sqlite3_bind_text(_stmt, index, buffer.constData(), int(buffer.size()), SQLITE_STATIC);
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

std::string_view SqlStatement::columnUtf8(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return {text ? text : "", std::size_t(sqlite3_column_bytes(_stmt, column))};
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
