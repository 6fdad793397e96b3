/*
 * Tests cron-style scheduling: parsing one field, the input filter of the range editor, expanding
 * a schedule to a cron line, listing the next run times over whole months, gaps from daylight
 * saving, matching a single time, and TaskScheduler run against jobs in a test database. The
 * scheduler tests inject a clock, a claim folder and a runner, so a minute boundary arrives within
 * a second and no real job runs. Two schedulers share one claim folder to show a single run per
 * minute. SchedulerTest publishes a main page object and selects a connection named "conn" before
 * each test, and withdraws the page afterwards.
 */
#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <ctime>

#include "controller/connection_controller.h"
#include "controller/task_scheduler.h"
#include "db/db_fixture.h"
#include "db/job.h"
#include "model/job_config.h"
#include "util/custom_range_formatter.h"
#include "util/main_page_ref.h"
#include "util/schedule_util.h"

namespace {

// Short conversion so QString values print in gtest messages.
std::string s(const QString& text)
{
    return text.toStdString();
}

TEST(ScheduleFields, ParseField)
{
    // An empty field means every value in range; lists and ranges are merged, sorted and
    // deduplicated, and a step counts from the start of the range.
    EXPECT_EQ(schedule_util::parseField("", 0, 6), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(schedule_util::parseField("5,1-3,3", 0, 59), (QList<int>{1, 2, 3, 5}));
    EXPECT_EQ(schedule_util::parseField("0-30/10", 0, 59), (QList<int>{0, 10, 20, 30}));
    EXPECT_EQ(schedule_util::parseField("*/20", 0, 59), (QList<int>{0, 20, 40}));
    // Out of range, reversed, zero step and junk are invalid, never "every value".
    for (const QString bad : {"60", "30-10", "0-59/0", "a", "1,,2", "-3"})
        EXPECT_TRUE(schedule_util::parseField(bad, 0, 59).isEmpty()) << s(bad);
}

TEST(ScheduleFields, InputRule)
{
    const CustomRangeFormatter minutes(0, 59);
    // Input that is partly typed, such as "1,", "1,3-" or "0-59/", is accepted so editing can go
    // on; "70-5" is accepted though reversed, while a number over 59 or a zero step is refused.
    const QList<std::pair<QString, bool>> table{
        {"", true},  {"1", true},    {"1,", true},   {"1,3", true},     {"1,3-", true},
        {"1,3-5", true}, {"61", false}, {"5-70", false}, {"70-5", true}, {"0-59/0", false},
        {"0-59/", true}, {"a", false}, {"1 2", false}, {"0-30/10", true}, {"1-2-3", false},
    };
    for (const auto& [text, accepted] : table) {
        EXPECT_EQ(minutes.accepts(text), accepted) << s(text);
        // A refused edit keeps the old text.
        EXPECT_EQ(s(minutes.formatEditUpdate("old", text)), accepted ? s(text) : "old");
    }
}

TEST(ScheduleFields, ExpandRangeAndCronLine)
{
    // A single stepped range is written out as a list; a list containing one is left as typed, a
    // reversed range gives empty, and a zero step is kept unchanged.
    EXPECT_EQ(s(task_scheduler::expandRange("0-30/10")), "0,10,20,30");
    EXPECT_EQ(s(task_scheduler::expandRange("1,0-30/10")), "1,0-30/10");
    EXPECT_EQ(s(task_scheduler::expandRange("30-10/5")), "");
    EXPECT_EQ(s(task_scheduler::expandRange("0-30/0")), "0-30/0");

    JobConfig config;
    config.enableScheduling = true;
    Job job;
    job.configJson = config.toJson();
    // Scheduling enabled with every field empty means every minute.
    const auto schedule = TaskScheduler::loadSchedule(job);
    ASSERT_TRUE(schedule.has_value());
    EXPECT_EQ(s(TaskScheduler::cronLine(*schedule)), "* * * * *");
    config.minutes = "0-30/10";
    config.daysOfWeek = "1";
    job.configJson = config.toJson();
    EXPECT_EQ(s(TaskScheduler::cronLine(*TaskScheduler::loadSchedule(job))), "0,10,20,30 * * * 1");

    Job empty;
    // No config, or a JSON array instead of an object, gives no schedule.
    EXPECT_FALSE(TaskScheduler::loadSchedule(empty).has_value());
    empty.configJson = QString("[1]");
    EXPECT_FALSE(TaskScheduler::loadSchedule(empty).has_value());
}

TEST(NextRunTimes, MondaysAtNine)
{
    const QDateTime now(QDate(2025, 1, 15), QTime(10, 30));  // a Wednesday
    // The arguments are minutes, hours, weekdays, month days and months, then the number of months
    // walked from the current one, then a cap on the count where 0 means none.
    const auto times = schedule_util::getNextRunTimes("0", "9", "1", "", "", 3, 0, now);
    // Mondays of January (20, 27), February (3..24) and March (3..31).
    ASSERT_EQ(times.size(), 2 + 4 + 5);
    for (const QDateTime& t : times) {
        EXPECT_EQ(t.date().dayOfWeek(), 1);
        EXPECT_EQ(t.time(), QTime(9, 0));
    }
    EXPECT_EQ(times.first().date(), QDate(2025, 1, 20));
    EXPECT_EQ(times.last().date(), QDate(2025, 3, 31));
}

TEST(NextRunTimes, LimitsStartAndInvalid)
{
    const QDateTime now(QDate(2025, 1, 15), QTime(10, 30, 20));
    const auto next = schedule_util::getNextRunTimes("", "", "", "", "", 1, 1, now);
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0], QDateTime(QDate(2025, 1, 15), QTime(10, 31))) << "a minute already begun is past";
    // An invalid field gives no times at all; it is not treated as a wildcard.
    EXPECT_TRUE(schedule_util::getNextRunTimes("70", "", "", "", "", 3, 0, now).isEmpty());
    EXPECT_TRUE(schedule_util::getNextRunTimes("", "", "", "", "20-10", 3, 0, now).isEmpty());
    // February 30th never comes: a full walk, no runs.
    EXPECT_TRUE(schedule_util::getNextRunTimes("0", "0", "", "30", "2", 3, 0, now).isEmpty());
    // Every minute for the rest of January and all of February and March.
    const auto all = schedule_util::getNextRunTimes("", "", "", "", "", 3, 0, now);
    // With no cap the walk ends on the last minute of the third month.
    EXPECT_EQ(all.last(), QDateTime(QDate(2025, 3, 31), QTime(23, 59)));
}

// The time zone of the process for one test.
class ScopedTimeZone {
public:
    // Remembers whether TZ was set and to what, so the destructor can restore exactly that state;
    // tzset makes the C library read TZ again.
    explicit ScopedTimeZone(const QByteArray& zone) : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        // An unset TZ is unset again rather than set to empty, since the two are not the same to
        // the C library.
        if (_had)
            qputenv("TZ", _old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool _had;
    QByteArray _old;
};

TEST(NextRunTimes, MinutesTheClockSkipsNeverRun)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    // Summer time begins on 2025-03-30: 02:00 becomes 03:00.
    const QDateTime now(QDate(2025, 3, 29), QTime(12, 0));
    // Two months from March 29 with a cap of 3: the 31st, then April 1 and 2.
    const auto times = schedule_util::getNextRunTimes("30", "2", "", "", "", 2, 3, now);
    ASSERT_EQ(times.size(), 3);
    EXPECT_EQ(times[0].date(), QDate(2025, 3, 31)) << "no 02:30 on the 30th";
    for (const QDateTime& t : times)
        EXPECT_EQ(t.time(), QTime(2, 30));
    // Every minute of that day: 23 hours.
    const auto day = schedule_util::getNextRunTimes("", "", "", "30", "3", 1, 0, now);
    EXPECT_EQ(day.size(), 23 * 60);
    // First to last spans 1379 minutes of real time, so no minute is doubled or lost around the
    // jump.
    EXPECT_EQ(day.first().msecsTo(day.last()), (23 * 60 - 1) * 60000LL) << "one minute apart throughout";
}

TEST(CronScheduleMatch, DayNeedsMonthDayAndWeekday)
{
    // Both the weekday and the month day must match, unlike standard cron, where either one is
    // enough when both are set.
    const auto schedule = CronSchedule::parse("0", "9", "1", "13", "");
    ASSERT_TRUE(schedule.has_value());
    EXPECT_TRUE(schedule->matches(QDateTime(QDate(2025, 1, 13), QTime(9, 0))));  // Monday the 13th
    EXPECT_FALSE(schedule->matches(QDateTime(QDate(2025, 2, 13), QTime(9, 0)))) << "a Thursday";
    EXPECT_FALSE(schedule->matches(QDateTime(QDate(2025, 1, 20), QTime(9, 0)))) << "a Monday, not the 13th";
}

// Jobs in a real database, the scheduler's clock injected.
class SchedulerTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // The scheduler runs no job without a main page, as NoRunBeforeTheMainPageExists shows.
        main_page::publishGlobalRef(&_mainPage);
        // The tests expect only jobs whose connection is named "conn" to be picked up.
        ConnectionController::instance().setSelectedConnection(
            ConnectionInfo({.displayName = QStringLiteral("conn"), .remoteAddress = QStringLiteral("http://127.0.0.1:9")}));
    }
    void TearDown() override
    {
        main_page::publishGlobalRef(nullptr);
        DbTest::TearDown();
    }

    // Stores a sync job with only the scheduling fields set; waitFor blocks until the insert
    // coroutine ends and returns the new id.
    static qint64 insertJob(const QString& title, const QString& connection, bool scheduled,
                            const QString& minutes = {}, bool child = false)
    {
        JobConfig config;
        config.enableScheduling = scheduled;
        config.minutes = minutes;
        Job job;
        job.title = title;
        job.type = Job::kTypeSync;
        job.configJson = config.toJson();
        job.connectionName = connection;
        // isChildJob is stored as the text "true" or "false".
        job.isChildJob = child ? QStringLiteral("true") : QStringLiteral("false");
        return QCoro::waitFor(Job::insert(job));
    }

    QObject _mainPage;
};

TEST_F(SchedulerTest, RegistersScheduledParentsOfTheSelectedConnection)
{
    insertJob("every minute", "conn", true);
    insertJob("off", "conn", false);
    insertJob("other connection", "elsewhere", true);
    insertJob("child", "conn", true, {}, true);
    // A minute field of 75 is invalid, so this job is read but not registered.
    insertJob("bad field", "conn", true, "75");

    TaskScheduler scheduler;
    QSignalSpy registered(&scheduler, &TaskScheduler::tasksRegistered);
    // Two reschedules in a row: each job is registered once.
    scheduler.rescheduleTasks();
    scheduler.rescheduleTasks();
    // The jobs are read asynchronously; the short wait after the signal lets a second registration
    // land, so a duplicate would show.
    ASSERT_TRUE(registered.wait(5000));
    QTest::qWait(50);
    ASSERT_EQ(scheduler.tasks().size(), 1);
    EXPECT_EQ(s(scheduler.tasks()[0].job.title.valueOr({})), "every minute");
    EXPECT_EQ(s(scheduler.tasks()[0].cronLine), "* * * * *");
    ASSERT_TRUE(scheduler.jobs.has_value());
    // jobs holds every parent job of conn, scheduled or not, including the one with the bad field.
    EXPECT_EQ(scheduler.jobs->size(), 3);  // parents of "conn" only
}

TEST_F(SchedulerTest, FiresOncePerMinuteAcrossSchedulers)
{
    const qint64 id = insertJob("every minute", "conn", true);
    QTemporaryDir claims;
    // Local time stands 0.3 s before a whole minute until both schedulers
    // have registered (however long reading the jobs takes), then runs.
    const QDateTime base(QDate(2025, 6, 2), QTime(8, 14, 59, 700));
    QElapsedTimer elapsed;
    // Until elapsed starts, the clock stays at base, so no minute passes while the jobs load; once
    // started, 0.3 s brings it to 08:15:00.
    const auto clock = [base, &elapsed] { return elapsed.isValid() ? base.addMSecs(elapsed.elapsed()) : base; };

    QList<qint64> runs;
    TaskScheduler first;
    TaskScheduler second;
    for (TaskScheduler* scheduler : {&first, &second}) {
        scheduler->setClock(clock);
        // Both use one claim folder, so only one of them can claim the minute and run the job.
        scheduler->setClaimFolder(claims.path());
        scheduler->setRunner([&runs](const Job& job) {
            runs << job.id.valueOr(-1);
            return true;
        });
    }
    QSignalSpy firstStarted(&first, &TaskScheduler::taskStarted);
    QSignalSpy secondStarted(&second, &TaskScheduler::taskStarted);
    first.rescheduleTasks();
    second.rescheduleTasks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.tasks().size() == 1 && second.tasks().size() == 1; }, 5000));
    elapsed.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runs.isEmpty(); }, 5000));
    // Extra time after the first run, so a second run by the other scheduler would be seen.
    QTest::qWait(300);
    ASSERT_EQ(runs, QList<qint64>{id});
    ASSERT_EQ(firstStarted.size() + secondStarted.size(), 1);
    // Argument 1 of taskStarted carries the scheduled minute.
    const QList<QVariant> fired = firstStarted.isEmpty() ? secondStarted.first() : firstStarted.first();
    EXPECT_EQ(fired.at(1).toDateTime(), QDateTime(QDate(2025, 6, 2), QTime(8, 15)));
    first.stop();
    second.stop();
}

TEST_F(SchedulerTest, NoRunBeforeTheMainPageExists)
{
    insertJob("every minute", "conn", true);
    // Withdraws the page published in SetUp.
    main_page::publishGlobalRef(nullptr);
    QTemporaryDir claims;
    const QDateTime base(QDate(2025, 6, 2), QTime(8, 14, 59, 800));
    QElapsedTimer elapsed;
    elapsed.start();
    TaskScheduler scheduler;
    scheduler.setClock([base, &elapsed] { return base.addMSecs(elapsed.elapsed()); });
    scheduler.setClaimFolder(claims.path());
    int runs = 0;
    scheduler.setRunner([&runs](const Job&) { return ++runs > 0; });
    QSignalSpy registered(&scheduler, &TaskScheduler::tasksRegistered);
    QSignalSpy started(&scheduler, &TaskScheduler::taskStarted);
    scheduler.rescheduleTasks();
    ASSERT_TRUE(registered.wait(5000));
    ASSERT_EQ(scheduler.tasks().size(), 1) << "the job is due every minute";
    // 600 ms moves the injected clock past 08:15:00 while there is no page.
    QTest::qWait(600);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(QDir(claims.path()).isEmpty()) << "a skipped minute leaves no claim";

    // Once the main page exists the next minute runs the job; the skipped
    // one is not made up.
    main_page::publishGlobalRef(&_mainPage);
    const QDateTime later(QDate(2025, 6, 2), QTime(8, 15, 59, 800));
    QElapsedTimer sinceLater;
    sinceLater.start();
    // Moving the clock to 08:15:59.8 puts the next minute, 08:16, 0.2 s away.
    scheduler.setClock([later, &sinceLater] { return later.addMSecs(sinceLater.elapsed()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 5000));
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().at(1).toDateTime(), QDateTime(QDate(2025, 6, 2), QTime(8, 16)));
    scheduler.stop();
}

}  // namespace
