/*
 * Exercises the job status notifier against a live rclone daemon. Each test starts a copy through
 * the API and registers its id with the notifier. It then watches the statistics provider, the job
 * group and the transfer rows change until jobEnded fires and the finish callback runs. SetUp
 * shortens every interval so polling, publishing and path removal happen within milliseconds.
 * TearDown lifts any bandwidth limit a test put on the shared daemon. Further tests cover a
 * missing source, an unknown id, a stopped daemon, the limit on running jobs, path ownership on
 * re-registration, and the statistics rows on their own.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "controller/api.h"
#include "controller/job_group_manager.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/job_transfer_provider.h"
#include "jobs_fixture.h"

using namespace std::chrono_literals;

namespace {

// Fast enough that no test waits for real seconds between polls.
JobStatusNotifier::Timing quickTiming()
{
    // The longest interval is 150 ms, so a test that waits up to 20 s sees many poll, publish and
    // removal cycles.
    JobStatusNotifier::Timing t;
    t.tick = 50ms;
    t.fastPause = 20ms;
    t.slowPause = 50ms;
    t.statusInterval = 150ms;
    t.publishDelay = 50ms;
    t.removePathDelay = 20ms;
    return t;
}

// Records what the finish callback last received; calls counts invocations so a test can prove the
// callback ran exactly once.
struct Ended {
    std::shared_ptr<JobGroupInfo> group;
    JobStatus status;
    int calls = 0;
};

// The lambda captures the shared_ptr by value, so the record stays alive for as long as the
// notifier holds the callback. Each call overwrites group and status and increments calls.
JobStatusNotifier::FinishCallback recordInto(std::shared_ptr<Ended> out)
{
    return [out](std::shared_ptr<JobGroupInfo> group, JobStatus status) -> QCoro::Task<void> {
        out->group = std::move(group);
        out->status = std::move(status);
        ++out->calls;
        co_return;
    };
}

}  // namespace

class JobStatusTest : public JobsTest {
protected:
    void SetUp() override
    {
        // The base class resets the providers and points the database at a temporary file; the
        // daemon selection and the quick timing are applied after that reset.
        JobsTest::SetUp();
        select(RcloneDaemon::shared());
        notifier().setTiming(quickTiming());
    }
    void TearDown() override
    {
        // The shared daemon outlives each test, so a rate limit set by one test is switched off
        // here before the base teardown runs.
        RcloneDaemon::shared().call("core/bwlimit", {{"rate", "off"}});
        JobsTest::TearDown();
    }

    static JobStatusNotifier& notifier() { return job_status_provider::jobStatusProvider(); }
    static RcloneDaemon& daemon() { return RcloneDaemon::shared(); }

    // A folder of the "data" remote holding `files` files of `size` bytes.
    static QString sourceFolder(int files, qint64 size)
    {
        // Every call creates a new folder, so tests never see each other's files. For example,
        // files 3 and size 200*1024 write f0.bin, f1.bin and f2.bin of 204800 bytes each.
        QString abs;
        const QString name = daemon().newFolder(&abs);
        for (int i = 0; i < files; ++i)
            writeFile(abs + QStringLiteral("/f%1.bin").arg(i), size);
        return QStringLiteral("data:") + name;
    }

    static qint64 startCopy(const QString& src, const QString& dst)
    {
        // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
        // returning void, and this helper returns the id.
        const qint64 id = jobs_test::run(API::syncCopyJob(src, dst, JobGroupType::copy));
        EXPECT_GT(id, 0);
        return id;
    }

    static void registerJob(qint64 id, const QString& src, const QString& dst,
                            JobStatusNotifier::FinishCallback callback = {},
                            JobGroupType kind = JobGroupType::copy)
    {
        // The destination is both the only watched path and the display path; run drives the
        // coroutine to completion before returning.
        jobs_test::run(notifier().addJobStatusFetch(id, {dst}, dst, kind, src, true, std::move(callback)));
    }
};

TEST_F(JobStatusTest, ThrottledCopyIsFollowedLiveAndStoredWithItsFiles)
{
    // The 3 files total 614400 bytes, so at 256 KiB/s the copy runs for roughly two and a half
    // seconds, long enough to sample its running state.
    daemon().call("core/bwlimit", {{"rate", "256k"}});
    const QString src = sourceFolder(3, 200 * 1024);
    const QString dst = QStringLiteral("data:") + daemon().newFolder();
    core_transferred_provider::coreTransferredProvider();  // listing starts with the jobs area
    QSignalSpy saved(&core_transferred_provider::coreTransferredProvider(),
                     &CoreTransferredNotifier::groupSaved);
    QSignalSpy ended(&notifier(), &JobStatusNotifier::jobEnded);
    auto result = std::make_shared<Ended>();

    const qint64 id = startCopy(src, dst);
    registerJob(id, src, dst, recordInto(result));
    EXPECT_TRUE(notifier().isMonitored(id));
    EXPECT_TRUE(job_stats_by_job_id_provider::coreStatsProvider().isTracked(id));

    // While it runs: a statistics row, counters and speed on the group,
    // a file in transfer, and a group row with file rows.
    auto group = job_group_manager::jobGroupManager().getJobGroupInfoNoWait(JobGroupInfo::groupName(id));
    ASSERT_TRUE(group);
    bool sawRunning = false, sawTransfer = false, sawRows = false;
    // Each flag is ORed in because the three states can appear on different polls. The predicate
    // also stops once the job has ended, so a quick finish does not run out the 20 s; the EXPECTs
    // below then report which state was never seen.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& stats = job_stats_by_job_id_provider::coreStatsProvider().state();
            sawRunning |= !stats.isEmpty() && stats[0].jobId == id && group->bytes > 0
                          && group->speed > 0 && group->totalBytes == 3 * 200 * 1024 && !group->finished;
            sawTransfer |= !group->recentItems.isEmpty();
            const auto& rows = job_transfer_provider::jobTransferProvider().state();
            sawRows |= rows.size() >= 2 && rows[0].jobId == id && !rows[0].isChild && rows[1].isChild
                       && rows[0].speed > 0 && !rows[0].isFinish;
            return (sawRunning && sawTransfer && sawRows) || !ended.isEmpty();
        },
        20000));
    EXPECT_TRUE(sawRunning);
    EXPECT_TRUE(sawTransfer);
    EXPECT_TRUE(sawRows);

    // The job may already have ended during the wait above, and wait() only catches new emissions,
    // so the recorded signals are checked first.
    ASSERT_TRUE(ended.size() > 0 || ended.wait(30000));
    // The signal carries the job id first and a success flag second.
    EXPECT_EQ(ended[0][0].toLongLong(), id);
    EXPECT_TRUE(ended[0][1].toBool());
    EXPECT_EQ(result->calls, 1);
    EXPECT_EQ(result->group, group);
    EXPECT_EQ(result->status.success, true);
    EXPECT_TRUE(group->finished);
    EXPECT_FALSE(group->failure);
    EXPECT_EQ(group->errors, 0);
    EXPECT_EQ(group->transfers, 3);
    // Once ended, the job is dropped from monitoring and from statistics tracking, leaving no
    // statistics rows.
    EXPECT_FALSE(notifier().isMonitored(id));
    EXPECT_FALSE(job_stats_by_job_id_provider::coreStatsProvider().isTracked(id));
    EXPECT_TRUE(job_stats_by_job_id_provider::coreStatsProvider().state().isEmpty());

    // Stored with every file; the changed folder is published.
    ASSERT_TRUE(saved.size() > 0 || saved.wait(10000));
    EXPECT_TRUE(saved[0][1].toBool());
    // These queries use the fixture's separate connection: one group row and one TransferredItem
    // row per copied file.
    EXPECT_EQ(count("JobGroupInfo"), 1);
    EXPECT_EQ(count("TransferredItem"), 3);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT transfers FROM JobGroupInfo")), 3);
    EXPECT_EQ(std::get<QString>(raw().queryValue("SELECT jobGroupIdString FROM JobGroupInfo")),
              JobGroupInfo::groupName(id));
    // The destination path appears after publishDelay and is removed again removePathDelay after
    // removePathAfterDelay is called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier().state().isEmpty(); }, 5000));
    EXPECT_EQ(notifier().state()[0].path, dst);
    notifier().removePathAfterDelay(dst);
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifier().state().isEmpty(); }, 5000));

    const auto& rows = job_transfer_provider::jobTransferProvider().state();
    // The group row is followed by one row per copied file; "3/3" is transfers over total
    // transfers.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].isFinish);
    EXPECT_EQ(rows[0].getFiles(), "3/3");
    EXPECT_EQ(rows[0].error, QString());
}

TEST_F(JobStatusTest, FailingJobEndsFailedWithRclonesText)
{
    // The subfolder is never created inside the fresh folder, so rclone fails the copy with its
    // own message.
    const QString src = QStringLiteral("data:") + daemon().newFolder() + QStringLiteral("/missing");
    const QString dst = QStringLiteral("data:") + daemon().newFolder();
    QSignalSpy ended(&notifier(), &JobStatusNotifier::jobEnded);
    QSignalSpy saved(&core_transferred_provider::coreTransferredProvider(),
                     &CoreTransferredNotifier::groupSaved);
    auto result = std::make_shared<Ended>();
    const qint64 id = startCopy(src, dst);
    registerJob(id, src, dst, recordInto(result));

    ASSERT_TRUE(ended.wait(20000));
    EXPECT_FALSE(ended[0][1].toBool());
    EXPECT_EQ(result->calls, 1);
    EXPECT_EQ(result->status.success, false);
    ASSERT_TRUE(result->status.error);
    // The stored error is rclone's text, passed through unchanged; streaming it makes a mismatch
    // readable.
    EXPECT_TRUE(result->status.error->contains("directory not found")) << result->status.error->toStdString();
    ASSERT_TRUE(result->group);
    EXPECT_GE(result->group->errors, 1);
    EXPECT_TRUE(result->group->failure);

    ASSERT_TRUE(saved.size() > 0 || saved.wait(10000));
    EXPECT_GE(std::get<qint64>(raw().queryValue("SELECT errors FROM JobGroupInfo")), 1);
}

TEST_F(JobStatusTest, JobTheDaemonDoesNotKnowEndsFailed)
{
    QSignalSpy ended(&notifier(), &JobStatusNotifier::jobEnded);
    auto result = std::make_shared<Ended>();
    // No job was started, so the daemon has never issued this id and answers with "job not found".
    // The delete kind shows that the failure path does not depend on the group type.
    registerJob(987654, "data:a", "data:b", recordInto(result), JobGroupType::delete_);
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_FALSE(ended[0][1].toBool());
    EXPECT_EQ(result->status.success, false);
    ASSERT_TRUE(result->status.error);
    EXPECT_TRUE(result->status.error->contains("job not found")) << result->status.error->toStdString();
    EXPECT_GE(result->group->errors, 1);
}

TEST_F(JobStatusTest, KilledDaemonEndsItsJobsFailed)
{
    // A private daemon is stopped here so that the shared one stays available to the other tests;
    // select routes the connection to it.
    RcloneDaemon own;
    select(own);
    // 4 MiB at 16 KiB/s needs about 256 s, so the copy is certainly still running when the daemon
    // is stopped.
    own.call("core/bwlimit", {{"rate", "16k"}});
    QString abs;
    const QString name = own.newFolder(&abs);
    writeFile(abs + "/big.bin", 4 * 1024 * 1024);
    const QString src = "data:" + name;
    const QString dst = "data:" + own.newFolder();
    QSignalSpy ended(&notifier(), &JobStatusNotifier::jobEnded);
    auto result = std::make_shared<Ended>();
    const qint64 id = startCopy(src, dst);
    registerJob(id, src, dst, recordInto(result));
    // A statistics row proves that polling reached the daemon before it goes away.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !job_stats_by_job_id_provider::coreStatsProvider().state().isEmpty(); }, 10000));

    own.stop();
    // Polls fail once the daemon stops; the job must still end as failed, with the group finished
    // and errors counted.
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_EQ(ended[0][0].toLongLong(), id);
    EXPECT_FALSE(ended[0][1].toBool());
    EXPECT_EQ(result->calls, 1);
    EXPECT_EQ(result->status.success, false);
    EXPECT_TRUE(result->status.error && result->status.error->contains("stopped answering"));
    ASSERT_TRUE(result->group);
    EXPECT_TRUE(result->group->finished);
    EXPECT_GE(result->group->errors, 1);
    EXPECT_TRUE(logContains("(Error count: 3)"));
    EXPECT_FALSE(notifier().isMonitored(id));
    EXPECT_TRUE(job_stats_by_job_id_provider::coreStatsProvider().state().isEmpty());
    // After the forced end no job counts as running, so no slot stays taken by a dead job.
    EXPECT_EQ(notifier().runningCount(), 0);
}

TEST_F(JobStatusTest, FifthJobStartsWhenOneOfTheFirstFourEnds)
{
    // Each job copies 256 KiB while all of them share 512 KiB/s, so the first four overlap long
    // enough for the fifth to queue.
    daemon().call("core/bwlimit", {{"rate", "512k"}});
    QList<QPair<QString, qint64>> events;
    // Both slots append to one list, so events holds starts and ends in the order they were
    // emitted.
    QObject::connect(&notifier(), &JobStatusNotifier::jobStarted, &notifier(),
                     [&](qint64 id) { events.append({"start", id}); });
    QObject::connect(&notifier(), &JobStatusNotifier::jobEnded, &notifier(),
                     [&](qint64 id) { events.append({"end", id}); });
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i) {
        const QString src = sourceFolder(1, 256 * 1024);
        const QString dst = "data:" + daemon().newFolder();
        const qint64 id = startCopy(src, dst);
        ids << id;
        registerJob(id, src, dst);
    }
    // By the time four events exist, no more than kMaxRunning jobs may be running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 4; }, 5000));
    EXPECT_LE(notifier().runningCount(), JobStatusNotifier::kMaxRunning);
    // Ten events means five starts and five ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 10; }, 60000));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(events[i], (QPair<QString, qint64>{"start", ids[i]}));
    // The fifth starts only after an end.
    const qsizetype fifth = events.indexOf(QPair<QString, qint64>{"start", ids[4]});
    // The fifth start comes after the first four starts and directly after an end, so it waited
    // for a free slot.
    ASSERT_GT(fifth, 4);
    EXPECT_EQ(events[fifth - 1].first, "end");
    EXPECT_EQ(notifier().runningCount(), 0);
}

TEST_F(JobStatusTest, RegistrationPathsBelongToTheNewestJob)
{
    JobStatusNotifier& n = notifier();
    // A one-hour tick keeps any poll from running, so registrations stay queued and only their
    // bookkeeping is tested.
    n.setTiming([] { auto t = quickTiming(); t.tick = 1h; return t; }());
    // The repeated "data:x" is kept once, and job 2 then takes "data:y" from job 1, leaving job 1
    // with only "data:x".
    jobs_test::run(n.addJobStatusFetch(1, {"data:x", "data:y", "data:x"}, "data:x", JobGroupType::copy, "data:s"));
    jobs_test::run(n.addJobStatusFetch(2, {"data:y"}, "data:y", JobGroupType::copy, "data:s"));
    EXPECT_EQ(n.pathsOf(1), QStringList{"data:x"});
    EXPECT_EQ(n.pathsOf(2), QStringList{"data:y"});
    // Again under the same id: paths merge, the group is fresh, queued twice.
    auto before = job_group_manager::jobGroupManager().getJobGroupInfoNoWait("job/1");
    // Job 1 ends with {x, z}; the queue counts three entries (1, 2, then 1 again).
    jobs_test::run(n.addJobStatusFetch(1, {"data:z"}, "data:x", JobGroupType::move, "data:s"));
    EXPECT_EQ(n.pathsOf(1), (QStringList{"data:x", "data:z"}));
    EXPECT_NE(job_group_manager::jobGroupManager().getJobGroupInfoNoWait("job/1"), before);
    EXPECT_EQ(n.queuedCount(), 3);

    // Removing a path no job owns, at once or delayed, must pass without error; no state is
    // asserted.
    n._removePath("none");
    n.removePathAfterDelay("none");
}

TEST_F(JobStatusTest, StatisticsRowsFollowJobs)
{
    CoreStatsNotifier& stats = job_stats_by_job_id_provider::coreStatsProvider();
    jobs_test::run(stats.coreStat(41));  // never added: no request, no row
    EXPECT_TRUE(stats.state().isEmpty());
    stats.addJob(41);
    stats.addJob(42);
    jobs_test::run(stats.coreStat(42));
    jobs_test::run(stats.coreStat(41));
    ASSERT_EQ(stats.state().size(), 2);
    // Job 42 was fetched before 41 and is the first row.
    EXPECT_EQ(stats.state()[0].jobId, 42);
    EXPECT_TRUE(stats.hasJobsRunning());
    // The toggled flag survives the next refresh and reads false afterwards.
    stats.toggleExpand(42);
    jobs_test::run(stats.coreStat(42));
    EXPECT_FALSE(stats.state()[0].expanded);
    // After removal, fetching 42 adds no row, the same as for an id that was never added.
    jobs_test::run(stats.removeJob(42));
    ASSERT_EQ(stats.state().size(), 1);
    EXPECT_EQ(stats.state()[0].jobId, 41);
    jobs_test::run(stats.coreStat(42));
    EXPECT_EQ(stats.state().size(), 1);
}
