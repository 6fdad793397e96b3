/*
 * Tests `API` job calls through the `OpsTest` fixture against the shared rclone daemon or an
 * `HttpStub`. Each test makes a folder, runs an `API` coroutine with `run`, waits on asynchronous
 * jobs with `waitForJob`, and then checks files on disk and `callLog()` entries. Returned IDs
 * follow a pattern across these calls: a positive job ID for asynchronous work, 0 for a
 * synchronous answer without a job ID, and -1 for a refused or unreadable answer. Tests switch
 * addresses with `selectAddress` or `selectDaemon`, and a stub's queued answers are consumed in
 * order.
 */
#include "ops_fixture.h"

#include <QFileInfo>
#include <QJsonArray>

#include "support/http_stub.h"

namespace {

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

}  // namespace

using FileOpsTest = OpsTest;

TEST_F(FileOpsTest, JobCycleOfAnAsyncCopy)
{
    // `folder()` yields the folder name relative to the remote and the folder's absolute path on
    // disk.
    const auto [name, abs] = folder();
    writeFile(abs + "/src/a.bin", QByteArray(100000, 'a'));

    // With `true`, the copy runs asynchronously and answers with a positive job ID. The
    // destination may carry a leading slash.
    const qint64 id = run(API::copyFileJob("data", name + "/src/a.bin", "data",
                                           "/" + name + "/dst/a.bin", true, JobGroupType::copy));
    ASSERT_GT(id, 0);
    const QJsonObject finished = waitForJob(id);
    EXPECT_TRUE(finished.value("success").toBool());

    const JobStatus status = run(API::getJobStatus(id));
    EXPECT_EQ(status.id, id);
    EXPECT_EQ(status.finished, true);
    EXPECT_EQ(status.success, true);
    // rclone puts each job's statistics in the group "job/<id>", which `coreStatsJob` and
    // `fetchTransferredJob` filter on.
    EXPECT_EQ(status.group, QStringLiteral("job/%1").arg(id));

    const StatsItem stats = run(API::coreStatsJob(id));
    EXPECT_EQ(stats.bytes, 100000);
    EXPECT_EQ(stats.transfers, 1);

    const QList<TransferredItem> files = run(API::fetchTransferredJob(id));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].name, name + "/src/a.bin");  // rclone names the source
    EXPECT_EQ(files[0].bytes, 100000);
    EXPECT_EQ(files[0].group, QStringLiteral("job/%1").arg(id));
    EXPECT_GE(files[0].getSpeed(), 0.0);
    // An ID of -1 still yields transfers, here at least the copy just made.
    EXPECT_FALSE(run(API::fetchTransferredJob(-1)).isEmpty());

    EXPECT_TRUE(exists(abs + "/dst/a.bin"));
    ASSERT_FALSE(callLog().isEmpty());
    const APICallLog& entry = callLog().first();
    EXPECT_EQ(entry.eventType(), "INFO");
    EXPECT_EQ(entry.jobType(), job_group_type::displayText(JobGroupType::copy));
    EXPECT_EQ(entry.status(), OperationStatus::success);
    EXPECT_TRUE(entry.details().contains("jobid"));
}

TEST_F(FileOpsTest, SynchronousCopyAnswersWithoutJobId)
{
    const auto [name, abs] = folder();
    writeFile(abs + "/a.txt");
    // With `false`, the answer has no job ID and the call returns 0.
    EXPECT_EQ(run(API::copyFileJob("data", name + "/a.txt", "data", name + "/b.txt", false,
                                   JobGroupType::copy)),
              0);
    EXPECT_TRUE(exists(abs + "/b.txt"));
}

TEST_F(FileOpsTest, MoveMkdirRmdirPurge)
{
    const auto [name, abs] = folder();
    writeFile(abs + "/a.txt");

    qint64 id = run(API::moveFileJob("data", name + "/a.txt", "data", name + "/moved/a.txt",
                                     JobGroupType::move));
    ASSERT_GT(id, 0);
    waitForJob(id);
    EXPECT_FALSE(exists(abs + "/a.txt"));
    EXPECT_TRUE(exists(abs + "/moved/a.txt"));

    // Without the last argument, `mkdir` answers synchronously with 0. With `true`, it returns a
    // job ID. The fs name is accepted with or without its colon.
    EXPECT_EQ(run(API::createDirectoryJob("data", name + "/empty", JobGroupType::newFolder)), 0);
    EXPECT_TRUE(exists(abs + "/empty"));
    id = run(API::createDirectoryJob("data:", name + "/empty2", JobGroupType::newFolder, true));
    ASSERT_GT(id, 0);
    waitForJob(id);
    EXPECT_TRUE(exists(abs + "/empty2"));

    EXPECT_EQ(run(API::deleteEmptyDirectoryJob("data", name + "/empty")), 0);
    EXPECT_FALSE(exists(abs + "/empty"));

    id = run(API::deleteDirectoryJob("data", name + "/moved"));
    ASSERT_GT(id, 0);
    waitForJob(id);
    EXPECT_FALSE(exists(abs + "/moved"));
    // A purge is logged under the job type "Delete".
    EXPECT_EQ(callLog().first().jobType(), "Delete");

    // rmdir of a folder that is not empty: rclone refuses, the caller learns -1.
    writeFile(abs + "/full/x");
    EXPECT_EQ(run(API::deleteEmptyDirectoryJob("data", name + "/full")), -1);
    EXPECT_TRUE(exists(abs + "/full/x"));
    const APICallLog failed = callLog().first();
    EXPECT_EQ(failed.eventType(), "ERROR");
    EXPECT_EQ(failed.status(), OperationStatus::failed);
    EXPECT_TRUE(failed.details().startsWith("Status Code: "));
    // A refused call also raises the network error dialog flag.
    EXPECT_TRUE(dlg_util::isNetworkErrorDialogOpen);
}

TEST_F(FileOpsTest, DeleteMultipleFilesDeletesExactlyTheChosenFiles)
{
    const auto [name, abs] = folder();
    // The names hold filter metacharacters `[ ] { } * ?` next to near-misses that an unescaped
    // pattern would match (b1, starX, qq, x.txt). They also include the same file name at other
    // depths (docs/docs/a.txt, docs/sub/a.txt, a.txt). One chosen path starts with a slash.
    const QStringList all = {"docs/a.txt",      "docs/docs/a.txt", "docs/sub/a.txt",
                             "docs/b[1].txt",   "docs/b1.txt",     "docs/{x}.txt",
                             "docs/x.txt",      "a.txt",           "docs/star*.txt",
                             "docs/starX.txt",  "docs/q?.txt",     "docs/qq.txt"};
    for (const QString& f : all)
        writeFile(abs + "/" + f);

    const QStringList chosen = {name + "/docs/a.txt", name + "/docs/b[1].txt",
                                "/" + name + "/docs/{x}.txt", name + "/docs/star*.txt",
                                name + "/docs/q?.txt"};
    const qint64 id = run(API::deleteMultipleFilesJob("data", name + "/docs", chosen));
    ASSERT_GT(id, 0);
    EXPECT_TRUE(waitForJob(id).value("success").toBool());

    for (const QString& f : all) {
        const bool wasChosen = f == "docs/a.txt" || f == "docs/b[1].txt" || f == "docs/{x}.txt"
                               || f == "docs/star*.txt" || f == "docs/q?.txt";
        EXPECT_EQ(exists(abs + "/" + f), !wasChosen) << f.toStdString();
    }
}

TEST_F(FileOpsTest, DeleteMultipleFilesWithNoFilesSendsNothing)
{
    HttpStub stub;
    selectAddress(stub.url());
    // An empty choice returns 0 at once, with no request and no log entry.
    EXPECT_EQ(run(API::deleteMultipleFilesJob("data", "docs", {})), 0);
    EXPECT_TRUE(stub.requests().isEmpty());
    EXPECT_TRUE(callLog().isEmpty());
}

TEST_F(FileOpsTest, DeleteDepthAndRules)
{
    // Depth is the number of path segments plus one. Leading and trailing separators are ignored
    // and a backslash counts as a separator. For example, "docs\\2020" gives 2 + 1 = 3, while ""
    // and "/" give 1.
    const QList<std::pair<const char*, int>> depths = {
        {"", 1},      {"docs", 2},   {"docs/2020", 3}, {"docs\\2020", 3},
        {"/docs", 2}, {"docs/", 2},  {"/a/b", 3},      {"/", 1},
    };
    for (const auto& [path, depth] : depths)
        EXPECT_EQ(API::deleteDepth(path), depth) << path;

    // The rule is the path with a single leading slash, where each glob metacharacter and each
    // backslash is escaped with a backslash.
    const QList<std::pair<const char*, const char*>> rules = {
        {"docs/a.txt", "/docs/a.txt"},
        {"/docs/a.txt", "/docs/a.txt"},
        {"b[1].txt", "/b\\[1\\].txt"},
        {"{x}*?.txt", "/\\{x\\}\\*\\?.txt"},
        {"a\\b", "/a\\\\b"},
    };
    for (const auto& [path, rule] : rules)
        EXPECT_EQ(API::exactPathRule(path), QString::fromUtf8(rule)) << path;
}

TEST_F(FileOpsTest, DeleteMultipleFilesBody)
{
    HttpStub stub;
    stub.setDefault({.body = R"({"jobid": 5})"});
    selectAddress(stub.url());
    // For "docs/2020" the body must carry fs "gdrive:", an empty remote, a MaxDepth of 2 + 1 = 3,
    // one include rule per file, and `_async`.
    EXPECT_EQ(run(API::deleteMultipleFilesJob("gdrive", "docs/2020", {"docs/2020/a.txt"})), 5);
    ASSERT_EQ(stub.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(stub.requests()[0].body).object();
    EXPECT_EQ(body.value("fs"), "gdrive:");
    EXPECT_EQ(body.value("remote"), "");
    EXPECT_EQ(body.value("_config").toObject().value("MaxDepth"), 3);  // a number
    EXPECT_TRUE(body.value("_config").toObject().value("MaxDepth").isDouble());
    EXPECT_EQ(body.value("_filter").toObject().value("IncludeRule").toArray(),
              QJsonArray{"/docs/2020/a.txt"});
    EXPECT_EQ(body.value("_async"), true);
}

TEST_F(FileOpsTest, JobIdOutcomes)
{
    struct Case {
        const char* name;
        HttpStub::Response response;
        qint64 id;
        OperationStatus status;
        const char* details;
    };
    // A body "{}" is a success that returns 0 and logs the body itself. Status 500 is a failure
    // logged as "Status Code: 500". Anything else that is not an object with an integer jobid is
    // an exception with a non-empty log text.
    const QList<Case> cases = {
        {"no job id", {.body = "{}"}, 0, OperationStatus::success, "{}"},
        {"error status", {.status = 500, .body = R"({"error": "x"})"}, -1,
         OperationStatus::failed, "Status Code: 500"},
        {"not an object", {.body = "[1]"}, -1, OperationStatus::exception, nullptr},
        {"text job id", {.body = R"({"jobid": "7"})"}, -1, OperationStatus::exception, nullptr},
        {"fraction job id", {.body = R"({"jobid": 7.5})"}, -1, OperationStatus::exception,
         nullptr},
        {"not json", {.body = "hello", .contentType = "text/plain"}, -1,
         OperationStatus::exception, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpStub stub;
        stub.setDefault(c.response);
        selectAddress(stub.url());
        EXPECT_EQ(run(API::syncCopyJob("a:", "b:", JobGroupType::upload)), c.id);
        ASSERT_FALSE(callLog().isEmpty());
        const APICallLog entry = callLog().first();
        EXPECT_EQ(entry.status(), c.status);
        EXPECT_EQ(entry.jobType(), job_group_type::displayText(JobGroupType::upload));
        if (c.details)
            EXPECT_EQ(entry.details(), c.details);
        else
            EXPECT_FALSE(entry.details().isEmpty());
    }
}

TEST_F(FileOpsTest, RefusedConnectionIsAnException)
{
    // A free loopback port has no listener, so the connection is refused.
    selectAddress(QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort()));
    EXPECT_EQ(run(API::copyFileJob("a", "x", "b", "y", true, JobGroupType::copy)), -1);
    ASSERT_EQ(callLog().size(), 1);
    EXPECT_EQ(callLog().first().status(), OperationStatus::exception);
    EXPECT_FALSE(run(API::cancelJob(1)));
    EXPECT_EQ(callLog().size(), 1);  // cancelling writes no entry
}

TEST_F(FileOpsTest, CancelJob)
{
    const auto [name, abs] = folder();
    // 8 MiB at a 256 KiB/s limit takes about 32 s, leaving time to stop the job mid-transfer.
    writeFile(abs + "/big.bin", QByteArray(8 * 1024 * 1024, 'b'));
    daemon().call("core/bwlimit", {{"rate", "256k"}});
    const qint64 id = run(API::syncCopyJob("data:" + name, "data:" + name + "-copy",
                                           JobGroupType::copy));
    ASSERT_GT(id, 0);
    // A stop that reaches the job before it has started any transfer ends
    // it as a success with nothing done, so stop it mid-transfer.
    const bool transferring = QTest::qWaitFor(
        [&] {
            const QJsonObject stats =
                daemon().call("core/stats", {{"group", QStringLiteral("job/%1").arg(id)}}).json();
            return stats.value("bytes").toInteger() > 0;
        },
        20000);
    EXPECT_TRUE(transferring);
    EXPECT_TRUE(run(API::cancelJob(id)));
    const QJsonObject status = waitForJob(id);
    // Lifts the limit so that later tests on the shared daemon run at full speed.
    daemon().call("core/bwlimit", {{"rate", "off"}});

    const int entries = callLog().size();
    // Cancelling an unknown job returns false and adds no log entry.
    EXPECT_FALSE(run(API::cancelJob(987654)));
    EXPECT_EQ(callLog().size(), entries);

    EXPECT_FALSE(status.value("success").toBool());
    EXPECT_FALSE(status.value("error").toString().isEmpty());
}

TEST_F(FileOpsTest, PublicLink)
{
    HttpStub stub;
    // The three queued answers separate the outcomes: a url gives that text, "{}" gives `nullopt`
    // (no link), and status 500 gives an empty `QString` (failure).
    stub.enqueue({.body = R"({"url": "https://example.invalid/x"})"});
    stub.enqueue({.body = "{}"});
    stub.enqueue({.status = 500});
    selectAddress(stub.url());
    EXPECT_EQ(run(API::getPublicLink("gdrive", "a.txt")), QString("https://example.invalid/x"));
    EXPECT_EQ(run(API::getPublicLink("gdrive", "a.txt")), std::nullopt);
    EXPECT_EQ(run(API::getPublicLink("gdrive", "a.txt")), QString());
    const QJsonObject body = QJsonDocument::fromJson(stub.requests()[0].body).object();
    // The request names the fs with a colon appended and the path as given.
    EXPECT_EQ(body, (QJsonObject{{"fs", "gdrive:"}, {"remote", "a.txt"}}));

    // The local backend has no public links: rclone refuses.
    selectDaemon();
    EXPECT_EQ(run(API::getPublicLink("local", "/tmp")), QString());
}
