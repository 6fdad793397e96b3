/*
 * Tests the job settings document, the scan of run output for error lines, and saved sync and
 * bisync runs on the daemon that the SyncJobsTest fixture provides. JobConfig turns to and from
 * JSON, and toSyncOptions turns it into the options a run is sent with. The run tests hook the
 * status notifier's jobStarted signal through watchStart, which records what the database and
 * group manager show at that moment. Each run is awaited with QCoro::waitFor. The tests then check
 * the destination folders, the history row the run returns, the job's lastExecution stamp and the
 * API call log.
 */
#include <QFile>

#include "controller/syncjobs/syncjobs_fixture.h"
#include "controller/job_group_manager.h"
#include "controller/provider/job_status_provider.h"

namespace {

// Turns a QString into a std::string so gtest can compare it and print it readably on failure.
std::string s(const QString& text)
{
    return text.toStdString();
}

TEST(JobDocument, NewJobDocumentAndRoundTrip)
{
    const JobConfig config = JobConfig::newJob();
    // Pins the exact text of a new job: key order and every default. Note that the pattern list
    // sits under "excludeRulesEnabled" while "excludeRules" starts empty.
    EXPECT_EQ(s(config.toJson()),
              R"({"source":null,"sourcePath":"","target":null,"targetPath":"","syncDirection":0,)"
              R"("createEmptyDir":true,"transfers":4,"multiThreadStreams":4,"numEqualityCheckers":8,)"
              R"("resyncEnabled":false,"checkSumEnabled":false,"forceSync":false,"retries":3,"maxSize":"",)"
              R"("maxSizeEnabled":false,"maxAge":"","maxAgeEnabled":false,"maxDepth":"","maxDepthEnabled":false,)"
              R"("excludeRules":[],"excludeRulesEnabled":["*.gdoc","*.gdraw","*.gjam","*.gform","*.gscript",)"
              R"("*.gsheet","*.gslides","*.gtable","*.boxnote","*.webdoc"],"enableScheduling":false,)"
              R"("minutes":"","hours":"","daysOfWeek":"","daysOfMonth":"","months":""})");
    JobConfig changed = config;
    // Embedded quotes check that toJson escapes strings, so fromJson reads the same value back.
    changed.source = "src \"quoted\"";
    changed.maxAge = "2y30d";
    changed.maxAgeEnabled = true;
    // compactField removes the spaces around comma-separated items, so " 0, 30 " becomes "0,30".
    changed.minutes = JobConfig::compactField(" 0, 30 ");
    EXPECT_EQ(s(changed.minutes), "0,30");
    // The round trip must give back a config equal to the changed one, field for field.
    EXPECT_EQ(JobConfig::fromJson(changed.toJson()), changed);
}

TEST(JobDocument, AbsentKeysTakeDefaultsWrongTypesFail)
{
    // Absent keys take the newJob defaults, with one exception: excludeRulesEnabled comes back
    // empty rather than holding the pattern list.
    const JobConfig empty = JobConfig::fromJson("{}");
    EXPECT_TRUE(empty.createEmptyDir);
    EXPECT_EQ(empty.multiThreadStreams, 4);
    EXPECT_EQ(empty.retries, 3);
    EXPECT_EQ(empty.transfers, 4);
    EXPECT_EQ(empty.numEqualityCheckers, 8);
    EXPECT_TRUE(empty.excludeRulesEnabled.isEmpty());
    // An explicit null is read like an absent key and gets the default.
    EXPECT_EQ(JobConfig::fromJson(R"({"transfers":null})").transfers, 4);

    // maxAge is given but not enabled, so it is dropped; maxSize is enabled, so its string "5"
    // passes through unchanged.
    const SyncJobOptions options = JobConfig::fromJson(R"({"maxAge":"1d","maxSize":"5","maxSizeEnabled":true})")
                                       .toSyncOptions(false);
    EXPECT_FALSE(options.maxAge.has_value()) << "a limit passes only when enabled";
    EXPECT_EQ(s(options.maxSize.value_or("")), "5");
    EXPECT_EQ(options.multiThreadStreams, 4);
    EXPECT_TRUE(options.createEmptySrcDirs);
    EXPECT_FALSE(options.resync);
    EXPECT_TRUE(JobConfig::fromJson(R"({"forceSync":true})").toSyncOptions(true, true).resync);

    // Each input must throw: a top level that is not an object, text that is not JSON, a string or
    // a fraction where an integer is expected, a number for a bool, a number inside the pattern
    // array, and a number for a text field. No value is converted to another type.
    for (const char* bad : {"[]", "nonsense", R"({"transfers":"4"})", R"({"transfers":4.5})",
                            R"({"createEmptyDir":1})", R"({"excludeRulesEnabled":[1]})", R"({"minutes":5})"})
        EXPECT_THROW(JobConfig::fromJson(bad), std::exception) << bad;
}

TEST(CollectRunResult, ErrorLines)
{
    // Text with no JSON object in it is not an error.
    EXPECT_FALSE(job_run::collectRunResult("plain text").error);
    // JSON objects are found inside surrounding text. Only those whose level is "error" set the
    // flag and add their msg to details, so the notice is left out.
    const auto one = job_run::collectRunResult(R"(x {"level":"error","msg":"boom"} y {"level":"notice","msg":"n"})");
    EXPECT_TRUE(one.error);
    EXPECT_EQ(one.details, QStringList{"boom"});
    EXPECT_TRUE(job_run::collectRunResult(R"({"level":"notice","msg":"n"})").details.isEmpty());
}

// What a run looks like at the moment the notifier takes it up: the job
// cannot end before the slot returns, so the row must read "running".
struct FirstSight {
    // Status of every history row of the saved job, read when jobStarted fires.
    QStringList statuses;
    // Database id that the live job group names; stays unset if no group was found for the run.
    std::optional<qint64> groupJobId;
    // How many times jobStarted fired; a single run must fire it exactly once.
    int calls = 0;
};

void watchStart(QObject* context, qint64 savedId, FirstSight* sight)
{
    // The context object ties the connection's lifetime to the test. The lambda copies the sight
    // pointer, so the FirstSight must outlive the connection. waitFor blocks inside the slot until
    // the history query has finished.
    QObject::connect(&job_status_provider::jobStatusProvider(), &JobStatusNotifier::jobStarted, context,
                     [=](qint64 rcJobId) {
                         ++sight->calls;
                         for (const History& row : QCoro::waitFor(History::getHistoryOfJob(savedId)))
                             sight->statuses << row.status.valueOr("");
                         // The group is looked up by the name JobGroupInfo builds from the
                         // daemon's job id, not from the saved id.
                         const auto group = job_group_manager::jobGroupManager().getJobGroupInfoNoWait(
                             JobGroupInfo::groupName(rcJobId));
                         if (group)
                             sight->groupJobId = group->syncJobDbId;
                     });
}

// Entries of the call log of one job type.
int callLogEntries(const QString& jobType)
{
    // Counts the log entries whose jobType matches the argument exactly.
    int count = 0;
    for (const APICallLog& entry : api_call_log_provider::apiCallLogProvider().state())
        count += entry.jobType() == jobType ? 1 : 0;
    return count;
}

TEST_F(SyncJobsTest, SavedSyncRunsAndLeavesHistory)
{
    // The source holds two ordinary files and one matching a default exclude pattern; the
    // destination holds a file the sync must delete.
    const auto [src, srcAbs] = folder();
    const auto [dst, dstAbs] = folder();
    writeFile(srcAbs + "/a.txt", "hello");
    writeFile(srcAbs + "/sub/b.txt", "world");
    writeFile(srcAbs + "/skip.gdoc", "placeholder");
    writeFile(dstAbs + "/stale.txt", "old");
    const Job job = saved(makeJob("sync job", Job::kTypeSync, src, dst));
    FirstSight sight;
    watchStart(&_ref, *job.id.value(), &sight);

    // The run resolves to the id of the history row it wrote, or to nothing.
    const std::optional<qint64> historyId = QCoro::waitFor(job_run::runSyncAndWait(job, true));
    ASSERT_TRUE(historyId.has_value());
    EXPECT_EQ(sight.calls, 1);
    EXPECT_EQ(sight.statuses, QStringList{"running"});
    // The group's syncJobDbId must equal the saved job's id while the run is live.
    EXPECT_EQ(sight.groupJobId, job.id.value()) << "the live group names the saved job while it runs";

    EXPECT_TRUE(QFile::exists(dstAbs + "/a.txt"));
    EXPECT_TRUE(QFile::exists(dstAbs + "/sub/b.txt"));
    EXPECT_FALSE(QFile::exists(dstAbs + "/skip.gdoc")) << "catalogue patterns are excluded";
    EXPECT_FALSE(QFile::exists(dstAbs + "/stale.txt"));

    const auto row = QCoro::waitFor(History::getHistory(*historyId));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(s(row->status.valueOr("")), "completed");
    // This run passes true and records executionType 1; the bisync run below omits the argument
    // and records 0.
    EXPECT_EQ(row->executionType.valueOr(-1), 1);
    // Two files of five bytes each ("hello" and "world") give 2 files and 10 bytes. The excluded
    // file and the deleted stale file add nothing to these counts.
    EXPECT_EQ(row->numFiles.valueOr(-1), 2);
    EXPECT_EQ(row->numBytes.valueOr(-1), 10);
    EXPECT_TRUE(row->failureDetails.isNull());
    EXPECT_EQ(QCoro::waitFor(History::getHistoryOfJob(*job.id.value())).size(), 1);
    const Job stamped = QCoro::waitFor(Job::get(*job.id.value()));
    // A finished run stamps lastExecution on the saved job row.
    EXPECT_FALSE(stamped.lastExecution.valueOr("").isEmpty());
}

TEST_F(SyncJobsTest, SavedBisyncRunsEndToEnd)
{
    const auto [one, oneAbs] = folder();
    const auto [two, twoAbs] = folder();
    writeFile(oneAbs + "/left.txt", "l");
    writeFile(twoAbs + "/right.txt", "r");
    JobConfig config = JobConfig::newJob();
    // resyncEnabled is set because a bisync without an earlier resync fails, as the failing-run
    // test shows.
    config.syncDirection = 1;
    config.resyncEnabled = true;
    const Job job = saved(makeJob("bisync job", Job::kTypeBisync, one, two, config));
    FirstSight sight;
    watchStart(&_ref, *job.id.value(), &sight);
    const std::optional<qint64> historyId = QCoro::waitFor(job_run::runSyncAndWait(job));
    ASSERT_TRUE(historyId.has_value());
    EXPECT_EQ(sight.statuses, QStringList{"running"});
    // Each side ends up with the other's file, which proves the copy went both ways.
    EXPECT_TRUE(QFile::exists(oneAbs + "/right.txt"));
    EXPECT_TRUE(QFile::exists(twoAbs + "/left.txt"));
    // A short bisync is run once more to collect its error lines (the run
    // waits for it); a clean one leaves the row as it was.
    const auto row = QCoro::waitFor(History::getHistory(*historyId));
    EXPECT_EQ(callLogEntries("Sync"), 2) << "the bisync and the re-run";
    EXPECT_EQ(s(row->status.valueOr("")), "completed") << s(row->failureDetails.valueOr(""));
    EXPECT_EQ(row->executionType.valueOr(-1), 0);
}

TEST(ErrorCollectingRun, IsADryRunWithTheJobsOptions)
{
    // Only resync, createEmptySrcDirs and the exclude rules are set, to see which of them reach
    // the command.
    SyncJobOptions options;
    options.resync = true;
    options.createEmptySrcDirs = true;
    options.excludeRules = QStringList{"*.tmp"};
    // The error-collecting command is a dry-run bisync that keeps the job's resync flag and
    // exclude rules. The second argument is the config file path.
    const SyncCommandOptions command = job_run::errorCollectingOptions(options, "/cfg/rclone.conf");
    EXPECT_TRUE(command.dryRun);
    EXPECT_TRUE(command.isBisync);
    EXPECT_TRUE(command.resync);
    EXPECT_EQ(command.excludeRules, options.excludeRules);
    const QStringList arguments = API::syncCommandArguments("data:a", "data:b", command);
    EXPECT_TRUE(arguments.contains("--dry-run")) << s(arguments.join(' '));
    // createEmptySrcDirs is set in the options, yet the flag must not appear among the arguments.
    EXPECT_FALSE(arguments.contains("--create-empty-src-dirs")) << "rclone's bisync command refuses it";
}

TEST_F(SyncJobsTest, FailingRunIsRecordedAsError)
{
    const auto [dst, dstAbs] = folder();
    // A bisync without a previous resync fails inside rclone.
    const Job job = saved(makeJob("failing", Job::kTypeBisync, "no/such/folder", dst));
    const std::optional<qint64> historyId = QCoro::waitFor(job_run::runSyncAndWait(job));
    ASSERT_TRUE(historyId.has_value());
    const auto row = QCoro::waitFor(History::getHistory(*historyId));
    EXPECT_EQ(s(row->status.valueOr("")), "error");
    // failureDetails holds the daemon's own message, matched without regard to case.
    EXPECT_TRUE(row->failureDetails.valueOr("").contains("bisync aborted", Qt::CaseInsensitive))
        << "rclone's own text: " << s(row->failureDetails.valueOr(""));
    EXPECT_EQ(callLogEntries("Sync"), 2) << "the bisync and the re-run";
    // A failed run still stamps lastExecution on the job.
    EXPECT_FALSE(QCoro::waitFor(Job::get(*job.id.value())).lastExecution.valueOr("").isEmpty());
}

TEST_F(SyncJobsTest, RunLostByTheDaemonIsRecordedAsError)
{
    // A daemon of its own, slow enough that the run is still going when it
    // stops.
    RcloneDaemon slow(RcloneDaemon::Options{{"--bwlimit", "20k"}});
    // Selecting the slow daemon as the connection sends the run to it instead of the fixture's
    // daemon.
    ConnectionController::instance().setSelectedConnection(ConnectionInfo({.displayName = QStringLiteral("slow"),
                                                                           .remoteAddress = slow.url(),
                                                                           .userName = slow.user(),
                                                                           .password = slow.password(),
                                                                           .os = QStringLiteral("linux")}));
    QString srcAbs;
    const QString src = slow.newFolder(&srcAbs);
    const QString dst = slow.newFolder();
    writeFile(srcAbs + "/big.bin", QByteArray(4 * 1024 * 1024, 'b'));
    const Job job = saved(makeJob("lost", Job::kTypeSync, src, dst));
    FirstSight sight;
    watchStart(&_ref, *job.id.value(), &sight);
    // Slots connected to one signal run in the order they were connected. watchStart's slot
    // therefore reads "running" before this one stops the daemon.
    QObject::connect(&job_status_provider::jobStatusProvider(), &JobStatusNotifier::jobStarted, &_ref,
                     [&slow] { slow.stop(); });

    const std::optional<qint64> historyId = QCoro::waitFor(job_run::runSyncAndWait(job));
    ASSERT_TRUE(historyId.has_value());
    EXPECT_EQ(sight.statuses, QStringList{"running"});
    const auto row = QCoro::waitFor(History::getHistory(*historyId));
    EXPECT_EQ(s(row->status.valueOr("")), "error");
    // The lost run is recorded as an error whose details say the daemon stopped answering.
    EXPECT_TRUE(row->failureDetails.valueOr("").contains("stopped answering")) << s(row->failureDetails.valueOr(""));
}

TEST_F(SyncJobsTest, JobsThatCannotRunSendNothing)
{
    // runSync returns false in each case here: no job, a null srcRemote, a configJson that is not
    // an object, and an enabled maxDepth whose value is not a number.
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

TEST_F(SyncJobsTest, UnsavedJobRunsUnderIdMinusOne)
{
    const auto [src, srcAbs] = folder();
    const auto [dst, dstAbs] = folder();
    writeFile(srcAbs + "/a.txt");
    Job job = makeJob("standalone", Job::kTypeSync, src, dst);
    // An id of -1 marks an unsaved job. The history row keeps -1 as its jobId, and no job row is
    // created or stamped.
    job.id = -1;
    const std::optional<qint64> historyId = QCoro::waitFor(job_run::runSyncAndWait(job));
    ASSERT_TRUE(historyId.has_value());
    EXPECT_EQ(QCoro::waitFor(History::getHistory(*historyId))->jobId.valueOr(0), -1);
    EXPECT_TRUE(QFile::exists(dstAbs + "/a.txt"));
    EXPECT_TRUE(QCoro::waitFor(Job::getAll()).isEmpty()) << "no job is stamped or created";
}

}  // namespace
