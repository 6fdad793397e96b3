/*
 * Drives the connection controller against a real rclone daemon and a real database file. The
 * tests check that selecting a connection reports its state from the daemon's answer. They also
 * check that editing or removing a connection rewrites the connection names stored in saved jobs.
 * Each test starts with reset providers, a temporary home and a database path inside a temporary
 * directory, and TearDown undoes all three. Connections that must fail point at a loopback port
 * where nothing is listening.
 */
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "controller/connection_controller.h"
#include "db/database_provider.h"
#include "db/job.h"
#include "support/rclone_daemon.h"
#include "support/select_connection.h"
#include "support/temp_home.h"
#include "util/provider.h"

namespace {

// The controller with its real collaborators: the version check against a
// real daemon and the saved jobs in a real database file.
class ConnectionDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset so each test gets fresh provider instances instead of the ones an earlier test
        // left behind.
        provider::resetAll();
        _home = std::make_unique<TempHome>();
        // The database file lives in _dbDir, so it is removed together with the fixture.
        database_provider::setDatabaseFilePathOverride(_dbDir.filePath("talvora.db"));
    }
    void TearDown() override
    {
        provider::resetAll();
        // An empty path clears the override, so later tests are not tied to this fixture's file.
        database_provider::setDatabaseFilePathOverride({});
        _home.reset();
    }

    static ConnectionController& controller() { return ConnectionController::instance(); }

    static bool selectAndWait(ConnectionInfo connection)
    {
        // Waits up to 15000 ms. A selection that gives no result in that time counts as false, the
        // same as an explicit failure.
        return test_support::selectConnection(connection, 15000).value_or(false);
    }

    static qint64 addJob(const QString& title, const QString& connectionName)
    {
        Job job;
        job.title = title;
        job.connectionName = connectionName;
        // Blocks on the insert coroutine and returns the new job's id.
        return QCoro::waitFor(Job::insert(job));
    }

    static QStringList jobConnections()
    {
        QStringList names;
        for (const Job& job : QCoro::waitFor(Job::getAll()))
            names << job.connectionName.valueOr({});
        return names;
    }

    std::unique_ptr<TempHome> _home;
    QTemporaryDir _dbDir;
};

TEST_F(ConnectionDaemonTest, SelectingTheRealDaemonMarksItConnectedWithItsSystem)
{
    auto& daemon = RcloneDaemon::shared();
    ASSERT_TRUE(selectAndWait(ConnectionInfo({.displayName = "local daemon",
                                              .remoteAddress = daemon.url(),
                                              .userName = daemon.user(),
                                              .password = daemon.password()})));
    const auto selected = controller().selectedConnection();
    EXPECT_TRUE(selected->isConnected);
    EXPECT_TRUE(controller().isLinux());
    // The streamed version string appears in the failure message when the check fails.
    EXPECT_TRUE(selected->rcloneVersion.startsWith("v1.60")) << selected->rcloneVersion.toStdString();

    // A wrong password answers 401: not connected, system unknown.
    EXPECT_FALSE(selectAndWait(ConnectionInfo({.displayName = "wrong",
                                               .remoteAddress = daemon.url(),
                                               .userName = daemon.user(),
                                               .password = "wrong"})));
    EXPECT_FALSE(controller().selectedConnection()->isConnected);
    // "N/A" stands for an unknown system after a failed check.
    EXPECT_EQ(controller().selectedConnection()->os(), "N/A");
}

TEST_F(ConnectionDaemonTest, ClosedPortIsNotConnected)
{
    EXPECT_FALSE(selectAndWait(ConnectionInfo(
        {.displayName = "closed",
         .remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort())})));
    EXPECT_FALSE(controller().selectedConnection()->isConnected);
    EXPECT_EQ(controller().selectedConnection()->rcloneVersion, "N/A");
}

TEST_F(ConnectionDaemonTest, EditAndRemoveCarryTheSavedJobs)
{
    const auto closed = QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort());
    const ConnectionInfo nas({.displayName = "nas", .remoteAddress = closed});
    const ConnectionInfo other({.displayName = "other", .remoteAddress = closed});
    // Both connections exist before any job refers to them by display name.
    QCoro::waitFor(controller().addConnection(nas));
    QCoro::waitFor(controller().addConnection(other));
    addJob("a", "nas");
    addJob("b", "nas");
    addJob("c", "other");

    const ConnectionInfo renamed({.displayName = "nas2", .remoteAddress = closed});
    QCoro::waitFor(controller().editConnection(nas, renamed));
    // Jobs are matched by the old display name: both "nas" jobs follow the rename, and the "other"
    // job is left alone.
    EXPECT_EQ(jobConnections(), QStringList({"nas2", "nas2", "other"}));
    EXPECT_EQ(controller().selectedConnection()->displayName, "nas2");

    QCoro::waitFor(controller().removeConnection(other));
    // Removing a connection deletes the jobs that named it, which leaves two rows.
    EXPECT_EQ(jobConnections(), QStringList({"nas2", "nas2"}));
    EXPECT_EQ(controller().connections().size(), 1);
}

}  // namespace
