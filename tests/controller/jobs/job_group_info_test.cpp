/*
 * Unit tests of JobGroupInfo: stats merging, transfer time rules, file tracking, the time display,
 * failure marking and job id parsing. They are followed by tests of the JobGroupManager table,
 * which maps group names to shared group objects. makeGroup builds a group named "job/7" that
 * starts at kStart. stats builds a StatsItem with only the byte and time fields set, so every
 * other field stays an empty optional.
 */
#include <gtest/gtest.h>

#include "controller/job_group_manager.h"
#include "jobs_fixture.h"
#include "model/global.h"
#include "model/job_group_info.h"

namespace {

// A fixed start, so times derived from it in the tests are exact.
const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0));

JobGroupInfo makeGroup(JobGroupType kind = JobGroupType::copy)
{
    return JobGroupInfo(QStringLiteral("job/7"), QStringLiteral("data:src"), QString(),
                        QStringLiteral("data:dst"), QString(), kind, kStart, true);
}

StatsItem stats(std::optional<qint64> bytes, std::optional<qint64> totalBytes,
                std::optional<double> transferTime = std::nullopt,
                std::optional<double> elapsedTime = std::nullopt)
{
    StatsItem s;
    s.bytes = bytes;
    s.totalBytes = totalBytes;
    s.transferTime = transferTime;
    s.elapsedTime = elapsedTime;
    return s;
}

TransferringItem inTransfer(const QString& name, qint64 bytes, qint64 size)
{
    TransferringItem t;
    t.name = name;
    t.bytes = bytes;
    t.size = size;
    t.group = QStringLiteral("job/7");
    return t;
}

}  // namespace

TEST(JobGroupInfoTest, NewGroupStartsWithKindDependentFileCount)
{
    // A copy group starts with one expected file; every other kind starts with zero.
    EXPECT_EQ(makeGroup(JobGroupType::copy).totalTransfers, 1);
    for (JobGroupType kind : {JobGroupType::move, JobGroupType::sync, JobGroupType::delete_,
                              JobGroupType::upload, JobGroupType::none}) {
        const JobGroupInfo g = makeGroup(kind);
        EXPECT_EQ(g.totalTransfers, 0);
        EXPECT_TRUE(g.expanded);
        EXPECT_FALSE(g.errorShown);
        EXPECT_FALSE(g.finished);
        EXPECT_FALSE(g.syncJobDbId);
    }
}

TEST(JobGroupInfoTest, UpdateStatsTransferTimeRules)
{
    struct Case {
        const char* what;
        StatsItem stats;
        double before;
        double expected;
    };
    // 2500 ms after the start, so the "time from start" rule yields 2.5.
    const QDateTime now = kStart.addMSecs(2500);
    // A nonzero transferTime wins. Otherwise, when bytes equal a nonzero total, the time since
    // start is used unless an earlier value is kept. Otherwise elapsedTime applies if present.
    // Failing all of these, the old value stays.
    const Case cases[] = {
        {"transferTime given", stats(10, 500, 4.5, 9.0), 0, 4.5},
        {"complete, time from start", stats(500, 500, 0.0, 9.0), 0, 2.5},
        {"complete, earlier time kept", stats(500, 500, 0.0, 9.0), 1.25, 1.25},
        {"incomplete, elapsed time", stats(100, 500, std::nullopt, 7.25), 0, 7.25},
        {"incomplete, no elapsed time", stats(100, 500), 3.0, 3.0},
        {"zero total is not complete", stats(0, 0, std::nullopt, 1.5), 0, 1.5},
        {"empty answer keeps it", StatsItem{}, 6.0, 6.0},
    };
    for (const Case& c : cases) {
        JobGroupInfo g = makeGroup();
        g.transferTime = c.before;
        g.updateStats(c.stats, now);
        EXPECT_DOUBLE_EQ(g.transferTime, c.expected) << c.what;
    }
}

TEST(JobGroupInfoTest, UpdateStatsCounters)
{
    JobGroupInfo g = makeGroup();
    g.totalBytes = 900;
    g.errors = 2;
    StatsItem s;
    s.bytes = 40;
    s.speed = 12.5;
    s.transfers = 3;
    s.totalTransfers = 9;
    // Without a time argument, updateStats uses its default.
    g.updateStats(s);
    EXPECT_EQ(g.bytes, 40);
    EXPECT_DOUBLE_EQ(g.speed, 12.5);
    EXPECT_EQ(g.transfers, 3);
    EXPECT_EQ(g.totalTransfers, 9);
    // An absent totalBytes keeps 900, and errors are not taken from these stats.
    EXPECT_EQ(g.totalBytes, 900);  // absent: kept
    EXPECT_EQ(g.errors, 2);

    // The empty answer of a failed request zeroes the live counters only.
    g.updateStats(StatsItem{});
    EXPECT_EQ(g.bytes, 0);
    EXPECT_EQ(g.speed, 0);
    EXPECT_EQ(g.transfers, 0);
    EXPECT_EQ(g.totalTransfers, 9);
    EXPECT_EQ(g.totalBytes, 900);
}

TEST(JobGroupInfoTest, DeleteGroupCountsFilesAndFolders)
{
    JobGroupInfo g = makeGroup(JobGroupType::delete_);
    StatsItem s;
    s.deletes = 12;
    s.deletedDirs = 3;
    s.transfers = 99;
    s.totalBytes = 5000;
    // For a delete group, transfers come from deletes (12) and totalBytes from deletedDirs (3).
    // The given transfers and totalBytes are ignored.
    g.updateStats(s);
    EXPECT_EQ(g.transfers, 12);
    EXPECT_EQ(g.totalBytes, 3);
    g.updateStats(StatsItem{});
    EXPECT_EQ(g.transfers, 0);
    EXPECT_EQ(g.totalBytes, 0);
}

TEST(JobGroupInfoTest, FileInTransferKeepsFirstSeenAndLatestValues)
{
    JobGroupInfo g = makeGroup();
    const QDateTime t1 = kStart.addSecs(1), t2 = kStart.addSecs(2), t3 = kStart.addSecs(3);
    StatsItem s;
    s.transferring = QList<TransferringItem>{inTransfer("a.txt", 10, 100)};
    // a.txt is first seen at t1 and updated at t2 and t3; b.txt is first seen at t2.
    g.updateStats(s, t1);
    s.transferring = QList<TransferringItem>{inTransfer("b.txt", 5, 50), inTransfer("a.txt", 60, 100)};
    g.updateStats(s, t2);
    s.transferring = QList<TransferringItem>{inTransfer("a.txt", 90, 100)};
    g.updateStats(s, t3);

    ASSERT_EQ(g.recentItems.size(), 2);
    // Ordered by first sighting, newest first, so b.txt leads.
    EXPECT_EQ(g.recentItems[0].name, "b.txt");  // newest first
    const TransferredItem& a = g.recentItems[1];
    EXPECT_EQ(a.name, "a.txt");
    EXPECT_EQ(a.bytes, 90);
    EXPECT_EQ(a.started_at, t1.toString(Qt::ISODateWithMs));
    EXPECT_EQ(a.completed_at, t3.toString(Qt::ISODateWithMs));
    EXPECT_EQ(a.checked, false);
    EXPECT_EQ(a.error, QString());
    // 90 bytes over t3 − t1 = 2 s gives 45.
    EXPECT_DOUBLE_EQ(a.getSpeed(), 45.0);  // 90 bytes over 2 s

    // Once finished, further transfer reports of it are ignored.
    TransferredItem done;
    done.name = QStringLiteral("a.txt");
    done.bytes = 100;
    // Once a name is in transferredItems, further transfer reports for it no longer change the
    // recent entry.
    g.transferredItems.put(done);
    s.transferring = QList<TransferringItem>{inTransfer("a.txt", 100, 100)};
    g.updateStats(s, t3.addSecs(1));
    EXPECT_EQ(g.recentItems[1].bytes, 90);

    TransferredItem nameless;
    // Items without a name are not added, whether the name is default or set to a null string.
    g.addTransferredItem(nameless);
    nameless.name = QString();
    g.addTransferredItem(nameless);
    EXPECT_EQ(g.recentItems.size(), 2);
}

TEST(JobGroupInfoTest, TransferredItemsKeepFirstOrderAndReplaceInPlace)
{
    JobGroupInfo g = makeGroup();
    for (const char* n : {"x", "y", "z"}) {
        TransferredItem t;
        t.name = QString::fromLatin1(n);
        t.bytes = 1;
        g.transferredItems.put(t);
    }
    TransferredItem again;
    again.name = QStringLiteral("y");
    again.bytes = 7;
    // Putting an existing name replaces the item in its original position.
    g.transferredItems.put(again);
    const QList<TransferredItem> values = g.transferredItems.values();
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[1].name, "y");
    EXPECT_EQ(values[1].bytes, 7);
    EXPECT_EQ(values[2].name, "z");
}

TEST(JobGroupInfoTest, TransferTimeDisplayAndDurations)
{
    // The display truncates fractions and shows negatives as zero, and the hours field widens
    // beyond two digits. For example, 3725.9 is 1 h, 2 min and 5 s.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"},        {-4, "00:00:00"},     {59.99, "00:00:59"},
        {3600, "01:00:00"},     {3725.9, "01:02:05"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        JobGroupInfo g = makeGroup();
        g.transferTime = seconds;
        EXPECT_EQ(g.transferTimeDisplay(), QString::fromLatin1(text)) << seconds;
    }
}

TEST(JobGroupInfoTest, FailureCountsAsAnError)
{
    JobGroupInfo g = makeGroup();
    // markFailed sets errors to 1 only when they are zero; the later call keeps 4.
    g.markFailed(QStringLiteral("directory not found"));
    EXPECT_EQ(g.errors, 1);
    EXPECT_EQ(g.failure, "directory not found");
    g.errors = 4;
    g.markFailed(QStringLiteral("again"));
    EXPECT_EQ(g.errors, 4);
}

TEST(JobGroupInfoTest, JobIdFromGroupName)
{
    // Only "job/" followed by an integer with an optional minus sign and nothing else gives an id.
    // '+', spaces, an extra slash and a capital J are refused.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"job/12", 12}, {"job/-3", -3}, {"job/0", 0},         {"transfer-7", std::nullopt},
        {"job/", std::nullopt}, {"job/1/2", std::nullopt}, {"job/x", std::nullopt},
        {"job/ 4", std::nullopt}, {"job/+4", std::nullopt}, {"Job/4", std::nullopt},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(JobGroupInfo::jobIdOf(QString::fromLatin1(name)), id) << name;
}

class JobGroupManagerTest : public JobsTest {};

TEST_F(JobGroupManagerTest, TableOperations)
{
    JobGroupManager& table = job_group_manager::jobGroupManager();
    // Arguments in order: destination remote, visibility, name, type, source remote and start
    // time. The source path stays empty, and the session id is this run's.
    auto first = jobs_test::run(table.addOrUpdateJobGroupInfo(
        QStringLiteral("data:dst"), false, QStringLiteral("job/1"), JobGroupType::move,
        QStringLiteral("data:src"), kStart));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->dstRemote, "data:dst");
    EXPECT_EQ(first->srcRemote, "data:src");
    EXPECT_EQ(first->srcPath, QString());
    EXPECT_FALSE(first->visible);
    EXPECT_EQ(first->sessionId, Global::sessionId());
    EXPECT_EQ(jobs_test::run(table.getJobGroupInfo(QStringLiteral("job/1"))), first);

    // Registering again replaces the group with a fresh one.
    auto second = jobs_test::run(table.addOrUpdateJobGroupInfo(
        QStringLiteral("data:d2"), true, QStringLiteral("job/1"), JobGroupType::copy,
        QStringLiteral("data:s2"), kStart));
    // Registering the same name again creates a new object instead of updating the old one.
    EXPECT_NE(second, first);
    EXPECT_EQ(table.getJobGroupInfoNoWait(QStringLiteral("job/1")), second);

    auto loaded = std::make_shared<JobGroupInfo>(QStringLiteral("job/1"), "a", "b", "c", "d",
                                                 JobGroupType::sync, kStart, true);
    // addJobGroupInfo stores the given object under its name, replacing the one before.
    jobs_test::run(table.addJobGroupInfo(loaded));
    EXPECT_EQ(table.getJobGroupInfoNoWait(QStringLiteral("job/1")), loaded);

    // Removing an absent name leaves the single entry in place.
    jobs_test::run(table.removeJobGroupInfo(QStringLiteral("job/9")));  // absent: nothing
    EXPECT_EQ(table.jobGroupInfos.size(), 1);
    jobs_test::run(table.removeJobGroupInfo(QStringLiteral("job/1")));
    EXPECT_FALSE(jobs_test::run(table.getJobGroupInfo(QStringLiteral("job/1"))));
}
