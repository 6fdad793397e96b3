/*
 * Exercises the History store through the DbTest fixture, where each test starts from a fresh
 * database file. Rows are written with addRun, which waits on History::insert and returns the new
 * row id, and read back as start-time texts with startsOf, so a whole query result can be compared
 * as one list. The cases cover the start-time text form, inclusive date ranges per job, single-row
 * lookups, updates that leave unset fields alone, moving runs between jobs, a failed insert and
 * the text form of a record.
 */
#include "db/history.h"
#include "db_fixture.h"

namespace {

// Parses an ISO date-time with milliseconds, so the bounds given to the range queries are exact to
// the millisecond.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Every run is stored as completed. The returned id lets a test address the row later, as
// HistoryRowsOfOneJob does with first and latest.
qint64 addRun(qint64 jobId, const QString& start)
{
    History run;
    run.jobId = jobId;
    run.startTime = start;
    run.status = QStringLiteral("completed");
    return QCoro::waitFor(History::insert(run));
}

// An unset start time becomes an empty string, so the list keeps one entry per row.
QStringList startsOf(const QList<History>& runs)
{
    QStringList out;
    for (const History& run : runs)
        out.append(run.startTime.valueOr(QString()));
    return out;
}

}  // namespace

TEST_F(DbTest, HistoryTimeTextHasOneFormForStartsAndBounds)
{
    EXPECT_EQ(History::timeText(at("2024-05-01T12:30:45.123")), "2024-05-01T12:30:45.123");
    // A whole hour still gets seconds and three millisecond digits, so bound texts and stored
    // starts share one fixed-width form.
    EXPECT_EQ(History::timeText(QDateTime(QDate(2000, 1, 1), QTime(0, 0))), "2000-01-01T00:00:00.000");
}

TEST_F(DbTest, HistoryDateRanges)
{
    // Job 1 has three runs around the 10:00 boundary and one a month later. Job 2's run at the
    // same instant must never appear in job 1's results.
    addRun(1, "2024-05-01T09:59:59.999");
    addRun(1, "2024-05-01T10:00:00.000");
    addRun(1, "2024-05-01T10:00:00.400");
    addRun(1, "2024-06-01T08:00:00.000");
    addRun(2, "2024-05-01T10:00:00.000");

    struct Case {
        const char* name;
        std::optional<QDateTime> from;
        std::optional<QDateTime> to;
        QStringList expected;
    } cases[] = {
        {"no bounds", std::nullopt, std::nullopt,
         {"2024-05-01T09:59:59.999", "2024-05-01T10:00:00.000", "2024-05-01T10:00:00.400", "2024-06-01T08:00:00.000"}},
        {"both bounds inclusive, text order", at("2024-05-01T09:59:59.999"), at("2024-05-01T10:00:00.000"),
         {"2024-05-01T09:59:59.999", "2024-05-01T10:00:00.000"}},
        {"only an end", std::nullopt, at("2024-05-01T10:00:00.000"),
         {"2024-05-01T09:59:59.999", "2024-05-01T10:00:00.000"}},
        {"only a start", at("2024-05-01T10:00:00.001"), std::nullopt,
         {"2024-05-01T10:00:00.400", "2024-06-01T08:00:00.000"}},
        {"empty range", at("2025-01-01T00:00:00.000"), at("2025-02-01T00:00:00.000"), {}},
    };
    // Each case lists job 1's starts in ascending order. For example, a start bound of
    // 10:00:00.001 drops 10:00:00.000 but keeps 10:00:00.400.
    for (const Case& c : cases)
        EXPECT_EQ(startsOf(QCoro::waitFor(History::getHistoryOfJobWithDateRange(1, c.from, c.to))), c.expected)
            << c.name;
}

TEST_F(DbTest, HistoryRowsOfOneJob)
{
    const qint64 first = addRun(4, "2024-01-01T00:00:00.000");
    const qint64 latest = addRun(4, "2024-01-02T00:00:00.000");
    addRun(5, "2024-01-03T00:00:00.000");
    EXPECT_EQ(QCoro::waitFor(History::getLatestHistoryOfJob(4)).id.value(), latest);
    // A job with no runs yields a default History, not an error.
    EXPECT_EQ(QCoro::waitFor(History::getLatestHistoryOfJob(6)), History{});  // no runs: no field set
    EXPECT_EQ(QCoro::waitFor(History::getHistory(first))->startTime.value(), "2024-01-01T00:00:00.000");
    EXPECT_FALSE(QCoro::waitFor(History::getHistory(999)).has_value());

    // The update sets only id, status and failureDetails. startTime is checked afterwards to show
    // that unset fields keep their stored values.
    History done;
    done.id = latest;
    done.status = QStringLiteral("error");
    done.failureDetails = QStringLiteral("a.txt : denied\nb.txt : gone");
    QCoro::waitFor(History::update(done));
    const History read = *QCoro::waitFor(History::getHistory(latest));
    EXPECT_EQ(read.status.value(), "error");
    EXPECT_EQ(read.failureDetails.value(), "a.txt : denied\nb.txt : gone");
    EXPECT_EQ(read.startTime.value(), "2024-01-02T00:00:00.000");

    // remove deletes one run by its id. deleteAll then removes every run of job 4 and no other
    // job's runs.
    QCoro::waitFor(History::remove(first));
    EXPECT_EQ(QCoro::waitFor(History::getHistoryOfJob(4)).size(), 1);
    QCoro::waitFor(History::deleteAll(4));
    EXPECT_TRUE(QCoro::waitFor(History::getHistoryOfJob(4)).isEmpty());
    EXPECT_EQ(QCoro::waitFor(History::getHistoryOfJob(5)).size(), 1);  // other jobs keep theirs
}

TEST_F(DbTest, HistoryMovesToAnotherJobAndMerges)
{
    addRun(7, "2024-01-01T00:00:00.000");
    addRun(7, "2024-01-02T00:00:00.000");
    addRun(9, "2024-01-03T00:00:00.000");
    // All of job 7's runs are reassigned to job 9, which already had one, so 2 + 1 = 3.
    QCoro::waitFor(History::updateJobId(7, 9));
    EXPECT_TRUE(QCoro::waitFor(History::getHistoryOfJob(7)).isEmpty());
    EXPECT_EQ(QCoro::waitFor(History::getHistoryOfJob(9)).size(), 3);
}

TEST_F(DbTest, FailedHistoryInsertGivesMinusOne)
{
    // The program opens and prepares the file first, and only then is the trigger added through
    // the second handle.
    openDatabase();
    failInsertsWhere("history", "status", "running");
    History run;
    run.jobId = 1;
    run.status = QStringLiteral("running");
    // The trigger aborts the insert. insert reports this as -1, and no row is left behind.
    EXPECT_EQ(QCoro::waitFor(History::insert(run)), -1);
    EXPECT_EQ(count("history"), 0);
}

TEST_F(DbTest, HistoryText)
{
    // failureDetails is set here but does not appear in the expected text.
    History run;
    run.id = 1;
    run.jobId = 2;
    run.status = QStringLiteral("running");
    run.failureDetails = QStringLiteral("hidden");
    EXPECT_EQ(run.toString(), "History{id: id: 1, jobId: jobId: 2, startTime: startTime: <unset>, elapsedTime: "
                              "elapsedTime: <unset>, status: status: running, numFiles: numFiles: <unset>, "
                              "numBytes: numBytes: <unset>, executionType: executionType: <unset>}");
}
