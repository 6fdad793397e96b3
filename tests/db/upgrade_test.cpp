/*
 * Checks that opening a database file written at an earlier schema version upgrades it to version
 * 9 without losing rows. Each test builds the old file on the raw connection from schemaAtVersion,
 * fills it with fillRows, stamps its user version and calls closeRaw. The first query through Job,
 * History or DbJobGroupInfo then opens the file and runs the upgrade. The parameterised test reads
 * every row back and checks the columns that later steps add. The two plain tests cover a step
 * that fails and stored text that holds a quote.
 */
#include <QStringList>

#include "db/db_job_group_info.h"
#include "db/history.h"
#include "db/job.h"
#include "db_fixture.h"

namespace {

// The tables of a file written at an earlier version: the version-9 create
// statements less the columns and tables that later upgrades add.
QStringList schemaAtVersion(int v)
{
    // Example: for v = 3 the statement ends after isChildJob and parentId, so the upgrade still
    // has to add connectionName and every later column and table.
    QString job = "CREATE TABLE job (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, type INTEGER, "
                  "lastUpdated TEXT, lastExecution TEXT, created TEXT, srcRemote TEXT, srcPath TEXT, "
                  "dstRemote TEXT, dstPath TEXT, configJson TEXT";
    if (v >= 2)
        job += ", anotherAddTargetList TEXT";
    if (v >= 3)
        job += ", isChildJob TEXT, parentId TEXT";
    if (v >= 4)
        job += ", connectionName TEXT";
    job += ")";
    QString history = "CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, jobId INTEGER, "
                      "startTime TEXT, elapsedTime INTEGER, status TEXT, numFiles INTEGER, numBytes INTEGER";
    if (v >= 6)
        history += ", executionType INTEGER DEFAULT 0, failureDetails TEXT";
    history += ")";
    QStringList out{job, history};
    // Entries 2 to 4 of the create script are reused, so tables an old file already has match the
    // create statements exactly. Entry 2 is the mounts table, which the check at the end of the
    // parameterised test relies on.
    const QStringList& script = database_provider::initialScript();
    if (v >= 7)
        out.append(script[2]);
    if (v >= 8) {
        QString groups = script[3];
        // The removed text must match the script's line exactly, indentation and newline included.
        // Otherwise the column stays, and the version-8 file would already hold the bytes column
        // that the upgrade adds.
        groups.remove("    bytes INTEGER DEFAULT 0,\n");
        out.append(groups);
        out.append(script[4]);
    }
    return out;
}

// Writes two identical jobs and one history run for job 1. From version 7 it adds a mount, and
// from version 8 a job group with one transferred item.
void fillRows(SqlConnection& c, int v)
{
    QString columns = "title, type";
    QString values = "'job-a', 7";
    if (v >= 2) {
        columns += ", anotherAddTargetList";
        values += ", '[5]'";
    }
    if (v >= 3) {
        columns += ", isChildJob, parentId";
        values += ", 'true', '4'";
    }
    if (v >= 4) {
        // From version 4 the two jobs carry different connection names, so each case can show
        // which value the upgrade rewrites and which it keeps.
        c.exec("INSERT INTO job (" + columns + ", connectionName) VALUES (" + values + ", 'Internal Rclone')");
        c.exec("INSERT INTO job (" + columns + ", connectionName) VALUES (" + values + ", 'Office NAS')");
    } else {
        c.exec("INSERT INTO job (" + columns + ") VALUES (" + values + ")");
        c.exec("INSERT INTO job (" + columns + ") VALUES (" + values + ")");
    }
    // Only jobId, startTime and status are set, so every other history column, including the two
    // that version 6 adds, is left to its default.
    c.exec("INSERT INTO history (jobId, startTime, status) VALUES (1, '2024-05-01T12:30:45.123', 'completed')");
    if (v >= 7)
        c.exec("INSERT INTO mounts (remoteName, status) VALUES ('data', 'mounted')");
    if (v >= 8) {
        c.exec("INSERT INTO JobGroupInfo (sessionId, jobGroupIdString, startTime, transfers) "
               "VALUES ('s1', 'job/3', '2024-05-01T12:00:00.000', 2)");
        c.exec("INSERT INTO TransferredItem (jobGroupInfoId, name) VALUES (1, 'a.txt')");
    }
}

struct UpgradeCase {
    int version;
    QString childList;       // anotherAddTargetList after the upgrade
    QString isChild;         // isChildJob after the upgrade
    QString parent;          // parentId after the upgrade ("" for NULL)
    QString firstConnection;   // connectionName of the first job
    QString secondConnection;  // connectionName of the second job
};

// A version-1 file gets "[]", "false" and NULL for the columns it lacked. In a version-4 file the
// first connection name is rewritten and the second stays. From version 5 on the first name is
// kept, so the rewrite belongs only to the step that leaves version 4.
const UpgradeCase kCases[] = {
    {1, "[]", "false", "", "Embedded Rclone", "Embedded Rclone"},
    {2, "[5]", "false", "", "Embedded Rclone", "Embedded Rclone"},
    {3, "[5]", "true", "4", "Embedded Rclone", "Embedded Rclone"},
    {4, "[5]", "true", "4", "Embedded Rclone", "Office NAS"},
    {5, "[5]", "true", "4", "Internal Rclone", "Office NAS"},
    {6, "[5]", "true", "4", "Internal Rclone", "Office NAS"},
    {7, "[5]", "true", "4", "Internal Rclone", "Office NAS"},
    {8, "[5]", "true", "4", "Internal Rclone", "Office NAS"},
};

// Each kCases entry runs as its own test, named FromVersionN by the instantiation below.
class UpgradeTest : public DbTest, public ::testing::WithParamInterface<UpgradeCase> {};

}  // namespace

TEST_P(UpgradeTest, EveryRowSurvivesWithTheNewColumnsDefaults)
{
    const UpgradeCase& c = GetParam();
    // closeRaw comes before the first query through Job, so that query opens the file and starts
    // the upgrade from c.version.
    for (const QString& statement : schemaAtVersion(c.version))
        raw().exec(statement);
    fillRows(raw(), c.version);
    raw().setUserVersion(c.version);
    closeRaw();

    // jobs[0] and jobs[1] are compared with the first and second inserted rows, so this relies on
    // getAll returning rows in insertion order.
    const QList<Job> jobs = QCoro::waitFor(Job::getAll());
    ASSERT_EQ(jobs.size(), 2);
    for (const Job& job : jobs) {
        EXPECT_EQ(job.title.value(), "job-a");
        EXPECT_EQ(job.type.value(), 7);
        EXPECT_EQ(job.anotherAddTargetList.value(), c.childList);
        EXPECT_EQ(job.isChildJob.value(), c.isChild);
        EXPECT_EQ(job.parentId.valueOr(QString()), c.parent);
    }
    EXPECT_EQ(jobs[0].connectionName.value(), c.firstConnection);
    EXPECT_EQ(jobs[1].connectionName.value(), c.secondConnection);

    const QList<History> runs = QCoro::waitFor(History::getHistoryOfJob(1));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].status.value(), "completed");
    // valueOr(-1) tells a missing value apart from the default 0. failureDetails must exist in the
    // row but hold NULL.
    EXPECT_EQ(runs[0].executionType.valueOr(-1), 0);
    EXPECT_TRUE(runs[0].failureDetails.isSet());
    EXPECT_TRUE(runs[0].failureDetails.isNull());

    EXPECT_EQ(raw().userVersion(), 9);
    EXPECT_EQ(count("mounts"), c.version >= 7 ? 1 : 0);
    const QList<DbJobGroupInfo> groups = QCoro::waitFor(DbJobGroupInfo::getAll());
    ASSERT_EQ(groups.size(), c.version >= 8 ? 1 : 0);
    if (c.version >= 8) {
        EXPECT_EQ(groups[0].bytes.value(), 0);
        EXPECT_EQ(groups[0].transfers.value(), 2);
        // The version-8 group keeps its transfers and gains bytes with a value of 0.
        EXPECT_EQ(QCoro::waitFor(groups[0].getTransferredItems()).size(), 1);
    }
    // The tables an upgrade creates are the create script's own.
    const QStringList& script = database_provider::initialScript();
    const SqlValue mounts = raw().queryValue("SELECT sql FROM sqlite_master WHERE name = 'mounts'");
    // Compares the stored create text of mounts with the script's own. An upgrade that wrote a
    // variant of the table fails here even when its data reads back.
    EXPECT_TRUE(script[2].contains(std::get<QString>(mounts)));
    EXPECT_TRUE(logContains(QString("database onUpgrade: Upgrading from version %1 to 9").arg(c.version)));
    EXPECT_TRUE(logContains("database onUpgrade: Upgrade process completed."));
}

INSTANTIATE_TEST_SUITE_P(Versions, UpgradeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "FromVersion" + std::to_string(info.param.version); });

TEST_F(DbTest, FailedUpgradeLeavesTheFileAtItsVersion)
{
    // A version-6 file that already has a mounts table cannot take the
    // version-7 step; nothing of the upgrade may stick.
    for (const QString& statement : schemaAtVersion(6))
        raw().exec(statement);
    // This extra mounts table is what makes the version-7 step fail.
    raw().exec("CREATE TABLE mounts (x TEXT)");
    fillRows(raw(), 6);
    raw().setUserVersion(6);
    closeRaw();

    // After the failed query the version still reads 6, the table from the version-8 step is
    // absent and both jobs remain.
    EXPECT_FALSE(db_test::waitForFailure(Job::getAll()).empty());
    EXPECT_EQ(raw().userVersion(), 6);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT COUNT(*) FROM sqlite_master WHERE name = 'JobGroupInfo'")), 0);
    EXPECT_EQ(count("job"), 2);
}

TEST_F(DbTest, UpgradeBindsTheConnectionNameAsAValue)
{
    // A quote in stored data must not change the statement.
    for (const QString& statement : schemaAtVersion(4))
        raw().exec(statement);
    // x''y is SQL for x'y, and the connection name is the upper-case form of the first case's
    // name. The step from version 4 still rewrites it, and the title reads back intact.
    raw().exec("INSERT INTO job (title, connectionName) VALUES ('x''y', 'INTERNAL RCLONE')");
    raw().setUserVersion(4);
    closeRaw();
    const QList<Job> jobs = QCoro::waitFor(Job::getAll());
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].title.value(), "x'y");
    EXPECT_EQ(jobs[0].connectionName.value(), "Embedded Rclone");
}
