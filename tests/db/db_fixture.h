#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <memory>
#include <string>

#include "db/database_provider.h"
#include "db/sql_connection.h"
#include "model/global.h"
#include "support/log_check.h"
#include "util/dprint.h"
#include "util/provider.h"

// A fresh database file per test in a temporary folder. The program's
// Database opens it on the first call; raw() is a second, independent handle
// on the same file (as another window process would hold) for set-up and
// checks.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provider::resetAll();
        Global::resetForTests();
        ASSERT_TRUE(_dir.isValid());
        _path = _dir.filePath(QStringLiteral("talvora.db"));
        database_provider::setDatabaseFilePathOverride(_path);
    }

    void TearDown() override
    {
        _raw.reset();
        provider::resetAll();
        database_provider::setDatabaseFilePathOverride({});
    }

    const QString& path() const { return _path; }
    QString dirPath() const { return _dir.path(); }

    SqlConnection& raw()
    {
        if (!_raw)
            _raw = std::make_unique<SqlConnection>(_path);
        return *_raw;
    }
    void closeRaw() { _raw.reset(); }

    qint64 count(const QString& table)
    {
        return std::get<qint64>(raw().queryValue(QStringLiteral("SELECT COUNT(*) FROM ") + table));
    }

    // Opens the database through the program, as the first query would.
    void openDatabase() { QCoro::waitFor(database_provider::database()); }

    // Makes every insert into `table` fail when `column` holds `value`: a
    // failure in the middle of a multi-row write.
    void failInsertsWhere(const QString& table, const QString& column, const QString& value)
    {
        raw().exec(QStringLiteral("CREATE TRIGGER fail_%1 BEFORE INSERT ON %1 WHEN NEW.%2 = '%3' "
                                  "BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                       .arg(table, column, value));
    }

    static bool logContains(const QString& text) { return test_support::logContains(text); }
    static int logCount(const QString& text) { return test_support::logCount(text); }

private:
    QTemporaryDir _dir;
    QString _path;
    std::unique_ptr<SqlConnection> _raw;
};

namespace db_test {

// The text of the exception a task ends with; empty when it succeeds.
// Takes the task by reference: GCC 12 destroys coroutine parameters built
// from rvalues twice.
template <class T>
QCoro::Task<std::string> failureOf(QCoro::Task<T>& task)
{
    try {
        co_await task;
    } catch (const std::exception& e) {
        co_return std::string(e.what());
    }
    co_return std::string();
}

template <class T>
std::string waitForFailure(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(failureOf(task));
}

}  // namespace db_test
