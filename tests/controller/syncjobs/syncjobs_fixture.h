/*
 * SyncJobsTest adds three things to the daemon-backed OpsTest: a fresh database file for each test
 * in a temporary folder, fast timing for the job status notifier, and helpers to build and save
 * jobs. SetUp clears providers and globals before it points the database at the new file. It then
 * runs OpsTest's setup, and only after that sets the timing. TearDown runs the base teardown
 * before it clears the file override.
 */
#pragma once

#include <QTemporaryDir>

#include "controller/ops/ops_fixture.h"
#include "controller/provider/job_status_provider.h"
#include "db/database_provider.h"
#include "db/history.h"
#include "db/job.h"
#include "model/global.h"
#include "model/job_config.h"
#include "util/job_run.h"

// Saved jobs in a fresh database file, run on the real daemon.
class SyncJobsTest : public OpsTest {
protected:
    void SetUp() override
    {
        // Reset comes first so that no provider or global state from an earlier test is used with
        // the new file.
        provider::resetAll();
        Global::resetForTests();
        ASSERT_TRUE(_dbDir.isValid());
        database_provider::setDatabaseFilePathOverride(_dbDir.filePath(QStringLiteral("talvora.db")));
        OpsTest::SetUp();
        // The timing is set after the base SetUp, on the notifier the tests then watch.
        job_status_provider::jobStatusProvider().setTiming(quickTiming());
    }
    void TearDown() override
    {
        OpsTest::TearDown();
        database_provider::setDatabaseFilePathOverride({});
    }

    // The notifier follows runs without waiting for real seconds.
    static JobStatusNotifier::Timing quickTiming()
    {
        using namespace std::chrono_literals;
        // Every interval is tens of milliseconds, so status polling and publishing finish quickly
        // within a test.
        return {.tick = 50ms, .fastPause = 20ms, .slowPause = 50ms, .statusInterval = 100ms, .publishDelay = 20ms,
                .removePathDelay = 20ms};
    }

    // Builds an unsaved job on the remote "data" for both sides with the given paths, and stores
    // the config as its configJson.
    static Job makeJob(const QString& title, qint64 type, const QString& src, const QString& dst,
                       const JobConfig& config = JobConfig::newJob())
    {
        Job job;
        job.title = title;
        job.type = type;
        job.srcRemote = QStringLiteral("data");
        job.srcPath = src;
        job.dstRemote = QStringLiteral("data");
        job.dstPath = dst;
        job.configJson = config.toJson();
        job.isChildJob = QStringLiteral("false");
        job.connectionName = QStringLiteral("test daemon");
        return job;
    }

    static Job saved(Job job)
    {
        // The insert resolves to the new row id, which is written back so tests can refer to the
        // saved job.
        job.id = QCoro::waitFor(Job::insert(job));
        return job;
    }

    // Each fixture gets its own temporary folder, removed when the fixture is destroyed.
    QTemporaryDir _dbDir;
};
