/*
 * Tests the notifier that lists finished transfer groups. It loads stored groups and their files
 * from the database at start and merges them with live groups of this run. It also saves a group
 * with its files as one unit, counts file extensions, and removes groups. The tests use the
 * JobsTest fixture's database with its count, raw and logContains helpers. loadedNotifier waits
 * for the first load before any state is read. storedRow and storedFile build database rows, while
 * liveGroup and file build in-memory groups that carry this run's session id.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "controller/job_group_manager.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_transfer_provider.h"
#include "db/db_job_group_info.h"
#include "jobs_fixture.h"

namespace {

// A fixed start keeps the times exact. Minute offsets from it decide the order of the groups.
const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0));

DbJobGroupInfo storedRow(const QString& name, const QString& session, bool visible, int minutes)
{
    DbJobGroupInfo row;
    row.sessionId = session;
    row.jobGroupIdString = name;
    row.srcRemote = QStringLiteral("data:src");
    row.srcPath = QStringLiteral("sp");
    row.dstRemote = QStringLiteral("data:dst");
    row.dstPath = QStringLiteral("dp");
    row.setJobGroupTypeEnum(JobGroupType::move);
    // For example, minutes = 5 gives 10:05, newer than a row with minutes = 1.
    row.setStartTimeAsDateTime(kStart.addSecs(minutes * 60));
    row.bytes = 300;
    row.totalBytes = 400;
    row.transfers = 2;
    row.totalTransfers = 3;
    row.transferTime = 4.5;
    row.errors = 1;
    row.visible = visible;
    return row;
}

DbTransferredItem storedFile(const QString& name, const QString& error = {})
{
    DbTransferredItem f;
    f.name = name;
    f.size = 10;
    f.bytes = 10;
    f.checked = false;
    f.error = error;
    f.started_at = kStart.toString(Qt::ISODateWithMs);
    f.completed_at = QStringLiteral("not a time");
    // The unparsable completion time checks that loading leaves it absent. The group field is read
    // back as the item's group.
    f.original_group_field = QStringLiteral("job/x");
    return f;
}

std::shared_ptr<JobGroupInfo> liveGroup(const QString& name)
{
    auto g = std::make_shared<JobGroupInfo>(name, QStringLiteral("data:a"), QString(),
                                            QStringLiteral("data:b"), QString(),
                                            JobGroupType::copy, kStart, true);
    // This run's session id, unlike the "OLD" of stored rows.
    g->sessionId = Global::sessionId();
    return g;
}

TransferredItem file(const QString& name, std::optional<QString> error = std::nullopt)
{
    TransferredItem t;
    t.name = name;
    t.size = 5;
    t.bytes = 5;
    t.error = error;
    t.checked = false;
    // rclone-style nanosecond fractions, which the save keeps to the millisecond.
    t.started_at = QStringLiteral("2026-03-01T10:00:00.123456789+01:00");
    t.completed_at = QStringLiteral("2026-03-01T10:00:02.5+01:00");
    t.group = QStringLiteral("job/1");
    return t;
}

}  // namespace

class CoreTransferredTest : public JobsTest {
protected:
    CoreTransferredNotifier& loadedNotifier()
    {
        CoreTransferredNotifier& n = core_transferred_provider::coreTransferredProvider();
        // If loading already finished there is nothing to wait for; otherwise wait up to 10 s for
        // completedJobsLoaded.
        if (!n.loaded) {
            QSignalSpy spy(&n, &CoreTransferredNotifier::completedJobsLoaded);
            EXPECT_TRUE(spy.wait(10000));
        }
        return n;
    }

    void store(const DbJobGroupInfo& row, const QList<DbTransferredItem>& files)
    {
        // Stores the row and its files in one call and blocks until it is done.
        jobs_test::run(DbJobGroupInfo::saveWithTransferredItems(row, files));
    }
};

TEST_F(CoreTransferredTest, LoadsVisibleStoredGroupsWithTheirFiles)
{
    store(storedRow(QStringLiteral("job/12"), QStringLiteral("OLD"), true, 1),
          {storedFile("a.txt"), storedFile("b.txt", "bad"), storedFile("a.txt")});
    store(storedRow(QStringLiteral("job/13"), QStringLiteral("OLD"), false, 2), {});
    // "transfer-7" has no job id: it goes into the group table but not the list, and the load logs
    // it.
    store(storedRow(QStringLiteral("transfer-7"), QStringLiteral("OLD"), true, 3), {});
    store(storedRow(QStringLiteral("job/14"), QStringLiteral("OLD"), true, 5), {});

    CoreTransferredNotifier& n = loadedNotifier();
    // Of the four rows only job/12 and job/14 are listed: job/13 is hidden and transfer-7 has no
    // job id.
    ASSERT_EQ(n.state().size(), 2);
    // Ordered by start time, newest first: the 5-minute row comes before the 1-minute row.
    EXPECT_EQ(n.state()[0]->jobGroupIdString, "job/14");  // newest first
    const JobGroupInfo& g = *n.state()[1];
    EXPECT_EQ(g.jobGroupIdString, "job/12");
    // Stored groups load as finished and collapsed, with no recent items.
    EXPECT_TRUE(g.finished);
    EXPECT_FALSE(g.expanded);
    EXPECT_TRUE(g.visible);
    EXPECT_EQ(g.jobGroupType, JobGroupType::move);
    EXPECT_EQ(g.srcPath, "sp");
    EXPECT_EQ(g.sessionId, "OLD");
    EXPECT_EQ(g.bytes, 300);
    EXPECT_EQ(g.totalBytes, 400);
    EXPECT_EQ(g.transfers, 2);
    EXPECT_EQ(g.totalTransfers, 3);
    EXPECT_DOUBLE_EQ(g.transferTime, 4.5);
    EXPECT_EQ(g.errors, 1);
    EXPECT_EQ(g.startTime, kStart.addSecs(60));
    ASSERT_EQ(g.transferredItems.size(), 2);  // a second a.txt replaced the first
    ASSERT_TRUE(g.transferredItems.find("b.txt"));
    const TransferredItem& b = *g.transferredItems.find("b.txt");
    EXPECT_EQ(b.error, "bad");
    EXPECT_EQ(b.group, "job/x");
    EXPECT_EQ(b.checked, false);
    EXPECT_TRUE(b.started_at);
    EXPECT_FALSE(b.completed_at);  // unparsable: absent
    EXPECT_TRUE(g.recentItems.isEmpty());
    // The error count is looked up by the number from "job/<n>". An unknown id gives 0.
    EXPECT_EQ(n.countErrorsForJob(12), 1);
    EXPECT_EQ(n.countErrorsForJob(99), 0);

    // The odd name is only in the table.
    EXPECT_TRUE(job_group_manager::jobGroupManager().getJobGroupInfoNoWait("transfer-7"));
    EXPECT_FALSE(job_group_manager::jobGroupManager().getJobGroupInfoNoWait("job/13"));
    EXPECT_TRUE(logContains("Could not parse jobId from jobGroupIdString: transfer-7 for DB id "));

    // The rows follow the list.
    EXPECT_EQ(job_transfer_provider::jobTransferProvider().state().size(), 2);
    n.toggleExpand(12);
    EXPECT_TRUE(g.expanded);
    EXPECT_EQ(job_transfer_provider::jobTransferProvider().state().size(), 4);
}

TEST_F(CoreTransferredTest, StoredGroupDoesNotReplaceALiveGroupOfThisRun)
{
    // A stored row with the same name as a live group of this session.
    store(storedRow(QStringLiteral("job/1"), QStringLiteral("OLD"), true, 1), {storedFile("old")});
    auto live = liveGroup(QStringLiteral("job/1"));
    jobs_test::run(job_group_manager::jobGroupManager().addJobGroupInfo(live));

    CoreTransferredNotifier& n = loadedNotifier();
    // The live group stays in the table, and the stored one is not listed.
    EXPECT_EQ(job_group_manager::jobGroupManager().getJobGroupInfoNoWait("job/1"), live);
    EXPECT_TRUE(n.state().isEmpty());
}

TEST_F(CoreTransferredTest, ListedGroupTakesTheExpandedFlagOfItsEntry)
{
    store(storedRow(QStringLiteral("job/3"), QStringLiteral("OLD"), true, 1), {});
    CoreTransferredNotifier& n = loadedNotifier();
    // Expands the stored entry. listGroup then replaces it with the fresh group, which takes over
    // the expanded flag.
    n.toggleExpand(3);  // stored groups start collapsed
    auto fresh = liveGroup(QStringLiteral("job/3"));
    fresh->expanded = false;
    jobs_test::run(n.listGroup(fresh));
    ASSERT_EQ(n.state().size(), 1);
    EXPECT_EQ(n.state()[0], fresh);
    EXPECT_TRUE(fresh->expanded);

    // A group that is not yet listed goes to the front.
    jobs_test::run(n.listGroup(liveGroup(QStringLiteral("job/4"))));
    EXPECT_EQ(n.state()[0]->jobGroupIdString, "job/4");  // new: at the front
    n.clear();
    EXPECT_TRUE(n.state().isEmpty());
}

TEST_F(CoreTransferredTest, SaveStoresAllFilesAndUpdatesOnASecondSave)
{
    CoreTransferredNotifier& n = loadedNotifier();
    auto g = liveGroup(QStringLiteral("job/21"));
    g->transferredItems.put(file("one"));
    g->transferredItems.put(file("two", QStringLiteral("failed")));
    // Only transferredItems are stored. The item added through addTransferredItem is not among the
    // two stored rows.
    g->addTransferredItem(file("only-in-transfer"));
    g->errors = 1;
    g->bytes = 10;
    jobs_test::run(n._saveTransferredJobToDb(g));

    EXPECT_EQ(count("JobGroupInfo"), 1);
    EXPECT_EQ(count("TransferredItem"), 2);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT errors FROM JobGroupInfo")), 1);
    EXPECT_EQ(std::get<QString>(raw().queryValue("SELECT sessionId FROM JobGroupInfo")),
              Global::sessionId());
    // The group type is stored as its text name.
    EXPECT_EQ(std::get<QString>(raw().queryValue("SELECT jobGroupType FROM JobGroupInfo")), "Copy");
    // rclone's nanosecond times are kept (to the millisecond).
    const QString started = std::get<QString>(
        raw().queryValue("SELECT started_at FROM TransferredItem WHERE name = 'one'"));
    EXPECT_EQ(QDateTime::fromString(started, Qt::ISODateWithMs).toMSecsSinceEpoch(),
              QDateTime::fromString("2026-03-01T10:00:00.123+01:00", Qt::ISODateWithMs).toMSecsSinceEpoch());
    const qint64 id = std::get<qint64>(raw().queryValue("SELECT id FROM JobGroupInfo"));

    g->transferredItems.put(file("three"));
    g->bytes = 20;
    // A second save updates the same row id and adds only the new file, making three item rows.
    jobs_test::run(n._saveTransferredJobToDb(g));
    EXPECT_EQ(count("JobGroupInfo"), 1);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT id FROM JobGroupInfo")), id);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT bytes FROM JobGroupInfo")), 20);
    EXPECT_EQ(count("TransferredItem"), 3);
}

TEST_F(CoreTransferredTest, FailedSaveKeepsTheEarlierStoredState)
{
    CoreTransferredNotifier& n = loadedNotifier();
    auto g = liveGroup(QStringLiteral("job/22"));
    g->transferredItems.put(file("good"));
    g->bytes = 1;
    jobs_test::run(n._saveTransferredJobToDb(g));
    // The trigger aborts the insert of an item named 'bad', so the next save fails partway
    // through.
    raw().exec("CREATE TRIGGER fail_bad BEFORE INSERT ON TransferredItem WHEN NEW.name = 'bad' "
               "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");

    g->transferredItems.put(file("more"));
    g->transferredItems.put(file("bad"));
    g->bytes = 2;
    QSignalSpy saved(&n, &CoreTransferredNotifier::groupSaved);
    jobs_test::run(n._saveTransferredJobToDb(g));
    // Exactly one groupSaved signal, whose second argument false reports the failure.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_FALSE(saved[0][1].toBool());
    EXPECT_TRUE(logContains("Error saving transferred job job/22 to DB: "));
    // Neither the new files nor bytes = 2 remain: every change of the failed save is undone.
    EXPECT_EQ(count("TransferredItem"), 1);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT bytes FROM JobGroupInfo")), 1);
}

TEST_F(CoreTransferredTest, ExtensionCountsUseTheFileNameOnly)
{
    auto g = liveGroup(QStringLiteral("job/1"));
    // Counts ignore case and come in first-seen order. Only the part after the last '/' is
    // examined, so dir.old/readme has no extension while x.y/z.Tar counts as tar.
    for (const char* n : {"A.JPG", "b.jpg", "notes", "archive.", "dir.old/readme", "x.y/z.Tar", ""})
        g->transferredItems.put(file(QString::fromLatin1(n)));
    const auto counts = CoreTransferredNotifier::fileExtensionCounts(*g);
    const QList<QPair<QString, qint64>> expected{{"jpg", 2}, {"(no ext)", 3}, {"tar", 1}};
    EXPECT_EQ(counts, expected);
}

TEST_F(CoreTransferredTest, RemovingAGroupDropsItEverywhere)
{
    store(storedRow(QStringLiteral("job/5"), QStringLiteral("OLD"), true, 1), {storedFile("f")});
    CoreTransferredNotifier& n = loadedNotifier();
    ASSERT_EQ(n.state().size(), 1);
    // Removal by job id clears the list entry and the table entry at once. The database rows
    // disappear later, hence the wait of up to 5 s.
    jobs_test::run(n.removeTransferredItem(5));
    EXPECT_TRUE(n.state().isEmpty());
    EXPECT_FALSE(job_group_manager::jobGroupManager().getJobGroupInfoNoWait("job/5"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("JobGroupInfo") == 0; }, 5000));
    // The group's files are deleted together with it.
    EXPECT_EQ(count("TransferredItem"), 0);

    // An unknown id changes nothing and only writes a log line.
    jobs_test::run(n.removeTransferredItem(77));
    EXPECT_TRUE(logContains("JobGroupInfo not found for jobId: 77"));
}
