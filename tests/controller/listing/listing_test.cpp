/*
 * Tests file_item_provider listing against the real rclone daemon or an HTTP stub that replays
 * queued responses. Listings are awaited synchronously through QCoro::waitFor. The tests check
 * filters, hash requests, retries with growing pauses, per-attempt timeouts, the not-found
 * shortcut, the cache lifetime and folder existence checks. SetUp shrinks the retry pauses and the
 * cache lifetime to milliseconds, and TearDown restores the default timings.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "controller/connection_controller.h"
#include "controller/provider/api_call_log_provider.h"
#include "controller/provider/file_item_provider.h"
#include "model/global.h"
#include "support/http_stub.h"
#include "support/rclone_daemon.h"
#include "support/select_connection.h"
#include "util/main_page_ref.h"
#include "util/provider.h"

namespace {

using namespace std::chrono_literals;
using file_item_provider::FileListing;
using file_item_provider::ListOptions;

void selectAndSettle(const QString& url, const QString& user = {}, const QString& password = {})
{
    // An account is used only when a user name is given; the ASSERT ends just this helper, not the
    // calling test.
    ASSERT_TRUE(test_support::selectConnection(ConnectionInfo({.displayName = "listing " + url,
                                                               .remoteAddress = url,
                                                               .userName = user,
                                                               .password = password,
                                                               .useAccount = !user.isEmpty()}))
                    .has_value());
}

void selectDaemon()
{
    auto& daemon = RcloneDaemon::shared();
    selectAndSettle(daemon.url(), daemon.user(), daemon.password());
}

FileItemPtr folder(const QString& remote, const QString& path)
{
    // Only the directory flag, path and remote are set; Name stays empty.
    return std::make_shared<FileItem>(FileItem{.IsDir = true, .Path = path, .Remote = remote});
}

FileListing list(FileItemPtr dir, bool dirsOnly = false, ListOptions options = {})
{
    // waitFor runs an event loop until the coroutine finishes, so tests read the result directly.
    return QCoro::waitFor(file_item_provider::fetchChildFileItems(std::move(dir), dirsOnly, options));
}

QStringList namesOf(const FileListing& listing)
{
    QStringList names;
    for (const auto& item : listing.items)
        names << item->Name;
    // Sorting lets comparisons ignore the order in which the daemon lists entries.
    names.sort();
    return names;
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provider::resetAll();
        file_item_provider::clearCache();
        // Pauses double from 40 ms and are capped at 100 ms; cached listings expire after 300 ms.
        file_item_provider::setTimings({.firstPause = 40ms, .maxPause = 100ms,
                                        .attemptTimeout = 2000ms, .cacheLifetime = 300ms});
        main_page::publishGlobalRef(&_page);
    }
    void TearDown() override
    {
        main_page::publishGlobalRef(nullptr);
        file_item_provider::setTimings({});
        provider::resetAll();
    }
    QObject _page;
};

TEST_F(ListingTest, ListsTheDaemonsFolder)
{
    selectDaemon();
    QString abs;
    const QString name = RcloneDaemon::shared().newFolder(&abs);
    QDir(abs).mkdir("sub");
    touch(abs + "/a.txt");
    const auto dir = folder("data", name);

    const FileListing all = list(dir);
    ASSERT_FALSE(all.failed) << all.error.toStdString();
    EXPECT_EQ(namesOf(all), QStringList({"a.txt", "sub"}));
    // Each child inherits the listed folder's remote, points back to it as parent, and uses its
    // path as ID.
    for (const auto& item : all.items) {
        EXPECT_EQ(item->Remote, "data");
        EXPECT_EQ(item->parent, dir);
        EXPECT_EQ(item->ID, item->Path);
    }
    EXPECT_EQ(namesOf(list(dir, true)), QStringList{"sub"});
    EXPECT_EQ(namesOf(list(dir, false, {.filesOnly = true})), QStringList{"a.txt"});
    // The hash is requested with files only, so exactly the one file is returned with it.
    const FileListing hashed = list(dir, false, {.filesOnly = true, .hashType = QString("md5")});
    ASSERT_EQ(hashed.items.size(), 1);
    EXPECT_EQ(hashed.items[0]->Hashes->value("md5"), "9dd4e461268c8034f5c8564e155c67a6");
}

TEST_F(ListingTest, OptionsLeaveOutFalseFlags)
{
    // Flags that are false are left out entirely, while showOrigIDs and showHash appear in both
    // results; hashTypes appears only when a type is given.
    EXPECT_EQ(file_item_provider::buildOptions(true, false, std::nullopt),
              QJsonObject({{"showOrigIDs", true}, {"showHash", false}, {"dirsOnly", true}}));
    EXPECT_EQ(file_item_provider::buildOptions(false, true, QString("md5")),
              QJsonObject({{"showOrigIDs", true}, {"showHash", true}, {"filesOnly", true},
                           {"hashTypes", QJsonArray{"md5"}}}));
}

TEST_F(ListingTest, FailedListingIsNotAnEmptyFolderAndBacksOff)
{
    HttpStub stub;
    selectAndSettle(stub.url());
    // Three server errors use up the three default attempts.
    for (int i = 0; i < 3; ++i)
        stub.enqueue({.status = 500, .body = R"({"error":"boom"})"});
    const int before = stub.requests().size();
    QElapsedTimer clock;
    clock.start();
    const FileListing listing = list(folder("r", "p"));
    EXPECT_TRUE(listing.failed);
    EXPECT_TRUE(listing.items.isEmpty());
    EXPECT_EQ(stub.requests().size() - before, 3);
    // Pauses of 40 and 80 ms between the attempts.
    EXPECT_GE(clock.elapsed(), 120);
    const auto log = api_call_log_provider::apiCallLogProvider().state();
    // A failed listing adds a single log entry naming the attempts and the remote and path.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].details(), "Failed to fetch file items after 3 attempts: r:p");
    const QJsonObject body = QJsonDocument::fromJson(stub.requests().last().body).object();
    // The fs sent is the remote name followed by a colon.
    EXPECT_EQ(body.value("fs").toString(), "r:");

    // A success on the last attempt is a listing, with no call log entry.
    stub.enqueue({.status = 500});
    stub.enqueue({.drop = true});
    stub.enqueue({.body = R"({"list":[{"IsDir":false,"MimeType":"","ModTime":"","Name":"f",
                  "Path":"p/f","Size":1,"Remote":"elsewhere"}]})"});
    const FileListing recovered = list(folder("r", "p"));
    ASSERT_FALSE(recovered.failed);
    EXPECT_EQ(recovered.items[0]->Remote, "r");
    EXPECT_EQ(api_call_log_provider::apiCallLogProvider().state().size(), 1);

    // A malformed entry fails the attempt like a transport failure.
    stub.enqueue({.body = R"({"list":[{"IsDir":false}]})"});
    const FileListing once = list(folder("r", "p"), false, {.maxRetries = 1});
    EXPECT_TRUE(once.failed);
    EXPECT_EQ(api_call_log_provider::apiCallLogProvider().state().first().details(),
              "Failed to fetch file items after 1 attempts: r:p");
}

TEST_F(ListingTest, SilentDaemonEndsEachAttemptAtItsLimit)
{
    HttpStub stub;
    selectAndSettle(stub.url());
    // Each attempt is cut off after 150 ms; with two attempts the stub sees exactly two requests,
    // and the timeout does not count as not found.
    file_item_provider::setTimings({.firstPause = 10ms, .maxPause = 10ms,
                                    .attemptTimeout = 150ms, .cacheLifetime = 300ms});
    stub.setDefault({.silent = true});
    const int before = stub.requests().size();
    const FileListing listing = list(folder("r", "p"), false, {.maxRetries = 2});
    EXPECT_TRUE(listing.failed);
    EXPECT_FALSE(listing.notFound);
    EXPECT_EQ(listing.error, "Request timed out");
    EXPECT_EQ(stub.requests().size(), before + 2);
}

TEST_F(ListingTest, MissingFolderIsNotRetried)
{
    selectDaemon();
    // A second attempt would first wait out this pause.
    file_item_provider::setTimings({.firstPause = 10000ms, .maxPause = 10000ms,
                                    .attemptTimeout = 2000ms, .cacheLifetime = 300ms});
    QElapsedTimer clock;
    clock.start();
    const FileListing listing = list(folder("data", "no/such/folder"));
    EXPECT_TRUE(listing.failed);
    EXPECT_TRUE(listing.notFound) << listing.error.toStdString();
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST_F(ListingTest, NoRemoteAndNoAttemptsSendNothing)
{
    HttpStub stub;
    selectAndSettle(stub.url());
    const int before = stub.requests().size();
    // A folder with no remote and a zero retry budget each return empty without sending any
    // request.
    auto noRemote = std::make_shared<FileItem>(FileItem{.Path = "p"});
    EXPECT_TRUE(list(noRemote).items.isEmpty());
    EXPECT_TRUE(list(folder("r", "p"), false, {.maxRetries = 0}).items.isEmpty());
    EXPECT_EQ(stub.requests().size(), before);
}

TEST_F(ListingTest, CacheHitsWithinItsLifetimeOnly)
{
    selectDaemon();
    QString abs;
    const QString name = RcloneDaemon::shared().newFolder(&abs);
    touch(abs + "/one");
    // Only listings with useCache consult the cache, and the dirs-only flag is part of the key.
    const ListOptions cached{.maxRetries = 1, .useCache = true};
    const FileListing first = list(folder("data", name), false, cached);
    ASSERT_EQ(first.items.size(), 1);
    touch(abs + "/two");

    const FileListing hit = list(folder("data", name), false, cached);
    ASSERT_EQ(hit.items.size(), 1);
    // A hit returns the very same item objects, so the file written after the first listing is not
    // seen.
    EXPECT_EQ(hit.items[0], first.items[0]);
    // Another flag is another key.
    EXPECT_EQ(list(folder("data", name), true, cached).items.size(), 0);
    // Without the flag the cache is not asked.
    EXPECT_EQ(list(folder("data", name)).items.size(), 2);

    // 350 ms outlasts the 300 ms lifetime, so the entry expires and the new listing sees both
    // files.
    QTest::qWait(350);
    EXPECT_EQ(list(folder("data", name), false, cached).items.size(), 2);
}

TEST_F(ListingTest, CheckFolderExists)
{
    selectDaemon();
    QString abs;
    const QString name = RcloneDaemon::shared().newFolder(&abs);
    QDir(abs).mkdir("sub");
    touch(abs + "/file");
    // A folder yields its item; a file or a missing path yields null. With the "/" remote, the
    // absolute path minus its leading slash finds the local folder.
    auto check = [](const QString& fs, const QString& path) {
        return QCoro::waitFor(file_item_provider::checkFolderExists(fs, path));
    };
    const FileItemPtr found = check("data", name + "/sub");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->IsDir);
    EXPECT_EQ(found->Remote, "data");
    EXPECT_EQ(found->Name, "sub");
    EXPECT_FALSE(check("data", name + "/file"));
    EXPECT_FALSE(check("data", name + "/missing"));
    EXPECT_TRUE(check("/", abs.mid(1)));
}

}  // namespace
