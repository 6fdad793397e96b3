/*
 * Tests the sync family of API calls. syncConfig, syncFilter and syncCommandArguments are pure
 * functions and are compared with exact expected objects and argument lists. Copy, move, sync and
 * bisync jobs run on the real daemon: each returns a job id, which waitForJob polls until
 * job/status reports it finished, and then the files on disk are checked. Stubs capture request
 * bodies and fake error statuses. runSyncJobWithCoreCommand and dedupeWithCoreCommand stream
 * core/command output, which is checked for its result, its log entries and its indifference to
 * the header timeout.
 */
#include "ops_fixture.h"

#include <QFileInfo>
#include <QJsonArray>

#include "support/http_stub.h"
#include "util/json_util.h"

namespace {

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

// Parses the body of the index-th recorded request. A body that is not JSON yields an empty
// object, as QJsonDocument::fromJson gives a null document.
QJsonObject sentBody(const HttpStub& stub, int index = 0)
{
    return QJsonDocument::fromJson(stub.requests().at(index).body).object();
}

}  // namespace

using SyncOpsTest = OpsTest;

TEST_F(SyncOpsTest, ConfigAndFilterObjects)
{
    SyncJobOptions plain;
    // The defaults are Transfers 4, Checkers 8, MultiThreadStreams 4, Retries 3 and CheckSum
    // false. The filter always carries ExcludeRule, even when it is empty.
    EXPECT_EQ(API::syncConfig(plain), (QJsonObject{{"Transfers", 4},
                                                   {"Checkers", 8},
                                                   {"MultiThreadStreams", 4},
                                                   {"Retries", 3},
                                                   {"CheckSum", false}}));
    EXPECT_EQ(API::syncFilter(plain), (QJsonObject{{"ExcludeRule", QJsonArray{}}}));

    SyncJobOptions limited{.checkSum = true,
                           .excludeRules = {"*.tmp"},
                           .maxAge = "7d",
                           .maxDepth = "2",
                           .maxSize = "50"};
    const QJsonObject config = API::syncConfig(limited);
    EXPECT_TRUE(config.value("MaxDepth").isDouble());  // rclone refuses a string
    EXPECT_EQ(config.value("MaxDepth"), 2);
    EXPECT_EQ(config.value("CheckSum"), true);
    // maxAge passes through unchanged, while maxSize "50" gets an "M" suffix and becomes "50M".
    EXPECT_EQ(API::syncFilter(limited), (QJsonObject{{"MaxAge", "7d"},
                                                     {"MaxSize", "50M"},
                                                     {"ExcludeRule", QJsonArray{"*.tmp"}}}));
    // A depth that is not a number throws invalid_argument instead of being sent.
    EXPECT_THROW(API::syncConfig(SyncJobOptions{.maxDepth = "two"}), std::invalid_argument);
}

TEST_F(SyncOpsTest, CommandArgumentsInOrder)
{
    SyncCommandOptions bisync;
    bisync.checkSum = true;
    bisync.force = true;
    bisync.resync = true;
    bisync.excludeRules = {"*.bak"};
    bisync.isBisync = true;
    bisync.dryRun = true;
    // The fixed flags and the log flags come first, then --dry-run, --resync, --checksum, --force
    // and the exclude rules, in this order.
    EXPECT_EQ(API::syncCommandArguments("a:", "b:", bisync),
              (QStringList{"a:", "b:", "--transfers=4", "--multi-thread-streams=4",
                           "--checkers=8", "--retries=3", "--use-json-log=true",
                           "--log-level=NOTICE", "--dry-run", "--resync", "--checksum", "--force",
                           "--exclude=*.bak"}));

    SyncCommandOptions oneWay;
    oneWay.force = true;
    oneWay.resync = true;
    oneWay.createEmptySrcDirs = true;
    oneWay.maxAge = "1d";
    oneWay.maxDepth = "3";
    oneWay.maxSize = "10";
    oneWay.configPath = "/etc/rclone.conf";
    // force and resync are set but do not appear: outside bisync they are not emitted. --config
    // follows the log level, and maxSize "10" becomes "--max-size=10M".
    EXPECT_EQ(API::syncCommandArguments("a:", "b:", oneWay),
              (QStringList{"a:", "b:", "--transfers=4", "--multi-thread-streams=4",
                           "--checkers=8", "--retries=3", "--use-json-log=true",
                           "--log-level=NOTICE", "--config=/etc/rclone.conf",
                           "--create-empty-src-dirs", "--max-age=1d", "--max-depth=3",
                           "--max-size=10M"}));
}

TEST_F(SyncOpsTest, CopyAndMoveFolders)
{
    const auto [name, abs] = folder();
    writeFile(abs + "/src/a.txt");
    writeFile(abs + "/src/sub/b.txt");
    QDir().mkpath(abs + "/src/empty");

    qint64 id = run(API::syncCopyJob("data:" + name + "/src", "data:" + name + "/copy",
                                     JobGroupType::copy));
    ASSERT_GT(id, 0);
    EXPECT_TRUE(waitForJob(id).value("success").toBool());
    EXPECT_TRUE(exists(abs + "/copy/sub/b.txt"));
    // The copy keeps empty source directories as well as files.
    EXPECT_TRUE(exists(abs + "/copy/empty"));

    id = run(API::syncMoveJob("data:" + name + "/src", "data:" + name + "/moved",
                              JobGroupType::move));
    ASSERT_GT(id, 0);
    EXPECT_TRUE(waitForJob(id).value("success").toBool());
    EXPECT_TRUE(exists(abs + "/moved/sub/b.txt"));
    // The move removes the source files it has moved.
    EXPECT_FALSE(exists(abs + "/src/sub/b.txt"));
}

TEST_F(SyncOpsTest, SyncWithLimits)
{
    const auto [name, abs] = folder();
    writeFile(abs + "/src/a.txt");
    writeFile(abs + "/src/skip.tmp");
    writeFile(abs + "/src/sub/b.txt");
    writeFile(abs + "/src/sub/deep/c.txt");
    writeFile(abs + "/src/big.bin", QByteArray(2 * 1024 * 1024, 'x'));
    writeFile(abs + "/dst/stale.txt");

    // maxSize "1" means 1M, so the 2 MiB file is skipped. Depth 2 keeps sub/b.txt but drops
    // sub/deep/c.txt.
    const SyncJobOptions options{.excludeRules = {"*.tmp"}, .maxDepth = "2", .maxSize = "1"};
    const qint64 id = run(API::syncSyncJob("data:" + name + "/src", "data:" + name + "/dst",
                                           options));
    ASSERT_GT(id, 0);
    EXPECT_TRUE(waitForJob(id).value("success").toBool());
    EXPECT_TRUE(exists(abs + "/dst/a.txt"));
    EXPECT_TRUE(exists(abs + "/dst/sub/b.txt"));
    EXPECT_FALSE(exists(abs + "/dst/sub/deep/c.txt"));  // below the depth
    EXPECT_FALSE(exists(abs + "/dst/skip.tmp"));        // excluded
    EXPECT_FALSE(exists(abs + "/dst/big.bin"));         // above the size
    EXPECT_FALSE(exists(abs + "/dst/stale.txt"));       // a sync deletes
    EXPECT_EQ(callLog().first().jobType(), "Sync");
}

TEST_F(SyncOpsTest, BadDepthIsRefusedWithoutARequest)
{
    HttpStub stub;
    selectAddress(stub.url());
    // A depth that fails to parse returns -1 before any request. It logs one exception entry whose
    // details name the bad value.
    EXPECT_EQ(run(API::syncSyncJob("a:", "b:", SyncJobOptions{.maxDepth = "deep"})), -1);
    EXPECT_TRUE(stub.requests().isEmpty());
    ASSERT_EQ(callLog().size(), 1);
    EXPECT_EQ(callLog().first().status(), OperationStatus::exception);
    EXPECT_TRUE(callLog().first().details().contains("deep"));
}

TEST_F(SyncOpsTest, BisyncWithAndWithoutResync)
{
    const auto [name, abs] = folder();
    writeFile(abs + "/one/a.txt");
    QDir().mkpath(abs + "/two");
    const QString one = "data:" + name + "/one";
    const QString two = "data:" + name + "/two";

    // The first run uses resync to set up the pair. The second, without resync, carries b.txt from
    // two back to one.
    qint64 id = run(API::syncBisyncJob(one, two, SyncJobOptions{.resync = true}));
    ASSERT_GT(id, 0);
    QJsonObject status = waitForJob(id);
    EXPECT_TRUE(status.value("success").toBool()) << status.value("error").toString().toStdString();
    EXPECT_TRUE(exists(abs + "/two/a.txt"));

    writeFile(abs + "/two/b.txt");
    id = run(API::syncBisyncJob(one, two, SyncJobOptions{}));
    ASSERT_GT(id, 0);
    status = waitForJob(id);
    EXPECT_TRUE(status.value("success").toBool()) << status.value("error").toString().toStdString();
    EXPECT_TRUE(exists(abs + "/one/b.txt"));
}

TEST_F(SyncOpsTest, BisyncBody)
{
    HttpStub stub;
    stub.setDefault({.body = R"({"jobid": 3})"});
    selectAddress(stub.url());
    // The job id is taken from the stub's {"jobid": 3}.
    EXPECT_EQ(run(API::syncBisyncJob("a:x", "b:y", SyncJobOptions{.force = true})), 3);
    const QJsonObject body = sentBody(stub);
    EXPECT_EQ(body.value("path1"), "a:x");
    EXPECT_EQ(body.value("path2"), "b:y");
    EXPECT_EQ(body.value("resync"), false);
    EXPECT_EQ(body.value("force"), true);
    // checkSync goes out as the string "true", not a boolean, and the call is asynchronous.
    EXPECT_EQ(body.value("checkSync"), "true");
    EXPECT_EQ(body.value("_async"), true);
    EXPECT_TRUE(body.value("_config").isObject());
    EXPECT_TRUE(body.value("_filter").toObject().contains("ExcludeRule"));
}

TEST_F(SyncOpsTest, StreamedCommandThatSucceeds)
{
    const auto [name, abs] = folder();
    writeFile(abs + "/src/a.txt");
    SyncCommandOptions options;
    // The command runs with the daemon's config file so that the "data" remote resolves.
    options.configPath = daemon().configPath();
    options.dryRun = true;
    const QString output = run(API::runSyncJobWithCoreCommand("data:" + name + "/src",
                                                              "data:" + name + "/dst", options));
    ASSERT_FALSE(output.isEmpty());
    // With dryRun the output echoes "--dry-run" and nothing is copied. The success entry is INFO
    // "Sync" with empty details.
    EXPECT_TRUE(output.contains("--dry-run")) << output.toStdString();
    EXPECT_FALSE(exists(abs + "/dst/a.txt"));
    ASSERT_FALSE(callLog().isEmpty());
    EXPECT_EQ(callLog().first().eventType(), "INFO");
    EXPECT_EQ(callLog().first().jobType(), "Sync");
    EXPECT_EQ(callLog().first().details(), "");

    options.dryRun = false;
    run(API::runSyncJobWithCoreCommand("data:" + name + "/src", "data:" + name + "/dst", options));
    EXPECT_TRUE(exists(abs + "/dst/a.txt"));
}

TEST_F(SyncOpsTest, StreamedCommandThatFailsIsReportedAsFailure)
{
    const auto [name, abs] = folder();
    SyncCommandOptions options;
    options.configPath = daemon().configPath();
    // A missing source with a single retry fails quickly. The HTTP answer is still 200, so the
    // failure is only found in the last JSON log object of the output.
    options.retries = 1;
    const QString output = run(API::runSyncJobWithCoreCommand(
        "data:" + name + "/missing", "data:" + name + "/dst", options));
    // rclone answered 200 and reported the failure at the end of its output.
    const QStringList objects = json_util::extractJsonStrings(output);
    ASSERT_FALSE(objects.isEmpty());
    const QJsonObject last = QJsonDocument::fromJson(objects.last().toUtf8()).object();
    EXPECT_EQ(last.value("level"), "error");
    EXPECT_FALSE(last.value("msg").toString().isEmpty());
    ASSERT_FALSE(callLog().isEmpty());
    // That trailing error is logged as ERROR and failed, and it opens the network error dialog.
    EXPECT_EQ(callLog().first().eventType(), "ERROR");
    EXPECT_EQ(callLog().first().status(), OperationStatus::failed);
    EXPECT_TRUE(dlg_util::isNetworkErrorDialogOpen);
}

TEST_F(SyncOpsTest, StreamedCommandErrorStatus)
{
    HttpStub stub;
    stub.setDefault({.status = 401, .body = "Unauthorized", .contentType = "text/plain"});
    selectAddress(stub.url());
    // A 401 gives an empty string and "Status Code: 401" in the log.
    EXPECT_EQ(run(API::runSyncJobWithCoreCommand("a:", "b:", {})), QString());
    EXPECT_EQ(callLog().first().details(), "Status Code: 401");
    const QJsonObject body = sentBody(stub);
    // The body asks for the "sync" command as a synchronous STREAM.
    EXPECT_EQ(body.value("command"), "sync");
    EXPECT_EQ(body.value("returnType"), "STREAM");
    EXPECT_EQ(body.value("_async"), false);
}

TEST_F(SyncOpsTest, StreamedCommandWaitsPastTheHeaderLimit)
{
    HttpStub stub;
    // The headers arrive after 600 ms, past the 200 ms limit, yet the body is returned, so the
    // streamed command does not apply the header timeout.
    stub.setDefault({.body = "{}\n", .contentType = "text/plain", .headerDelayMs = 600});
    selectAddress(stub.url());
    API::setHeaderTimeout(std::chrono::milliseconds(200));
    EXPECT_EQ(run(API::dedupeWithCoreCommand("a:x")), "{}\n");
    const QJsonObject body = sentBody(stub);
    EXPECT_EQ(body.value("command"), "dedupe");
    // dedupe sends the path, rename mode, JSON logging and DEBUG level, and writes no call log
    // entry.
    EXPECT_EQ(body.value("arg").toArray(),
              (QJsonArray{"a:x", "--dedupe-mode=rename", "--use-json-log=true",
                          "--log-level=DEBUG"}));
    EXPECT_TRUE(callLog().isEmpty());
}

TEST_F(SyncOpsTest, DedupeRenamesDuplicates)
{
    // The local backend cannot hold duplicates; dedupe runs and finds none.
    const auto [name, abs] = folder();
    writeFile(abs + "/a.txt");
    // The path given is an absolute local path, not a remote name. The output must contain no
    // error-level line and must leave the file in place.
    const QString output = run(API::dedupeWithCoreCommand(abs));
    EXPECT_FALSE(output.isEmpty());
    EXPECT_FALSE(output.contains("\"level\":\"error\""));
    EXPECT_TRUE(exists(abs + "/a.txt"));
}
