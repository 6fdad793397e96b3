#pragma once

#include <type_traits>

class SqlConnection;

// A write transaction on the worker thread: BEGIN IMMEDIATE takes the write
// lock up front (so a busy file is waited for at the start, never half-way),
// commit() makes it land, and leaving the scope without commit() rolls every
// statement back, also when an exception unwinds. Opened while another
// transaction is open, it becomes a savepoint inside that one.
class DbTransaction {
public:
    explicit DbTransaction(SqlConnection& connection);
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

    void commit();
    void rollback();

    // Runs fn(connection) inside one transaction and returns its result.
    template <class F>
    static auto run(SqlConnection& connection, F&& fn)
    {
        DbTransaction transaction(connection);
        if constexpr (std::is_void_v<decltype(fn(connection))>) {
            fn(connection);
            transaction.commit();
        } else {
            auto result = fn(connection);
            transaction.commit();
            return result;
        }
    }

private:
    SqlConnection& _connection;
    bool _nested;
    bool _open = false;
};
