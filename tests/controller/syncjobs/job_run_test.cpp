#include <QFile>

#include "controller/syncjobs/syncjobs_fixture.h"
#include "controller/job_group_manager.h"

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

TEST(JobDocument, NewJobDocumentAndRoundTrip)
{
    const JobConfig config = JobConfig::newJob();
    EXPECT_EQ(s(config.toJson()),
              R"({"source":null,"sourcePath":"","target":null,"targetPath":"","syncDirection":0,)"
              R"("createEmptyDir":true,"transfers":4,"multiThreadStreams":4,"numEqualityCheckers":8,)"
              R"("resyncEnabled":false,"checkSumEnabled":false,"forceSync":false,"retries":3,"maxSize":"",)"
              R"("maxSizeEnabled":false,"maxAge":"","maxAgeEnabled":false,"maxDepth":"","maxDepthEnabled":false,)"
              R"("excludeRules":[],"excludeRulesEnabled":["*.gdoc","*.gdraw","*.gjam","*.gform","*.gscript",)"
              R"("*.gsheet","*.gslides","*.gtable","*.boxnote","*.webdoc"],"enableScheduling":false,)"
              R"("minutes":"","hours":"","daysOfWeek":"","daysOfMonth":"","months":""})");
    JobConfig changed = config;
    changed.source = "src \"quoted\"";
    changed.maxAge = "2y30d";
    changed.maxAgeEnabled = true;
    changed.minutes = JobConfig::compactField(" 0, 30 ");
    EXPECT_EQ(s(changed.minutes), "0,30");
    EXPECT_EQ(JobConfig::fromJson(changed.toJson()), changed);
}

TEST(JobDocument, AbsentKeysTakeDefaultsWrongTypesFail)
{
    const JobConfig empty = JobConfig::fromJson("{}");
    EXPECT_TRUE(empty.createEmptyDir);
    EXPECT_EQ(empty.multiThreadStreams, 4);
    EXPECT_EQ(empty.retries, 3);
    EXPECT_EQ(empty.transfers, 4);
    EXPECT_EQ(empty.numEqualityCheckers, 8);
    EXPECT_TRUE(empty.excludeRulesEnabled.isEmpty());
    EXPECT_EQ(JobConfig::fromJson(R"({"transfers":null})").transfers, 4);

    const SyncJobOptions options = JobConfig::fromJson(R"({"maxAge":"1d","maxSize":"5","maxSizeEnabled":true})")
                                       .toSyncOptions(false);
    EXPECT_FALSE(options.maxAge.has_value()) << "a limit passes only when enabled";
    EXPECT_EQ(s(options.maxSize.value_or("")), "5");
    EXPECT_EQ(options.multiThreadStreams, 4);
    EXPECT_TRUE(options.createEmptySrcDirs);
    EXPECT_FALSE(options.resync);
    EXPECT_TRUE(JobConfig::fromJson(R"({"forceSync":true})").toSyncOptions(true, true).resync);

    for (const char* bad : {"[]", "nonsense", R"({"transfers":"4"})", R"({"transfers":4.5})",
                            R"({"createEmptyDir":1})", R"({"excludeRulesEnabled":[1]})", R"({"minutes":5})"})
        EXPECT_THROW(JobConfig::fromJson(bad), std::exception) << bad;
}

TEST(CollectRunResult, ErrorLines)
{
    EXPECT_FALSE(job_run::collectRunResult("plain text").error);
    const auto one = job_run::collectRunResult(R"(x {"level":"error","msg":"boom"} y {"level":"notice","msg":"n"})");
    EXPECT_TRUE(one.error);
    EXPECT_EQ(one.details, QStringList{"boom"});
    EXPECT_TRUE(job_run::collectRunResult(R"({"level":"notice","msg":"n"})").details.isEmpty());
}

TEST_F(SyncJobsTest, DISABLED_SavedSyncRunsAndLeavesHistory)
{
    const auto [src, srcAbs] = folder();
    const auto [dst, dstAbs] = folder();
    writeFile(srcAbs + "/a.txt", "hello");
    writeFile(srcAbs + "/sub/b.txt", "world");
    writeFile(srcAbs + "/skip.gdoc", "placeholder");
    writeFile(dstAbs + "/stale.txt", "old");
    const Job job = saved(makeJob("sync job", Job::kTypeSync, src, dst));

    auto task = job_run::runSyncAndWait(job, true);
    // The row is "running" while rclone works.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !QCoro::waitFor(History::getHistoryOfJob(*job.id.value())).isEmpty();
        },
        10000));
    const std::optional<qint64> historyId = QCoro::waitFor(std::move(task));
    ASSERT_TRUE(historyId.has_value());

    EXPECT_TRUE(QFile::exists(dstAbs + "/a.txt"));
    EXPECT_TRUE(QFile::exists(dstAbs + "/sub/b.txt"));
    EXPECT_FALSE(QFile::exists(dstAbs + "/skip.gdoc")) << "catalogue patterns are excluded";
    EXPECT_FALSE(QFile::exists(dstAbs + "/stale.txt"));

    const auto row = QCoro::waitFor(History::getHistory(*historyId));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(s(row->status.valueOr("")), "completed");
    EXPECT_EQ(row->executionType.valueOr(-1), 1);
    EXPECT_EQ(row->numFiles.valueOr(-1), 2);
    const Job stamped = QCoro::waitFor(Job::get(*job.id.value()));
    EXPECT_FALSE(stamped.lastExecution.valueOr("").isEmpty());
}

TEST_F(SyncJobsTest, DISABLED_SavedBisyncRunsEndToEnd)
{
    const auto [one, oneAbs] = folder();
    const auto [two, twoAbs] = folder();
    writeFile(oneAbs + "/left.txt", "l");
    writeFile(twoAbs + "/right.txt", "r");
    JobConfig config = JobConfig::newJob();
    config.syncDirection = 1;
    config.resyncEnabled = true;
    const Job job = saved(makeJob("bisync job", Job::kTypeBisync, one, two, config));
    const std::optional<qint64> historyId = QCoro::waitFor(job_run::runSyncAndWait(job));
    ASSERT_TRUE(historyId.has_value());
    EXPECT_TRUE(QFile::exists(oneAbs + "/right.txt"));
    EXPECT_TRUE(QFile::exists(twoAbs + "/left.txt"));
    const auto row = QCoro::waitFor(History::getHistory(*historyId));
    EXPECT_EQ(s(row->status.valueOr("")), "completed");
    EXPECT_EQ(row->executionType.valueOr(-1), 0);
}

TEST_F(SyncJobsTest, DISABLED_FailingRunIsRecordedAsError)
{
    const auto [dst, dstAbs] = folder();
    // A bisync without a previous resync fails inside rclone.
    const Job job = saved(makeJob("failing", Job::kTypeBisync, "no/such/folder", dst));
    const std::optional<qint64> historyId = QCoro::waitFor(job_run::runSyncAndWait(job));
    ASSERT_TRUE(historyId.has_value());
    const auto row = QCoro::waitFor(History::getHistory(*historyId));
    EXPECT_EQ(s(row->status.valueOr("")), "error");
    EXPECT_FALSE(row->failureDetails.valueOr("").isEmpty());
}

TEST_F(SyncJobsTest, JobsThatCannotRunSendNothing)
{
    EXPECT_FALSE(job_run::runSync(std::nullopt));
    Job noSource = makeJob("x", Job::kTypeSync, "a", "b");
    noSource.srcRemote.setNull();
    EXPECT_FALSE(job_run::runSync(noSource));
    Job badDocument = makeJob("x", Job::kTypeSync, "a", "b");
    badDocument.configJson = QStringLiteral("[]");
    EXPECT_FALSE(job_run::runSync(badDocument));
    JobConfig depth;
    depth.maxDepth = "deep";
    depth.maxDepthEnabled = true;
    EXPECT_FALSE(job_run::runSync(makeJob("x", Job::kTypeSync, "a", "b", depth)));
}

TEST_F(SyncJobsTest, DISABLED_UnsavedJobRunsUnderIdMinusOne)
{
    const auto [src, srcAbs] = folder();
    const auto [dst, dstAbs] = folder();
    writeFile(srcAbs + "/a.txt");
    Job job = makeJob("standalone", Job::kTypeSync, src, dst);
    job.id = -1;
    const std::optional<qint64> historyId = QCoro::waitFor(job_run::runSyncAndWait(job));
    ASSERT_TRUE(historyId.has_value());
    EXPECT_EQ(QCoro::waitFor(History::getHistory(*historyId))->jobId.valueOr(0), -1);
    EXPECT_TRUE(QFile::exists(dstAbs + "/a.txt"));
}

}  // namespace
