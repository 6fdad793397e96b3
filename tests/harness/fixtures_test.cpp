/*
 * Checks the test support code on its own: the shared daemon and its remotes, TempHome's
 * redirection of standard paths, HttpStub's scripted replies, and the run helper that drives QCoro
 * tasks to completion. Each test uses a fixture the way other suites do, through HTTP, the file
 * system or a task. A fixture that misbehaves therefore fails here rather than inside an unrelated
 * test.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "support/http_stub.h"
#include "support/rclone_daemon.h"
#include "support/run_task.h"
#include "support/temp_home.h"

TEST(RcloneDaemonFixture, AnswersOnlyWithItsAccount)
{
    // call() sends the daemon's own credentials and gets 200. The same endpoint gets 401 both
    // without credentials and with a wrong password.
    auto& daemon = RcloneDaemon::shared();
    EXPECT_EQ(daemon.call("core/version").status, 200);
    EXPECT_EQ(httpPost(daemon.url() + "/core/version", "{}").status, 401);
    EXPECT_EQ(httpPost(daemon.url() + "/core/version", "{}", daemon.user(), "wrong").status, 401);
}

TEST(RcloneDaemonFixture, DataRemoteListsAFreshFolder)
{
    auto& daemon = RcloneDaemon::shared();
    QString abs;
    // newFolder returns the folder as a path on the data remote, for the list call, and writes its
    // absolute local path into abs so the file can be created.
    const QString folder = daemon.newFolder(&abs);
    QFile file(abs + "/hello.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hi");
    file.close();
    const HttpAnswer answer = daemon.call("operations/list", {{"fs", "data:"}, {"remote", folder}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QJsonArray list = answer.json().value("list").toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value("Name").toString(), "hello.txt");
}

TEST(RcloneDaemonFixture, WebdavIsASecondBackend)
{
    auto& daemon = RcloneDaemon::shared();
    // A file written into the WebDAV server's folder shows up at the root of the webdav remote.
    // Size 3 is the length of "abc".
    WebdavServer& webdav = daemon.addWebdavRemote();
    QFile file(webdav.folder() + "/remote.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    const HttpAnswer answer = daemon.call("operations/list", {{"fs", "webdav:"}, {"remote", ""}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QJsonArray list = answer.json().value("list").toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value("Size").toInt(), 3);
}

TEST(RcloneDaemonFixture, StopsByItsOwnPid)
{
    // This is a private daemon, not the shared one, so stopping it leaves the other tests' daemon
    // running. Status 0 after the 2000 ms timeout means no HTTP answer came on the freed port.
    RcloneDaemon daemon;
    const int port = daemon.port();
    daemon.stop();
    EXPECT_FALSE(daemon.isRunning());
    EXPECT_EQ(httpPost(QStringLiteral("http://127.0.0.1:%1/core/version").arg(port), "{}", "u", "p", 2000).status, 0);
}

TEST(TempHomeFixture, StandardPathsStayInside)
{
    // While home exists, both standard locations resolve under its path, and the broadcast-address
    // variable points at the loopback address.
    TempHome home;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_TRUE(config.startsWith(home.path())) << config.toStdString();
    EXPECT_TRUE(docs.startsWith(home.path())) << docs.toStdString();
    EXPECT_EQ(qgetenv("TALVORA_NAS_BROADCAST_ADDRESS"), "127.0.0.1");
}

namespace {
// Posts an empty JSON object, which is the body the stub's request log is checked against below.
QNetworkReply* post(QNetworkAccessManager& manager, const QString& url)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return manager.post(request, QByteArray("{}"));
}
}  // namespace

TEST(HttpStubFixture, LateHeadersNonJsonAndDrop)
{
    HttpStub stub;
    QNetworkAccessManager manager;

    // The headers wait 300 ms. After 100 ms no metaDataChanged has fired, and the time until
    // finished is at least the delay. The plain-text body must come back unchanged.
    stub.enqueue({.status = 200, .body = "not json", .contentType = "text/plain", .headerDelayMs = 300});
    QElapsedTimer sent;
    sent.start();
    QNetworkReply* late = post(manager, stub.url() + "/core/version");
    QSignalSpy metaSpy(late, &QNetworkReply::metaDataChanged);
    QTest::qWait(100);
    EXPECT_EQ(metaSpy.count(), 0);
    QSignalSpy finished(late, &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(3000));
    EXPECT_GE(sent.elapsed(), 300) << "the headers came before their delay";
    EXPECT_EQ(late->readAll(), "not json");
    // The stub records each request's path and body for checks like these.
    ASSERT_EQ(stub.requests().size(), 1);
    EXPECT_EQ(stub.requests()[0].path, "/core/version");
    EXPECT_EQ(stub.requests()[0].body, "{}");

    // Qt resends a request once when its connection drops before any answer,
    // so every answer drops from here on.
    stub.setDefault({.drop = true});
    QNetworkReply* dropped = post(manager, stub.url() + "/x");
    QSignalSpy droppedFinished(dropped, &QNetworkReply::finished);
    ASSERT_TRUE(droppedFinished.wait(3000));
    EXPECT_NE(dropped->error(), QNetworkReply::NoError);
}

TEST(RunTaskHelper, ValuesErrorsAndTasksThatNeverSuspend)
{
    using namespace std::chrono_literals;
    // run returns a task's value even when the task never suspends. A throw inside the task comes
    // out of run as the same exception type.
    EXPECT_EQ(test_support::run([]() -> QCoro::Task<int> { co_return 7; }()), 7);
    EXPECT_THROW(test_support::run([]() -> QCoro::Task<int> {
                     throw std::runtime_error("failed");
                     co_return 0;
                 }()),
                 std::runtime_error);
    bool ran = false;
    auto later = [&ran]() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(10ms);
        ran = true;
    };
    // The task suspends on a 10 ms sleep, so run has to keep events flowing until the task resumes
    // and sets ran.
    test_support::run(later());
    EXPECT_TRUE(ran);
    // Under a 50 ms limit the hour-long sleep cannot finish, so run records a non-fatal failure
    // containing "did not finish". The catch stops a runtime_error from run, if one is thrown,
    // from escaping the check.
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                test_support::run([]() -> QCoro::Task<void> { co_await QCoro::sleepFor(1h); }(), 50ms);
            } catch (const std::runtime_error&) {
            }
        },
        "did not finish");
}
