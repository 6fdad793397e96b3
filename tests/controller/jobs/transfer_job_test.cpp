/*
 * Unit tests, with no daemon or database, for TransferJob display cells and for
 * JobTransferNotifier::_buildCombinedList. That function flattens job groups into rows: a group
 * row per visible group, followed by its file rows when the group is expanded. Helpers build rows,
 * groups and transferred items from a fixed start time, so formatted times and per-file speeds are
 * predictable. Cases cover path cells, number formatting, row order, speed correction, delete
 * counts and duplicate files across groups.
 */
#include <gtest/gtest.h>

#include "controller/provider/job_transfer_provider.h"
#include "model/transfer_job.h"

namespace {

// A fixed start time keeps the formatted start cell and the ISO timestamps used for file speeds
// deterministic.
const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7));

// Every row gets job id 3; only type, child flag, paths and name vary.
TransferJob row(const char* type, bool child, const char* src, const char* dst, const char* name = "")
{
    TransferJob r;
    r.jobId = 3;
    r.jobType = QString::fromLatin1(type);
    r.isChild = child;
    r.srcRemotePath = QString::fromLatin1(src);
    r.dstRemotePath = QString::fromLatin1(dst);
    r.name = QString::fromLatin1(name);
    r.startTime = kStart;
    return r;
}

std::shared_ptr<JobGroupInfo> group(const QString& name, JobGroupType kind = JobGroupType::copy)
{
    return std::make_shared<JobGroupInfo>(name, QStringLiteral("data:src"), QString(),
                                          QStringLiteral("data:dst"), QString(), kind, kStart, true);
}

// Size equals bytes, so every file built here is complete in byte terms; checked and error stay
// unset unless given.
TransferredItem file(const QString& name, qint64 bytes, const QString& from, const QString& to,
                     std::optional<bool> checked = std::nullopt, std::optional<QString> error = std::nullopt)
{
    TransferredItem t;
    t.name = name;
    t.bytes = bytes;
    t.size = bytes;
    t.started_at = from;
    t.completed_at = to;
    t.checked = checked;
    t.error = error;
    return t;
}

}  // namespace

TEST(TransferJobTest, PathCells)
{
    struct Case {
        TransferJob row;
        const char* src;
        const char* dst;
    };
    // Parent rows show their paths as given. Child sources show the last component of the name,
    // and child destinations show "(New)" or "(Delete)" by job type. In the last case a leading
    // "//" becomes "/" and the leading ":" is removed.
    const Case cases[] = {
        {row("Copy", false, "data:a/b", "data:c"), "data:a/b", "data:c"},
        {row("Copy", true, "data:a/b", "data:c", "a/b/f.txt"), "f.txt", "(New)"},
        {row("Move", true, "data:a", "data:c", "a/f.txt"), "f.txt", "(New)"},
        {row("Upload", true, "/home/u/up", "data:c", "deep/dir/f.txt"), "f.txt", "(New)"},
        {row("Delete", true, "data:a", "data:a", "a/old.txt"), "old.txt", "(Delete)"},
        {row("Sync", true, "data:a", "data:b", "b/x.txt"), "b/x.txt" /*not below: unchanged*/, "x.txt"},
        {row("Download", false, "data:a/f.txt", "/home/u/down/f.txt"), "data:a/f.txt", "/home/u/down"},
        {row("Download", true, "data:a", "/home/u/down/f.txt", "a/f.txt"), "f.txt", "f.txt"},
        {row("Copy", false, "//server/share", ":local:x"), "/server/share", "local:x"},
    };
    // The job type in the failure message identifies which case failed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.row.getSrcRemotePath(), QString::fromLatin1(c.src)) << c.row.jobType.toStdString();
        EXPECT_EQ(c.row.getDstRemotePath(), QString::fromLatin1(c.dst)) << c.row.jobType.toStdString();
    }
}

TEST(TransferJobTest, NumberCells)
{
    struct Case {
        const char* type;
        qint64 bytes, total, transfers, totalTransfers;
        double speed;
        const char *files, *speedText, *percent, *remaining;
        double progress;
    };
    // Worked rows: 1 of 3 bytes gives "33.3%" and progress 1/3. 10485760 bytes at 1048576 B/s
    // leaves 10 s, shown "00:00:10", and 720000 bytes at 100 B/s leaves 7200 s, "02:00:00". Zero
    // totals show "0%" and files "-". A Delete row shows only its transfers, "12". Over-full Sync
    // bytes give "200.0%" and progress 2. A negative speed shows "0.00 B/s", and 1536 B/s shows
    // "1.50 kB/s".
    const Case cases[] = {
        {"Copy", 0, 0, 0, 0, 0, "-", "0.00 B/s", "0%", "00:00:00", 0},
        {"Copy", 1, 3, 1, 4, 1023, "1/4", "1023.00 B/s", "33.3%", "00:00:00", 1.0 / 3},
        {"Copy", 0, 10485760, 0, 1, 0, "0/1", "0.00 B/s", "0.0%", "00:00:00", 0},
        {"Copy", 0, 10485760, 0, 1, 1048576, "0/1", "1.00 MB/s", "0.0%", "00:00:10", 0},
        {"Sync", 2048, 1024, 2, 2, 1536, "2/2", "1.50 kB/s", "200.0%", "00:00:00", 2},
        {"Sync", 0, 100, 0, 0, -5, "-", "0.00 B/s", "0.0%", "00:00:00", 0},
        {"Delete", 0, 3, 12, 0, 0, "12", "0.00 B/s", "0.0%", "00:00:00", 0},
        {"Copy", 0, 7200 * 100, 0, 1, 100, "0/1", "100.00 B/s", "0.0%", "02:00:00", 0},
    };
    for (const Case& c : cases) {
        TransferJob r = row(c.type, false, "", "");
        r.bytes = c.bytes;
        r.totalBytes = c.total;
        r.transfers = c.transfers;
        r.totalTransfers = c.totalTransfers;
        r.speed = c.speed;
        EXPECT_EQ(r.getFiles(), QString::fromLatin1(c.files)) << r.toString().toStdString();
        EXPECT_EQ(r.displaySpeed(), QString::fromLatin1(c.speedText)) << c.speed;
        EXPECT_EQ(r.displayPercentage(), QString::fromLatin1(c.percent)) << c.bytes;
        EXPECT_EQ(r.getRemainingTime(), QString::fromLatin1(c.remaining)) << c.total;
        EXPECT_DOUBLE_EQ(r.getProgress(), c.progress);
    }
    EXPECT_EQ(row("Copy", false, "", "").getFormattedStartTime(), "2026/03/01 09:05:07");
    // toString wraps the fields in braces and shows an empty error as "-".
    const QString text = row("Copy", false, "", "").toString();
    EXPECT_TRUE(text.startsWith("TransferJob {"));
    EXPECT_TRUE(text.contains("error: -"));
    EXPECT_TRUE(text.endsWith("}"));
}

TEST(JobRowsTest, CollapsedGroupIsOneRowExpandedAddsFiles)
{
    // The job id 5 is taken from the group name "job/5".
    auto g = group(QStringLiteral("job/5"));
    g->transferredItems.put(file("a", 1, "", ""));
    g->transferredItems.put(file("b", 1, "", ""));
    g->expanded = false;
    QList<TransferJob> rows = JobTransferNotifier::_buildCombinedList({g});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].jobId, 5);
    EXPECT_FALSE(rows[0].isChild);
    g->expanded = true;
    rows = JobTransferNotifier::_buildCombinedList({g});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].isChild);
    EXPECT_EQ(rows[2].name, "b");

    // An invisible group contributes no rows at all, not even its group row.
    g->visible = false;
    EXPECT_TRUE(JobTransferNotifier::_buildCombinedList({g}).isEmpty());
}

TEST(JobRowsTest, InTransferFilesFirstAndFinishedOnesDropped)
{
    auto g = group(QStringLiteral("job/8"));
    const QString t0 = kStart.toString(Qt::ISODateWithMs);
    // addTransferredItem marks a file as in transfer; put with checked true adds a finished file.
    g->addTransferredItem(file("first", 1, t0, t0));   // seen first
    g->addTransferredItem(file("second", 1, t0, t0));
    g->addTransferredItem(file("done", 1, t0, t0));
    for (const char* n : {"f1", "f2", "done"})
        g->transferredItems.put(file(QString::fromLatin1(n), 1, "", "", true));

    const QList<TransferJob> rows = JobTransferNotifier::_buildCombinedList({g});
    QStringList names;
    for (const TransferJob& r : rows)
        names << r.name;
    // In-transfer files follow the group row, then finished ones; "done" appears once because
    // finishing removes it from the in-transfer list. Rows list "first" before "second", while
    // recentItems holds the newest first.
    EXPECT_EQ(names, (QStringList{"", "first", "second", "f1", "f2", "done"}));
    // The finished file no longer counts as in transfer.
    ASSERT_EQ(g->recentItems.size(), 2);
    EXPECT_EQ(g->recentItems[0].name, "second");
}

TEST(JobRowsTest, FileRowCells)
{
    auto g = group(QStringLiteral("job/2"));
    // Cells traced: any group error shows "Error" on the group row; a checked file reads "1/1", an
    // unchecked one "-", and a failed one "0/1" with its own error. A file row takes its size as
    // totalBytes and its type from the group kind.
    g->transferredItems.put(file("only-checked", 0, "", "", true));
    g->transferredItems.put(file("not-checked", 5, "", "", false));
    g->transferredItems.put(file("failed", 5, "", "", true, QStringLiteral("boom")));
    g->errors = 1;
    const QList<TransferJob> rows = JobTransferNotifier::_buildCombinedList({g});
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].error, "Error");
    EXPECT_EQ(rows[1].getFiles(), "1/1");
    EXPECT_EQ(rows[2].getFiles(), "-");
    EXPECT_EQ(rows[3].getFiles(), "0/1");
    EXPECT_EQ(rows[3].error, "boom");
    EXPECT_EQ(rows[2].totalBytes, 5);
    EXPECT_EQ(rows[2].jobType, "Copy");
}

TEST(JobRowsTest, GroupSpeedCorrection)
{
    const QString t0 = kStart.toString(Qt::ISODateWithMs);
    const QString t1 = kStart.addSecs(1).toString(Qt::ISODateWithMs);
    // Speed 0: the average of the file speeds.
    auto g = group(QStringLiteral("job/1"));
    g->transferredItems.put(file("a", 2000, t0, t1));
    g->transferredItems.put(file("b", 4000, t0, t1));
    EXPECT_DOUBLE_EQ(JobTransferNotifier::_buildCombinedList({g})[0].speed, 3000);
    g->expanded = false;
    // A collapsed group gets no correction and keeps its own speed of 0.
    EXPECT_DOUBLE_EQ(JobTransferNotifier::_buildCombinedList({g})[0].speed, 0);

    // One file still in transfer: the sum of the file speeds.
    auto h = group(QStringLiteral("job/2"));
    h->speed = 500;
    h->addTransferredItem(file("moving", 1000, t0, t1));
    h->transferredItems.put(file("c", 5000, t0, t1));
    // 1000 B/s for the moving file plus 5000 B/s for c replaces the reported 500 with 6000.
    EXPECT_DOUBLE_EQ(JobTransferNotifier::_buildCombinedList({h})[0].speed, 6000);
    // Two in transfer: rclone's figure stands.
    h->addTransferredItem(file("moving2", 1000, t0, t1));
    EXPECT_DOUBLE_EQ(JobTransferNotifier::_buildCombinedList({h})[0].speed, 500);
}

TEST(JobRowsTest, DeleteGroupShowsDeletedFileCount)
{
    auto g = group(QStringLiteral("job/4"), JobGroupType::delete_);
    StatsItem s;
    s.deletes = 6;
    s.deletedDirs = 2;
    // Six deleted files and two deleted folders; only the files are shown, and a delete row has no
    // progress bar.
    g->updateStats(s);
    const TransferJob r = JobTransferNotifier::_buildCombinedList({g})[0];
    EXPECT_EQ(r.jobType, "Delete");
    EXPECT_FALSE(job_group_type::showProgress(r.jobType));
    EXPECT_EQ(r.getFiles(), "6");
}

TEST(JobRowsTest, NoDuplicateFileRowsForOneJob)
{
    // The same job listed twice (an old stored group beside a new one of the
    // same id) shows each file once.
    auto a = group(QStringLiteral("job/9"));
    auto b = group(QStringLiteral("job/9"));
    a->transferredItems.put(file("same", 1, "", ""));
    b->transferredItems.put(file("same", 1, "", ""));
    b->transferredItems.put(file("other", 1, "", ""));
    const QList<TransferJob> rows = JobTransferNotifier::_buildCombinedList({a, b});
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[3].name, "other");
}
