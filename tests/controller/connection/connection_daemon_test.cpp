#include <QSignalSpy>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "controller/connection_controller.h"
#include "db/database_provider.h"
#include "db/job.h"
#include "support/rclone_daemon.h"
#include "support/temp_home.h"
#include "util/provider.h"

namespace {

// The controller with its real collaborators: the saved jobs in a real
// database file.
class ConnectionDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provider::resetAll();
        _home = std::make_unique<TempHome>();
        database_provider::setDatabaseFilePathOverride(_dbDir.filePath("talvora.db"));
    }
    void TearDown() override
    {
        provider::resetAll();
        database_provider::setDatabaseFilePathOverride({});
        _home.reset();
    }

    static ConnectionController& controller() { return ConnectionController::instance(); }

    static qint64 addJob(const QString& title, const QString& connectionName)
    {
        Job job;
        job.title = title;
        job.connectionName = connectionName;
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

TEST_F(ConnectionDaemonTest, EditAndRemoveCarryTheSavedJobs)
{
    const auto closed = QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort());
    const ConnectionInfo nas({.displayName = "nas", .remoteAddress = closed});
    const ConnectionInfo other({.displayName = "other", .remoteAddress = closed});
    QCoro::waitFor(controller().addConnection(nas));
    QCoro::waitFor(controller().addConnection(other));
    addJob("a", "nas");
    addJob("b", "nas");
    addJob("c", "other");

    const ConnectionInfo renamed({.displayName = "nas2", .remoteAddress = closed});
    QCoro::waitFor(controller().editConnection(nas, renamed));
    EXPECT_EQ(jobConnections(), QStringList({"nas2", "nas2", "other"}));
    EXPECT_EQ(controller().selectedConnection()->displayName, "nas2");

    QCoro::waitFor(controller().removeConnection(other));
    EXPECT_EQ(jobConnections(), QStringList({"nas2", "nas2"}));
    EXPECT_EQ(controller().connections().size(), 1);
}

}  // namespace
