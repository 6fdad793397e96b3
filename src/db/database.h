#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "db/db_transaction.h"
#include "util/dprint.h"
#include "db/sql_connection.h"

// The process's one database: a worker thread that owns the single SQLite
// handle and runs every piece of SQL work in the order it was asked for.
// Callers co_await the result on their own thread (the thread that created
// the Database, the UI thread), which never waits on the file.
//
// The file opens with the first call (see database_provider) and stays open;
// an open that fails fails that call and the next call tries again.
//
//   QCoro::Task<qint64> task = Database::instance().run([job](SqlConnection& c) {
//       return Job::insert(c, job);
//   });
//
// With GCC 12, keep temporaries of class type out of co_await expressions
// (name the task or its arguments first): such temporaries are destroyed
// twice.
class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    static Database& instance();

    // Runs fn(connection) on the worker and completes with its result or its
    // exception. The file is opened first when it is not open yet. With
    // onError, a failure (also of the open) becomes onError(exception)'s
    // result instead, computed on the worker.
    template <class F, class R = std::invoke_result_t<F&, SqlConnection&>>
    QCoro::Task<R> run(F fn, std::type_identity_t<std::function<R(std::exception_ptr)>> onError = {})
    {
        auto state = std::make_shared<CallState<R>>();
        state->fn = [fn = std::move(fn)](SqlConnection* connection) mutable { return fn(*connection); };
        state->onError = std::move(onError);
        return awaitCall(state);
    }

    // Like run(), inside one write transaction: every row lands or none.
    template <class F, class R = std::invoke_result_t<F&, SqlConnection&>>
    QCoro::Task<R> runInTransaction(F fn)
    {
        return run([fn = std::move(fn)](SqlConnection& connection) mutable {
            return DbTransaction::run(connection, fn);
        });
    }

    // A task that completes with `value` after a pass through the worker
    // queue, touching no file.
    template <class R>
    QCoro::Task<R> completed(R value)
    {
        auto state = std::make_shared<CallState<R>>();
        state->needsConnection = false;
        state->fn = [value](SqlConnection*) { return value; };
        return awaitCall(state);
    }

    // Posts work to the worker thread; it runs after everything posted before.
    void post(std::function<void()> job);
    // Runs fn on the thread that created the database (after all earlier posts
    // from the worker to it); used for results and for the log, which is not
    // shared with the worker.
    void postHome(std::function<void()> fn);

    // Writes to the application log from any thread; lines written on the
    // worker reach the log before the result of the call that wrote them.
    static void log(dprint::LogLevel level, const QString& message);

    // Worker thread only: the open connection, opened on first use.
    SqlConnection& openOnWorker();

private:
    template <class R>
    struct CallState {
        std::function<R(SqlConnection*)> fn;
        std::function<R(std::exception_ptr)> onError;
        bool needsConnection = true;
        std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>> result;
        std::exception_ptr error;
    };

    template <class R>
    class Call;

    // The one coroutine of the database layer. It copies its argument before
    // it first suspends and awaits only a named awaiter: GCC 12 destroys
    // temporaries of a co_await expression, and coroutine parameters built
    // from rvalues, twice.
    template <class R>
    QCoro::Task<R> awaitCall(const std::shared_ptr<CallState<R>>& state);

    // Worker side of a call: runs it and sends the result home.
    template <class R>
    void execute(const std::shared_ptr<CallState<R>>& state, std::coroutine_handle<> handle);

    class Worker;
    std::unique_ptr<QObject> _home;
    std::unique_ptr<Worker> _worker;
    std::unique_ptr<SqlConnection> _connection;  // worker thread only
};

template <class R>
class Database::Call {
public:
    Call(Database& db, std::shared_ptr<CallState<R>> state) : _db(db), _state(std::move(state)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = _state;
        Database* db = &_db;
        _db.post([db, state, handle] { db->execute(state, handle); });
    }

    R await_resume()
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*_state->result);
    }

private:
    Database& _db;
    std::shared_ptr<CallState<R>> _state;
};

template <class R>
void Database::execute(const std::shared_ptr<CallState<R>>& state, std::coroutine_handle<> handle)
{
    auto invoke = [&](auto&& fn, auto&&... args) {
        if constexpr (std::is_void_v<R>)
            fn(args...);
        else
            state->result.emplace(fn(args...));
    };
    try {
        invoke(state->fn, state->needsConnection ? &openOnWorker() : nullptr);
    } catch (...) {
        if (state->onError) {
            try {
                invoke(state->onError, std::current_exception());
            } catch (...) {
                state->error = std::current_exception();
            }
        } else {
            state->error = std::current_exception();
        }
    }
    postHome([handle] { handle.resume(); });
}

template <class R>
QCoro::Task<R> Database::awaitCall(const std::shared_ptr<CallState<R>>& state)
{
    Call<R> call(*this, state);
    if constexpr (std::is_void_v<R>)
        co_await call;
    else
        co_return co_await call;
}
