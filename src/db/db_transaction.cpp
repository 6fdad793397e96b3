#include "db/db_transaction.h"

#include "db/sql_connection.h"

// Inside an open transaction a savepoint stands in for the transaction, so
// helpers that write several rows compose into one larger atomic write.
DbTransaction::DbTransaction(SqlConnection& connection)
    : _connection(connection), _nested(connection.inTransaction())
{
    _connection.exec(_nested ? QStringLiteral("SAVEPOINT talvora_nested") : QStringLiteral("BEGIN IMMEDIATE"));
    _open = true;
}

DbTransaction::~DbTransaction()
{
    if (_open) {
        try {
            rollback();
        } catch (...) {
            // A failed statement may already have ended the transaction;
            // there is nothing left to undo then.
        }
    }
}

void DbTransaction::commit()
{
    _connection.exec(_nested ? QStringLiteral("RELEASE talvora_nested") : QStringLiteral("COMMIT"));
    _open = false;
}

void DbTransaction::rollback()
{
    _open = false;
    if (!_connection.inTransaction())
        return;
    if (_nested) {
        _connection.exec(QStringLiteral("ROLLBACK TO talvora_nested"));
        _connection.exec(QStringLiteral("RELEASE talvora_nested"));
    } else {
        _connection.exec(QStringLiteral("ROLLBACK"));
    }
}
