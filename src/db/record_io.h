#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/db_field.h"
#include "db/sql_connection.h"
#include "db/sql_statement.h"
#include "db/sql_value.h"

// Reading and writing records through their own table of columns. A record
// type Rec provides
//   static constexpr char kTable[];
//   template <class Self, class Visitor>
//   static void forEachColumn(Self& self, Visitor&& visit);  // visit(name, field), column order
// Writes take only the set fields; reads set every field whose column the row
// has. All values are bound, never pasted into SQL text.
namespace record_io {

template <class T>
void bindField(SqlStatement& statement, int index, const DbField<T>& field)
{
    if (field.isNull())
        statement.bindNull(index);
    else if constexpr (std::is_same_v<T, QString>)
        statement.bindText(index, *field.value());
    else if constexpr (std::is_same_v<T, double>)
        statement.bindDouble(index, *field.value());
    else if constexpr (std::is_same_v<T, bool>)
        statement.bindInt(index, *field.value() ? 1 : 0);  // flag columns hold 1 and 0
    else
        statement.bindInt(index, qint64(*field.value()));
}

// The texts of one result's columns as shared strings: the rows of a large
// result often repeat a text (every file of a group names the same group,
// most have no error), and a repeat then shares the string it repeats
// instead of costing one more allocation. A column whose texts keep
// changing (names, times) soon stops being compared.
class RepeatedTexts {
public:
    QString read(const SqlStatement& statement, int column)
    {
        if (std::size_t(column) >= _columns.size())
            _columns.resize(column + 1);
        Column& last = _columns[column];
        const std::string_view utf8 = statement.columnUtf8(column);
        if (last.misses > kMaxMisses)
            return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (last.misses > 0 && utf8 == last.utf8) {
            last.misses = 1;
            return last.text;
        }
        ++last.misses;
        last.text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        last.utf8.assign(utf8);
        return last.text;
    }

private:
    static constexpr int kMaxMisses = 32;

    struct Column {
        int misses = 0;  // 0: nothing read yet; else 1 + misses in a row
        std::string utf8;
        QString text;
    };
    std::vector<Column> _columns;
};

template <class T>
void readField(DbField<T>& field, const SqlStatement& statement, int column, RepeatedTexts* texts = nullptr)
{
    if (statement.isNull(column))
        field.setNull();
    else if constexpr (std::is_same_v<T, QString>)
        field = texts ? texts->read(statement, column) : statement.columnText(column);
    else if constexpr (std::is_same_v<T, double>)
        field = statement.columnDouble(column);
    else if constexpr (std::is_same_v<T, bool>)
        field = statement.columnInt(column) != 0;
    else
        field = T(statement.columnInt(column));
}

// A bit per column, set when the record's field is set.
template <class Rec>
quint64 setMask(const Rec& rec)
{
    quint64 mask = 0;
    int i = 0;
    Rec::forEachColumn(rec, [&](const char*, const auto& field) {
        if (field.isSet())
            mask |= quint64(1) << i;
        ++i;
    });
    return mask;
}

template <class Rec>
QStringList columnNames()
{
    QStringList names;
    Rec rec;
    Rec::forEachColumn(rec, [&](const char* name, const auto&) { names.append(QLatin1String(name)); });
    return names;
}

template <class Rec>
QStringList setColumnNames(const Rec& rec)
{
    QStringList names;
    Rec::forEachColumn(rec, [&](const char* name, const auto& field) {
        if (field.isSet())
            names.append(QLatin1String(name));
    });
    return names;
}

// Binds the set fields to ?1, ?2, ... in column order; returns the next index.
template <class Rec>
int bindSetFields(SqlStatement& statement, const Rec& rec, int first = 1)
{
    int index = first;
    Rec::forEachColumn(rec, [&](const char*, const auto& field) {
        if (field.isSet())
            bindField(statement, index++, field);
    });
    return index;
}

template <class Rec>
QString insertSql(const Rec& rec)
{
    const QStringList names = setColumnNames(rec);
    const QString table = QLatin1String(Rec::kTable);
    if (names.isEmpty())
        return QStringLiteral("INSERT OR REPLACE INTO ") + table + QStringLiteral(" DEFAULT VALUES");
    QStringList marks;
    for (int i = 0; i < names.size(); ++i)
        marks.append(QStringLiteral("?"));
    return QStringLiteral("INSERT OR REPLACE INTO ") + table + QStringLiteral(" (") + names.join(QLatin1Char(','))
           + QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

// INSERT OR REPLACE of the set fields; returns the new row id.
template <class Rec>
qint64 insert(SqlConnection& connection, const Rec& rec)
{
    SqlStatement& statement = connection.prepare(insertSql(rec));
    SqlStatement::Use use(statement);
    bindSetFields(statement, rec);
    statement.exec();
    return connection.lastInsertRowId();
}

// Inserts many records, each after adjust(copy), preparing the statement
// once per run of records that set the same fields. Returns the new row ids.
template <class Rec, class Adjust>
QList<qint64> insertAll(SqlConnection& connection, const QList<Rec>& records, Adjust&& adjust)
{
    QList<qint64> ids;
    ids.reserve(records.size());
    SqlStatement* statement = nullptr;
    std::optional<SqlStatement::Use> use;
    quint64 mask = 0;
    for (const Rec& original : records) {
        Rec rec = original;
        adjust(rec);
        const quint64 recMask = setMask(rec);
        if (!statement || recMask != mask) {
            use.reset();
            statement = &connection.prepare(insertSql(rec));
            use.emplace(*statement);
            mask = recMask;
        }
        // Each row binds every parameter again and exec() leaves the
        // statement reset, so rows need no clearing in between.
        bindSetFields(*statement, rec);
        statement->exec();
        ids.append(connection.lastInsertRowId());
    }
    return ids;
}

template <class Rec>
QList<qint64> insertAll(SqlConnection& connection, const QList<Rec>& records)
{
    return insertAll(connection, records, [](Rec&) {});
}

// UPDATE of the set fields where `where` holds; its values follow the set
// fields' values. Returns the number of rows changed (0 when no field is set).
template <class Rec>
int update(SqlConnection& connection, const Rec& rec, const QString& where, const QList<SqlValue>& whereArgs)
{
    const QStringList names = setColumnNames(rec);
    if (names.isEmpty())
        return 0;
    QString sql = QStringLiteral("UPDATE ") + QLatin1String(Rec::kTable) + QStringLiteral(" SET ");
    for (int i = 0; i < names.size(); ++i)
        sql += (i ? QStringLiteral(", ") : QString()) + names[i] + QStringLiteral(" = ?");
    sql += QStringLiteral(" WHERE ") + where;
    SqlStatement& statement = connection.prepare(sql);
    SqlStatement::Use use(statement);
    int index = bindSetFields(statement, rec);
    for (const SqlValue& arg : whereArgs)
        statement.bind(index++, arg);
    statement.exec();
    return connection.changes();
}

// update() of the row whose id the record holds; a record without an id is
// the caller's mistake and throws std::invalid_argument.
template <class Rec>
int updateById(SqlConnection& connection, const Rec& rec)
{
    if (!rec.id.hasValue())
        throw std::invalid_argument(std::string("updating a row of ") + Rec::kTable + " needs the row's id");
    return update(connection, rec, QStringLiteral("id = ?"), {*rec.id.value()});
}

// "SELECT * FROM <table>" followed by `tail` (where, order, limit).
// `expectedRows` reserves room up front for large results.
template <class Rec>
QList<Rec> query(SqlConnection& connection, const QString& tail = {}, const QList<SqlValue>& args = {},
                 int limit = -1, qsizetype expectedRows = 0)
{
    QString sql = QStringLiteral("SELECT * FROM ") + QLatin1String(Rec::kTable);
    if (!tail.isEmpty())
        sql += QLatin1Char(' ') + tail;
    SqlStatement& statement = connection.prepare(sql);
    SqlStatement::Use use(statement);
    statement.bindAll(args);

    QList<Rec> rows;
    rows.reserve(expectedRows);
    RepeatedTexts texts;
    std::vector<int> columnOfField;  // -1 when the row has no such column
    while ((limit < 0 || rows.size() < limit) && statement.step()) {
        if (columnOfField.empty()) {
            const QStringList names = columnNames<Rec>();
            columnOfField.assign(names.size(), -1);
            for (int c = 0; c < statement.columnCount(); ++c) {
                const int f = names.indexOf(statement.columnName(c));
                if (f >= 0)
                    columnOfField[f] = c;
            }
        }
        Rec& rec = rows.emplace_back();
        int f = 0;
        Rec::forEachColumn(rec, [&](const char*, auto& field) {
            if (const int c = columnOfField[f++]; c >= 0)
                readField(field, statement, c, &texts);
        });
    }
    return rows;
}

template <class Rec>
std::optional<Rec> queryFirst(SqlConnection& connection, const QString& tail = {},
                              const QList<SqlValue>& args = {})
{
    QList<Rec> rows = query<Rec>(connection, tail, args, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return std::move(rows.first());
}

// DELETE FROM <table> WHERE `where`; returns the number of rows deleted.
template <class Rec>
int remove(SqlConnection& connection, const QString& where, const QList<SqlValue>& args = {})
{
    QString sql = QStringLiteral("DELETE FROM ") + QLatin1String(Rec::kTable);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    connection.exec(sql, args);
    return connection.changes();
}

}  // namespace record_io
