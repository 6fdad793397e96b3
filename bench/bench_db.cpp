// Storing and loading one finished job group with 100,000 transferred files,
// against a bare sqlite3 loop that inserts (or selects) the same rows with
// one prepared statement in one transaction. Each of the two must cost at
// most twice the bare loop; both ratios are printed.
//
// Like with like: the bare loop opens its file as the database layer does
// (same flags, busy time-out and pragmas), binds and reads the same columns
// of the same rows, and both sides read from a warm page cache.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "db/database_provider.h"
#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"
#include "support/temp_home.h"
#include "util/provider.h"

namespace {

// Row count shared by the generated data, both insert paths and the row-count check in
// BM_LoadGroup.
constexpr int kFiles = 100000;

// One transferred file as plain std::string fields, so the bare loop binds its text without any
// conversion inside the timed part.
struct Row {
    std::string name;
    std::string started;
    std::string completed;
    qint64 size;
};

// Builds the rows on the first call and returns the same vector afterwards; main calls it before
// any timing, so generation is never measured. Row i starts i * 7 ms after the base time,
// completes 5 ms later and has size 1000 + i. For i = 99999 the name is
// photos/2024/album_199/IMG_099999.jpg, since 99999 / 500 = 199 and the number is padded to six
// digits.
const std::vector<Row>& rows()
{
    static const std::vector<Row> data = [] {
        std::vector<Row> out;
        out.reserve(kFiles);
        const QDateTime base(QDate(2024, 5, 1), QTime(12, 0));
        for (int i = 0; i < kFiles; ++i) {
            const QDateTime t = base.addMSecs(i * 7);
            out.push_back({QStringLiteral("photos/2024/album_%1/IMG_%2.jpg").arg(i / 500).arg(i, 6, 10, QLatin1Char('0')).toStdString(),
                           t.toString(Qt::ISODateWithMs).toStdString(),
                           t.addMSecs(5).toString(Qt::ISODateWithMs).toStdString(), 1000 + i});
        }
        return out;
    }();
    return data;
}

// Turns the same rows into the layer's item type. Bytes equals size, checked is false and the
// group field is "job/7", the same values bareInsert binds for those columns. Both benchmarks call
// it outside their timed parts.
QList<DbTransferredItem> items()
{
    QList<DbTransferredItem> out;
    out.reserve(kFiles);
    for (const Row& row : rows()) {
        DbTransferredItem item;
        item.error = QString();
        item.name = QString::fromStdString(row.name);
        item.size = row.size;
        item.bytes = row.size;
        item.checked = false;
        item.started_at = QString::fromStdString(row.started);
        item.completed_at = QString::fromStdString(row.completed);
        item.original_group_field = QStringLiteral("job/7");
        out.append(item);
    }
    return out;
}

// The group the layer stores the items under; its session, id string and start time are the
// literal values bareDatabase inserts into JobGroupInfo.
DbJobGroupInfo group()
{
    DbJobGroupInfo g;
    g.sessionId = QStringLiteral("bench");
    g.jobGroupIdString = QStringLiteral("job/7");
    g.startTime = QStringLiteral("2024-05-01T12:00:00.000");
    g.setJobGroupTypeEnum(JobGroupType::copy);
    g.visible = true;
    return g;
}

// OK, DONE and ROW count as success because step returns the latter two. Any other code prints the
// connection's message and aborts the whole run, so a failed statement never yields a timing.
void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

sqlite3* bareDatabase(const std::string& path)
{
    // Opened and set up as the database layer opens its file (see
    // SqlConnection and database_provider::onConfigure), so both sides run
    // with the same settings.
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
          db);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 10000);
    check(sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr), db);
    // Runs each statement of the layer's own initial script, so both files start from the same
    // schema.
    for (const QString& statement : database_provider::initialScript())
        check(sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr), db);
    // One group row with the same values as group(), written outside any timing.
    check(sqlite3_exec(db, "INSERT INTO JobGroupInfo (sessionId, jobGroupIdString, startTime) "
                           "VALUES ('bench', 'job/7', '2024-05-01T12:00:00.000')",
                       nullptr, nullptr, nullptr),
          db);
    return db;
}

void bareInsert(sqlite3* db)
{
    // IMMEDIATE takes the write lock at BEGIN, so all rows go in under one write transaction with
    // a single commit at the end.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* stmt = nullptr;
    // Prepared once and reused through reset for every row, so parsing the SQL is not part of the
    // per-row cost.
    check(sqlite3_prepare_v2(db,
                             "INSERT OR REPLACE INTO TransferredItem (jobGroupInfoId, error, name, size, bytes, "
                             "checked, started_at, completed_at, original_group_field) VALUES (?,?,?,?,?,?,?,?,?)",
                             -1, &stmt, nullptr),
          db);
    for (const Row& row : rows()) {
        sqlite3_bind_int64(stmt, 1, 1);
        // SQLITE_STATIC tells sqlite not to copy the text. That holds here because string literals
        // and the strings in the static rows() vector outlive the statement.
        sqlite3_bind_text(stmt, 2, "", 0, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, row.name.data(), int(row.name.size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 4, row.size);
        sqlite3_bind_int64(stmt, 5, row.size);
        sqlite3_bind_int64(stmt, 6, 0);
        sqlite3_bind_text(stmt, 7, row.started.data(), int(row.started.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 8, row.completed.data(), int(row.completed.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 9, "job/7", 5, SQLITE_STATIC);
        // After each step, reset readies the statement for the next row, whose bindings replace
        // the previous ones.
        check(sqlite3_step(stmt), db);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// Reads every column of every row with jobGroupInfoId 1, in started_at order. It returns the sum
// of the text lengths and integer values, so the reads cannot be dropped as unused. The text is
// fetched before its byte count because sqlite3_column_bytes then reports the length of the UTF-8
// form.
qint64 bareSelect(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT * FROM TransferredItem WHERE jobGroupInfoId = ? ORDER BY started_at ASC", -1,
                             &stmt, nullptr),
          db);
    sqlite3_bind_int64(stmt, 1, 1);
    qint64 total = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) {
                sqlite3_column_text(stmt, c);
                total += sqlite3_column_bytes(stmt, c);
            } else {
                // Columns of any non-text type, NULL included, are added as their integer value.
                total += sqlite3_column_int64(stmt, c);
            }
        }
    }
    sqlite3_finalize(stmt);
    return total;
}

// Every run of each case, in seconds. Each iteration times the bare loop
// and the database layer back to back, so a change in the load of a shared
// machine hits both sides alike.
std::vector<double> g_bareStore, g_store, g_bareLoad, g_load;

// Needs at least one run, because min_element on an empty vector returns end. main checks for
// emptiness before calling it.
double fastest(const std::vector<double>& runs)
{
    return *std::min_element(runs.begin(), runs.end());
}

// Takes its copy by value, so sorting leaves the recorded order untouched. With an even count it
// picks the upper of the two middle runs; with 5 runs it picks the third fastest, with 9 the
// fifth.
double median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Each iteration builds two new files in new temporary directories, so neither side inserts on top
// of rows from an earlier run. Only the layer's store is reported as the iteration time; the bare
// insert goes to g_bareStore and appears as the bare_ms counter.
void BM_StoreGroup(benchmark::State& state)
{
    const QList<DbTransferredItem> files = items();
    const DbJobGroupInfo g = group();
    for (auto _ : state) {
        {
            QTemporaryDir dir;
            sqlite3* db = bareDatabase(dir.filePath("bare.db").toStdString());
            QElapsedTimer timer;
            timer.start();
            bareInsert(db);
            g_bareStore.push_back(timer.nsecsElapsed() / 1e9);
            sqlite3_close(db);
        }
        QTemporaryDir dir;
        // Resetting the providers before setting the path override, and again after the timing,
        // starts each iteration's providers anew on the new file.
        provider::resetAll();
        database_provider::setDatabaseFilePathOverride(dir.filePath("talvora.db"));
        // Waiting for the database here keeps opening and configuring the file out of the timed
        // span.
        QCoro::waitFor(database_provider::database());
        QElapsedTimer timer;
        timer.start();
        auto task = DbJobGroupInfo::saveWithTransferredItems(g, files);
        benchmark::DoNotOptimize(QCoro::waitFor(task));
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        g_store.push_back(seconds);
        provider::resetAll();
    }
    state.counters["bare_ms"] = fastest(g_bareStore) * 1e3;
}

// Both databases are filled once before the loop. Each iteration then times only the bare select
// and the layer's load of the same group.
void BM_LoadGroup(benchmark::State& state)
{
    QTemporaryDir bareDir;
    sqlite3* bare = bareDatabase(bareDir.filePath("bare.db").toStdString());
    bareInsert(bare);

    QTemporaryDir dir;
    provider::resetAll();
    database_provider::setDatabaseFilePathOverride(dir.filePath("talvora.db"));
    auto save = DbJobGroupInfo::saveWithTransferredItems(group(), items());
    // The id returned by the save is the one the load queries by.
    const qint64 id = QCoro::waitFor(save);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(bareSelect(bare));
        g_bareLoad.push_back(timer.nsecsElapsed() / 1e9);

        timer.start();
        auto load = DbTransferredItem::getAllByJobGroupInfoDbId(id);
        const QList<DbTransferredItem> loaded = QCoro::waitFor(load);
        const double seconds = timer.nsecsElapsed() / 1e9;
        // A load that returns anything other than kFiles items marks the benchmark as failed, but
        // its time is still recorded.
        if (loaded.size() != kFiles)
            state.SkipWithError("wrong row count");
        state.SetIterationTime(seconds);
        g_load.push_back(seconds);
    }
    state.counters["bare_ms"] = fastest(g_bareLoad) * 1e3;
    // The providers are reset before the bare connection closes; the temporary directories are
    // removed afterwards, as the function returns.
    provider::resetAll();
    sqlite3_close(bare);
}

BENCHMARK(BM_StoreGroup)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGroup)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    TempHome home;
    QCoreApplication app(argc, argv);
    rows();  // the test data is made before any timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // When a benchmark filter skips either case, some vectors stay empty; then no ratio is printed
    // and the exit code is 0.
    if (!g_bareStore.empty() && !g_store.empty() && !g_bareLoad.empty() && !g_load.empty()) {
        // The fastest runs are held to the limit; the medians show the
        // typical figure on a busy machine.
        const double storeRatio = fastest(g_store) / fastest(g_bareStore);
        const double loadRatio = fastest(g_load) / fastest(g_bareLoad);
        std::printf("store ratio (group with %d files / bare loop): %.2f, median runs %.2f (limit 2.00)\n", kFiles,
                    storeRatio, median(g_store) / median(g_bareStore));
        std::printf("load ratio (group with %d files / bare loop): %.2f, median runs %.2f (limit 2.00)\n", kFiles,
                    loadRatio, median(g_load) / median(g_bareLoad));
        // The exit code is 1 when either ratio of fastest runs exceeds 2.0. A fastest store of 180
        // ms against a bare 100 ms gives 1.80 and passes; 210 ms against 100 ms gives 2.10 and
        // fails.
        return storeRatio <= 2.0 && loadRatio <= 2.0 ? 0 : 1;
    }
    return 0;
}
