#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>

#include "controller/connection_controller.h"
#include "db/database_provider.h"
#include "db/sql_connection.h"
#include "model/global.h"
#include "support/log_check.h"
#include "support/rclone_daemon.h"
#include "support/run_task.h"
#include "util/dlg_util.h"
#include "util/main_page_ref.h"
#include "util/provider.h"

namespace jobs_test {

using test_support::run;

}  // namespace jobs_test

// Fresh process state per test: providers, a database file of its own in a
// temporary folder, a stand-in main page, and (for the daemon tests) the
// real rclone daemon selected as the connection.
class JobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provider::resetAll();
        Global::resetForTests();
        ASSERT_TRUE(_dir.isValid());
        _dbPath = _dir.filePath(QStringLiteral("talvora.db"));
        database_provider::setDatabaseFilePathOverride(_dbPath);
        main_page::publishGlobalRef(&_mainPage);
        dlg_util::isNetworkErrorDialogOpen = false;
    }

    void TearDown() override
    {
        _raw.reset();
        main_page::publishGlobalRef(nullptr);
        provider::resetAll();
        database_provider::setDatabaseFilePathOverride({});
    }

    static void select(const RcloneDaemon& daemon, bool internal = true)
    {
        ConnectionController::instance().setSelectedConnection(daemon.connection(internal));
    }

    static void writeFile(const QString& path, qint64 size)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }

    // A second, independent handle on the database file for checks.
    SqlConnection& raw()
    {
        if (!_raw)
            _raw = std::make_unique<SqlConnection>(_dbPath);
        return *_raw;
    }
    qint64 count(const QString& table)
    {
        return std::get<qint64>(raw().queryValue(QStringLiteral("SELECT COUNT(*) FROM ") + table));
    }

    static bool logContains(const QString& text) { return test_support::logContains(text); }

    QString dbPath() const { return _dbPath; }

private:
    QTemporaryDir _dir;
    QString _dbPath;
    std::unique_ptr<SqlConnection> _raw;
    QObject _mainPage;
};
