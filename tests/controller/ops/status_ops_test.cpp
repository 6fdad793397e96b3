/*
 * Tests the API calls that read daemon state, against the real daemon and against HttpStub
 * answers. getVersion is checked with right, wrong and missing credentials, with no listener and
 * with a silent server, and with a darwin answer that is mapped to "macos". Job status, stats and
 * transferred-item polling are checked for unknown jobs, unreachable hosts and wrongly typed
 * answers, and they write no call log entries. Further tests cover disk usage, the config path,
 * remote names and details, and getTotalSize adding a file count to the compare progress provider.
 */
#include "ops_fixture.h"

#include <QJsonArray>
#include <QStorageInfo>

#include "controller/provider/compare_retrieving_provider.h"
#include "support/http_stub.h"

namespace {

// QCoro::waitFor does not carry an exception out of a task; catch it inside.
QCoro::Task<QString> remoteItemsFailure()
{
    // Yields the runtime_error message, or an empty string when fetchRemoteItems succeeds, so that
    // failures can be compared as text.
    try {
        co_await API::fetchRemoteItems();
    } catch (const std::runtime_error& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

}  // namespace

using StatusOpsTest = OpsTest;

TEST_F(StatusOpsTest, GetVersionByAccount)
{
    // One credential variant: the password and useAccount put on the connection, then the expected
    // responded flag and HTTP status.
    struct Case {
        const char* name;
        QString password;
        bool useAccount;
        bool responded;
        int status;
    };
    // The daemon demands credentials: a wrong password and no account both get 401 while still
    // counting as responded.
    const QList<Case> cases = {
        {"right account", daemon().password(), true, true, 200},
        {"wrong password", "wrong", true, true, 401},
        {"no account", {}, false, true, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh copy, so the os and version filled in by one case cannot hide a
        // failure in the next.
        auto connection = std::make_shared<ConnectionInfo>(daemonConnection());
        connection->passwordController = c.password;
        connection->useAccount = c.useAccount;
        const GetVersionResult result = run(API::getVersion(connection, &_ref));
        EXPECT_EQ(result.responded, c.responded);
        EXPECT_EQ(result.statusCode, c.status);
        if (c.status == 200) {
            EXPECT_FALSE(result.message.has_value());
            // On success getVersion writes os and rcloneVersion into the connection. On failure
            // both read "N/A" and the log details carry the status code.
            EXPECT_EQ(connection->os(), "linux");
            EXPECT_TRUE(connection->rcloneVersion.startsWith("v1."));
            EXPECT_EQ(callLog().first().eventType(), "INFO");
        } else {
            ASSERT_TRUE(result.message.has_value());
            EXPECT_TRUE(result.message->startsWith("Failed to getVersion. Response: "));
            EXPECT_EQ(connection->os(), "N/A");
            EXPECT_EQ(connection->rcloneVersion, "N/A");
            EXPECT_EQ(callLog().first().details(), QStringLiteral("Status Code: %1").arg(c.status));
        }
    }
    EXPECT_FALSE(dlg_util::isNetworkErrorDialogOpen);
}

TEST_F(StatusOpsTest, GetVersionWithoutAnswer)
{
    // Nothing listens on a free loopback port, so there is no response at all: responded is false,
    // statusCode is 0 and a message is still set.
    auto refused = std::make_shared<ConnectionInfo>(ConnectionInfo(
        {.remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort())}));
    GetVersionResult result = run(API::getVersion(refused));
    EXPECT_FALSE(result.responded);
    EXPECT_EQ(result.statusCode, 0);
    EXPECT_TRUE(result.message.has_value());
    EXPECT_EQ(refused->os(), "N/A");
    // getVersion without a reference object writes no call log entry.
    EXPECT_TRUE(callLog().isEmpty());  // no reference, no entry

    HttpStub stub;
    // A silent stub combined with a 200 ms header timeout gives exactly one entry, "getVersion
    // timed out", with status exception.
    stub.setDefault({.silent = true});
    API::setHeaderTimeout(std::chrono::milliseconds(200));
    auto silent = std::make_shared<ConnectionInfo>(ConnectionInfo({.remoteAddress = stub.url()}));
    result = run(API::getVersion(silent, &_ref));
    EXPECT_FALSE(result.responded);
    ASSERT_EQ(callLog().size(), 1);
    EXPECT_EQ(callLog().first().jobType(), "getVersion timed out");
    EXPECT_EQ(callLog().first().status(), OperationStatus::exception);

    HttpStub darwin;
    // rclone's "darwin" is reported as "macos", and a 200 answer with a version makes the result
    // working.
    darwin.setDefault({.body = R"({"os": "darwin", "version": "v1.60.1"})"});
    auto mac = std::make_shared<ConnectionInfo>(ConnectionInfo({.remoteAddress = darwin.url()}));
    EXPECT_TRUE(run(API::getVersion(mac)).isWorking());
    EXPECT_EQ(mac->os(), "macos");
}

TEST_F(StatusOpsTest, JobStatusFailures)
{
    // The real daemon answers an unknown job id with a 500. That job is reported as finished and
    // failed, and its error holds both the status code and rclone's message.
    JobStatus status = run(API::getJobStatus(987654));
    EXPECT_EQ(status.id, 987654);
    EXPECT_EQ(status.finished, true);
    EXPECT_EQ(status.success, false);
    ASSERT_TRUE(status.error.has_value());
    EXPECT_TRUE(status.error->startsWith("Failed to get job status. Status Code: 500"));
    EXPECT_TRUE(status.error->contains("job not found"));

    // With no listener the job stays unfinished, though failed and with an error. coreStatsJob and
    // fetchTransferredJob return empty, and none of the three writes a log entry.
    selectAddress(QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort()));
    status = run(API::getJobStatus(3));
    EXPECT_EQ(status.finished, false);
    EXPECT_EQ(status.success, false);
    EXPECT_FALSE(status.error.value_or("").isEmpty());
    EXPECT_TRUE(run(API::coreStatsJob(3)).isEmpty());
    EXPECT_TRUE(run(API::fetchTransferredJob(3)).isEmpty());
    EXPECT_TRUE(callLog().isEmpty());  // polling writes no entries
}

TEST_F(StatusOpsTest, UnreadableAnswersAreFailures)
{
    HttpStub stub;
    // Three wrongly typed answers, taken in the order of the calls below: a string job id, a
    // string byte count, and a numeric name. Each call treats its answer as a failure.
    stub.enqueue({.body = R"({"id": "x"})"});
    stub.enqueue({.body = R"({"bytes": "many"})"});
    stub.enqueue({.body = R"({"transferred": [{"name": "a"}, {"name": 5}]})"});
    selectAddress(stub.url());
    const JobStatus status = run(API::getJobStatus(4));
    EXPECT_EQ(status.finished, false);
    EXPECT_TRUE(status.error.value_or("").contains("type error"));
    EXPECT_TRUE(run(API::coreStatsJob(4)).isEmpty());
    EXPECT_TRUE(run(API::fetchTransferredJob(4)).isEmpty());
}

TEST_F(StatusOpsTest, TransferredBodiesAndSkippedFiles)
{
    HttpStub stub;
    // Two items with bytes 0: one without an error and one with "boom".
    stub.setDefault({.body = R"({"transferred": [
        {"error": "", "bytes": 0, "size": 1024, "name": "same.txt"},
        {"error": "boom", "bytes": 0, "size": 1024, "name": "bad.txt"}]})"});
    selectAddress(stub.url());
    const QList<TransferredItem> all = run(API::fetchTransferredJob(-1));
    ASSERT_EQ(all.size(), 2);
    // An item with no error and 0 bytes is counted at its full size (1024 here). An item with an
    // error keeps 0.
    EXPECT_EQ(all[0].bytes, 1024);
    EXPECT_EQ(all[1].bytes, 0);
    // Job id -1 sends an empty body, while 12 sends {"group": "job/12"}.
    run(API::fetchTransferredJob(12));
    EXPECT_EQ(QJsonDocument::fromJson(stub.requests()[0].body).object(), QJsonObject{});
    EXPECT_EQ(QJsonDocument::fromJson(stub.requests()[1].body).object(),
              (QJsonObject{{"group", "job/12"}}));
}

TEST_F(StatusOpsTest, DiskUsage)
{
    const auto [name, abs] = folder();
    // The embedded daemon reads this machine's disk, so its Total must equal QStorageInfo's figure
    // for the same path.
    selectDaemon(true);  // the embedded daemon shares our disks
    const auto local = run(API::getDiskUsage(abs));
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->dir, abs);
    EXPECT_EQ(local->info.value("Total"), QStorageInfo(abs).bytesTotal());
    EXPECT_GT(local->info.value("Free"), 0);

    // The external daemon runs on the same machine in this test, so the same totals hold.
    selectDaemon(false);
    const auto remote = run(API::getDiskUsage(abs));
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->info.value("Total"), QStorageInfo(abs).bytesTotal());
    EXPECT_GT(remote->info.value("Free"), 0);

    // No listener yields no value rather than an exception.
    selectAddress(QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort()));
    EXPECT_FALSE(run(API::getDiskUsage(abs)).has_value());
}

TEST_F(StatusOpsTest, ConfigPath)
{
    // rclone 1.60 has no config/paths: an external daemon's path is unknown,
    // the embedded one's is rclone's default unless it was started with one.
    EXPECT_EQ(run(API::getConfigPath()), QString());
    selectDaemon(true);
    const QString path = run(API::getConfigPath());
    EXPECT_TRUE(path.endsWith("rclone.conf")) << path.toStdString();

    HttpStub stub;
    // A config/paths answer is used as is: its "config" entry becomes the result.
    stub.setDefault({.body = R"({"config": "/etc/rc.conf", "cache": "/c"})"});
    selectAddress(stub.url());
    EXPECT_EQ(run(API::getConfigPath()), "/etc/rc.conf");
}

TEST_F(StatusOpsTest, RemoteNamesAndDetails)
{
    // The real daemon's configured remotes include "data" and "local".
    const QStringList names = run(API::fetchRemoteItems());
    EXPECT_TRUE(names.contains("data"));
    EXPECT_TRUE(names.contains("local"));

    // The details come back with "remoteName" added to rclone's answer, even when that answer is
    // empty.
    const QJsonObject details = run(API::fetchRemoteDetails("data"));
    EXPECT_EQ(details.value("type"), "alias");
    EXPECT_EQ(details.value("remoteName"), "data");
    // rclone answers an unknown name with an empty map, not an error.
    EXPECT_EQ(run(API::fetchRemoteDetails("no-such-remote")),
              (QJsonObject{{"remoteName", "no-such-remote"}}));
}

TEST_F(StatusOpsTest, RemoteNamesFailures)
{
    HttpStub stub;
    // Four answers in order. Null remotes and a 500 both give an empty list. Non-JSON text and a
    // non-string name both throw "Failed to fetch remote items".
    stub.enqueue({.body = R"({"remotes": null})"});
    stub.enqueue({.status = 500});
    stub.enqueue({.body = "not json", .contentType = "text/plain"});
    stub.enqueue({.body = R"({"remotes": [1]})"});
    selectAddress(stub.url());
    EXPECT_TRUE(run(API::fetchRemoteItems()).isEmpty());
    EXPECT_TRUE(run(API::fetchRemoteItems()).isEmpty());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(run(remoteItemsFailure()), "Failed to fetch remote items");
    // Only "Authorization", no body.
    const auto& first = stub.requests().first();
    // The first request carries no body and no Content-Type, only an Authorization header.
    EXPECT_TRUE(first.body.isEmpty());
    EXPECT_TRUE(first.header("Content-Type").isEmpty());
    EXPECT_FALSE(first.header("Authorization").isEmpty());

    // An unreachable host throws the same message.
    selectAddress(QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort()));
    EXPECT_EQ(run(remoteItemsFailure()), "Failed to fetch remote items");
}

TEST_F(StatusOpsTest, TotalSizeFeedsTheComparison)
{
    const auto [name, abs] = folder();
    writeFile(abs + "/a");
    writeFile(abs + "/b/c");
    auto& progress = compare_retrieving_provider::compareRetrievingProvider();
    // The provider starts at 10. getTotalSize on a folder with files a and b/c adds 2, giving 12.
    progress.addFileCount(10);
    run(API::getTotalSize("data:" + name));
    EXPECT_EQ(progress.state(), 12);

    // A missing path adds nothing, so the count stays at 12.
    run(API::getTotalSize("data:" + name + "/missing"));
    EXPECT_EQ(progress.state(), 12);
}
