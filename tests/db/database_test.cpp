/*
 * Tests the SQLite-backed database layer with the DbTest fixture, which gives a raw connection to
 * the same file for inspection. The checks cover the version 9 schema written on first open and
 * the default file location in the documents folder. They also cover a single open under queries
 * issued at once, moving aside a file with a newer version, and leaving a non-database file
 * untouched. Further tests cover retrying after a failed open, waiting for another connection's
 * write lock, whole-or-nothing transactions with nested savepoints, and errors that carry the
 * SQLite code.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <vector>

#include <QCoro/QCoroTask>

#include <sqlite3.h>

#include "db/database.h"
#include "db/database_error.h"
#include "db/db_transaction.h"
#include "db/job.h"
#include "db_fixture.h"

namespace {

// The text SQLite keeps in its schema table: the statement from its CREATE
// keyword to its last token.
QString storedForm(QString statement)
{
    // For example, "\n  CREATE TABLE t (a);\n" becomes "CREATE TABLE t (a)".
    statement = statement.mid(statement.indexOf(QLatin1String("CREATE")));
    while (!statement.isEmpty() && (statement.back().isSpace() || statement.back() == QLatin1Char(';')))
        statement.chop(1);
    return statement;
}

// The SQLite code of the DatabaseError a task ends with; -1 when it ends
// otherwise. Takes the task by reference for the same reason as failureOf.
template <class T>
QCoro::Task<int> databaseErrorCodeOf(QCoro::Task<T>& task)
{
    try {
        // Success and any error other than DatabaseError both fall through to -1.
        co_await task;
    } catch (const DatabaseError& e) {
        co_return e.code();
    } catch (...) {
    }
    co_return -1;
}

QString schemaOf(SqlConnection& c, const QString& table)
{
    // A table that does not exist gives a non-text value, and the function then returns an empty
    // string.
    const SqlValue v = c.queryValue(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"),
                                    {table});
    return std::holds_alternative<QString>(v) ? std::get<QString>(v) : QString();
}

}  // namespace

TEST_F(DbTest, NewFileHasTheFiveTablesAtVersionNine)
{
    openDatabase();
    EXPECT_EQ(raw().userVersion(), 9);
    const QStringList tables{"job", "history", "mounts", "JobGroupInfo", "TransferredItem"};
    // The stored schema of each table must match initialScript's statement at the same position.
    for (int i = 0; i < tables.size(); ++i)
        EXPECT_EQ(schemaOf(raw(), tables[i]), storedForm(database_provider::initialScript()[i])) << tables[i].toStdString();
    // SQLite keeps the original statement text, so comments written inside the CREATE statements
    // show up in the stored schema.
    EXPECT_TRUE(schemaOf(raw(), "mounts").contains("networkMode INTEGER DEFAULT 0, -- Use INTEGER for bool (0=false, 1=true)"));
    EXPECT_TRUE(schemaOf(raw(), "JobGroupInfo").contains(R"(-- The string identifier like "job/12345")"));
    EXPECT_TRUE(schemaOf(raw(), "TransferredItem")
                    .contains(R"(-- The 'group' field from the source JSON, e.g., "job/xxxxx" or "global_stats")"));
    // Only the indexes that the keys and UNIQUE imply.
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")), 0);
    EXPECT_TRUE(logContains("database onCreate: Creating tables for version 9"));
    EXPECT_TRUE(logContains("database onCreate: Tables created successfully."));
    EXPECT_TRUE(logContains("database onConfigure: Foreign keys enabled."));
}

TEST_F(DbTest, DefaultFileLiesInTheDocumentsFolderWhichIsCreated)
{
    database_provider::setDatabaseFilePathOverride({});
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The folder is deleted first, so opening must create it.
    QDir(docs).removeRecursively();
    openDatabase();
    const QString file = QDir(docs).filePath("talvora.db");
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(logContains(">> Database storage path: " + docs));
    EXPECT_TRUE(logContains("Database file path: " + file));
    // Resetting closes the database before its file is deleted.
    provider::resetAll();
    QFile::remove(file);
}

TEST_F(DbTest, QueriesIssuedAtOnceOpenTheFileOnce)
{
    // All ten queries are started before any of them is awaited. The log must still show one open
    // and one table creation.
    std::vector<QCoro::Task<QList<Job>>> tasks;
    for (int i = 0; i < 10; ++i)
        tasks.push_back(Job::getAll());
    for (auto& task : tasks)
        EXPECT_TRUE(QCoro::waitFor(std::move(task)).isEmpty());
    EXPECT_EQ(logCount("Database file path: "), 1);
    EXPECT_EQ(logCount("database onCreate: Tables created successfully."), 1);
}

TEST_F(DbTest, NewerFileIsKeptAsideAndReplaced)
{
    raw().exec("CREATE TABLE future (x TEXT)");
    raw().exec("INSERT INTO future VALUES ('keep me')");
    // Version 10 is newer than the 9 this code writes.
    raw().setUserVersion(10);
    closeRaw();

    Job job;
    job.title = QStringLiteral("fresh");
    const qint64 id = QCoro::waitFor(Job::insert(job));  // the query that opens the file succeeds
    EXPECT_GT(id, 0);

    // The older file is kept beside the new one under the name path plus ".v<version>.bak".
    const QString aside = path() + ".v10.bak";
    ASSERT_TRUE(QFileInfo::exists(aside));
    SqlConnection old(aside);
    EXPECT_EQ(old.userVersion(), 10);
    EXPECT_EQ(std::get<QString>(old.queryValue("SELECT x FROM future")), "keep me");

    EXPECT_EQ(raw().userVersion(), 9);
    EXPECT_EQ(count("job"), 1);
    // The replacement file is new, so the table from the newer file is absent.
    EXPECT_TRUE(schemaOf(raw(), "future").isEmpty());
    bool warned = false;
    for (const auto& r : Global::logger().history())
        warned |= r.level == dprint::LogLevel::warning && r.message.contains(aside);
    EXPECT_TRUE(warned);
}

TEST_F(DbTest, SecondNewerFileDoesNotOverwriteTheFirstOneKeptAside)
{
    // An empty ".v12.bak" already exists, so the file moved aside goes to ".v12-2.bak" and the
    // empty one keeps its size of 0.
    QFile(path() + ".v12.bak").open(QIODevice::WriteOnly);
    raw().setUserVersion(12);
    closeRaw();
    openDatabase();
    EXPECT_TRUE(QFileInfo::exists(path() + ".v12-2.bak"));
    EXPECT_EQ(QFileInfo(path() + ".v12.bak").size(), 0);
}

TEST_F(DbTest, FileThatIsNoDatabaseFailsTheQueryAndIsLeftAlone)
{
    // 4096 bytes of 'x' are not a valid SQLite file, so the query must fail and the bytes must
    // stay as they were.
    const QByteArray garbage(4096, 'x');
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    EXPECT_FALSE(db_test::waitForFailure(Job::getAll()).empty());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
}

TEST_F(DbTest, FailedOpenIsRetriedByTheNextQuery)
{
    // The parent folders do not exist, so the open fails. The next query, with a usable path,
    // opens the file, which shows a failed open is not remembered.
    database_provider::setDatabaseFilePathOverride(dirPath() + "/missing/folder/talvora.db");
    EXPECT_FALSE(db_test::waitForFailure(Job::getAll()).empty());
    database_provider::setDatabaseFilePathOverride(path());
    EXPECT_TRUE(QCoro::waitFor(Job::getAll()).isEmpty());
    EXPECT_EQ(raw().userVersion(), 9);
}

TEST_F(DbTest, WaitsForAnotherProcessHoldingTheWriteLock)
{
    openDatabase();
    // BEGIN IMMEDIATE takes the write lock on the raw connection. The timer releases it after 300
    // ms while waitFor runs the event loop, and the insert waits for the lock instead of failing.
    raw().exec("BEGIN IMMEDIATE");
    raw().exec("INSERT INTO job (title) VALUES ('other process')");
    QTimer::singleShot(300, [this] { raw().exec("COMMIT"); });

    Job job;
    job.title = QStringLiteral("ours");
    EXPECT_GT(QCoro::waitFor(Job::insert(job)), 0);
    EXPECT_EQ(count("job"), 2);
}

TEST_F(DbTest, TransactionHelperLandsWholeOrNotAtAll)
{
    openDatabase();
    auto insertTwo = [](bool failSecond) {
        return Database::instance().runInTransaction([failSecond](SqlConnection& c) {
            c.exec("INSERT INTO job (title) VALUES ('first')");
            if (failSecond)
                c.exec("INSERT INTO no_such_table VALUES (1)");
            c.exec("INSERT INTO job (title) VALUES ('second')");
        });
    };
    // The failing second statement also undoes the first insert, so no row remains.
    EXPECT_FALSE(db_test::waitForFailure(insertTwo(true)).empty());
    EXPECT_EQ(count("job"), 0);
    EXPECT_TRUE(db_test::waitForFailure(insertTwo(false)).empty());
    EXPECT_EQ(count("job"), 2);

    // Nested, the inner helper becomes a savepoint of the outer transaction.
    const std::string failure = db_test::waitForFailure(Database::instance().runInTransaction([](SqlConnection& c) {
        c.exec("INSERT INTO job (title) VALUES ('outer')");
        try {
            DbTransaction::run(c, [](SqlConnection& inner) {
                inner.exec("INSERT INTO job (title) VALUES ('inner')");
                throw std::runtime_error("inner failed");
            });
        } catch (const std::runtime_error&) {
        }
    }));
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(count("job"), 3);
    EXPECT_EQ(std::get<qint64>(raw().queryValue("SELECT COUNT(*) FROM job WHERE title = 'inner'")), 0);
}

TEST_F(DbTest, ErrorsCarrySqliteCodeAndReachTheCaller)
{
    openDatabase();
    const std::string failure = db_test::waitForFailure(
        Database::instance().run([](SqlConnection& c) { c.exec("INSERT INTO missing_table VALUES (1)"); }));
    EXPECT_NE(failure.find("missing_table"), std::string::npos);
    // The task is kept as a named variable because databaseErrorCodeOf takes it by reference.
    QCoro::Task<void> again =
        Database::instance().run([](SqlConnection& c) { c.exec("INSERT INTO missing_table VALUES (1)"); });
    // A missing table gives the generic SQLITE_ERROR code.
    EXPECT_EQ(QCoro::waitFor(databaseErrorCodeOf(again)), SQLITE_ERROR);
    // The worker goes on serving after a failure.
    EXPECT_TRUE(QCoro::waitFor(Job::getAll()).isEmpty());
}
