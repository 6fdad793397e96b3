/*
 * Exercises the remote-list, provider and mount controllers against the shared rclone daemon and
 * against HttpStub servers that replay queued answers. Each test first selects a connection
 * through selectAndSettle. It then drives the singletons (Providers, RemoteController,
 * FetchRemoteList, MountController) through run, whose result the tests read as the task's
 * outcome. Stub tests enqueue their answers only after the selection has settled, so that no
 * earlier request takes them. The fixture calls provider::resetAll before and after each test, so
 * no connection or list carries over between tests.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/mount_controller.h"
#include "controller/providers.h"
#include "controller/remote_controller.h"
#include "support/http_stub.h"
#include "support/rclone_daemon.h"
#include "support/run_task.h"
#include "support/select_connection.h"
#include "util/provider.h"

namespace {

using namespace std::chrono_literals;

// Builds a connection whose display name includes the URL, so connections to different servers get
// different names; the account is used only when a user name is given, which is the case for the
// daemon but not for the stubs.
ConnectionInfo connectionTo(const QString& url, const QString& user = {},
                            const QString& password = {})
{
    return ConnectionInfo({.displayName = QStringLiteral("remotes test") + url,
                           .remoteAddress = url,
                           .userName = user,
                           .password = password,
                           .useAccount = !user.isEmpty()});
}

// Waits for the selection's own version check, so that a stub's queued
// answers go to the requests under test.
void selectAndSettle(ConnectionInfo connection)
{
    // ASSERT_TRUE in a void helper ends only this helper on failure; the calling test goes on with
    // whatever connection is still selected.
    ASSERT_TRUE(test_support::selectConnection(connection).has_value());
}

void selectDaemon()
{
    auto& daemon = RcloneDaemon::shared();
    // Selects the shared daemon with its own credentials, so the account flag in connectionTo is
    // set.
    selectAndSettle(connectionTo(daemon.url(), daemon.user(), daemon.password()));
}

using test_support::run;

// Collects remote names in list order, so comparing the result also checks the sorting.
QStringList names(const QList<std::shared_ptr<RemoteItem>>& items)
{
    QStringList list;
    for (const auto& item : items)
        list << item->remoteName;
    return list;
}

class RemotesTest : public ::testing::Test {
protected:
    // provider::resetAll runs on both sides of each test, so state left by one test or by a failed
    // assertion does not reach the next.
    void SetUp() override { provider::resetAll(); }
    void TearDown() override { provider::resetAll(); }

    // Looks up a backend description by name among those Providers has fetched and returns
    // ProviderItem::copy of it; an unknown name records a non-fatal failure and yields a default
    // item, so callers must have run Providers::init first.
    static ProviderItem backend(const QString& name)
    {
        for (const ProviderItem& item : Providers::instance().providers)
            if (item.name == name)
                return ProviderItem::copy(item);
        ADD_FAILURE() << "no backend " << name.toStdString();
        return {};
    }
    static void set(ProviderItem& item, const QString& option, const QString& value)
    {
        Option* o = item.option(option);
        // ASSERT_NE leaves only this helper when the option is missing, and the test goes on.
        ASSERT_NE(o, nullptr) << option.toStdString();
        o->valueController = value;
        o->isChanged = true;
    }
};

TEST_F(RemotesTest, BackendDescriptionsOfTheDaemonAllRead)
{
    selectDaemon();
    // Backend descriptions come from the selected daemon, so the selection comes before init.
    run(Providers::instance().init());
    const auto& providers = Providers::instance().providers;
    // A lower bound of 40 backends, so that the daemon can offer more.
    EXPECT_GE(providers.size(), 40);
    QStringList seen;
    for (const ProviderItem& item : providers)
        seen << item.name;
    for (const char* name : {"alias", "local", "s3", "dropbox", "webdav", "crypt", "drive"})
        EXPECT_TRUE(seen.contains(name)) << name;
    // The s3 provider option must be marked required and dropbox must offer dropbox_business; this
    // checks that option details are read, not just backend names.
    EXPECT_TRUE(backend("s3").option("provider")->required);
    EXPECT_NE(backend("dropbox").option("dropbox_business"), nullptr);
    // isFetching must be cleared once init has finished.
    EXPECT_FALSE(Providers::instance().isFetching);
}

TEST_F(RemotesTest, CreatedRemotesAppearSortedAndAliasesResolve)
{
    auto& daemon = RcloneDaemon::shared();
    // Zeta is added on the daemon directly, before selection, so it can reach the list only
    // through the daemon's listing.
    daemon.addWebdavRemote(QStringLiteral("Zeta"));
    selectDaemon();
    run(Providers::instance().init());
    auto& controller = RemoteController::instance();

    ProviderItem local = backend("local");
    ASSERT_TRUE(run(controller.createRemote("alpha", local)));
    ProviderItem alias = backend("alias");
    set(alias, "remote", "alpha:" + daemon.dataRoot());
    ASSERT_TRUE(run(controller.createRemote("B_alias", alias)));
    ProviderItem webdav = backend("webdav");
    set(webdav, "url", "http://127.0.0.1:1/");
    set(webdav, "vendor", "other");
    ASSERT_TRUE(run(controller.createRemote("beta", webdav)));

    auto& list = FetchRemoteList::instance();
    EXPECT_EQ(list.state(), RemoteListState::success);
    EXPECT_EQ(names(list.remoteItemList()),
              QStringList({"B_alias", "data", "Zeta", "alpha", "beta", "local"}));
    // getRemoteType accepts names with or without the trailing colon and follows B_alias through
    // to alpha, giving local.
    EXPECT_EQ(list.getRemoteType("B_alias:"), "local");
    EXPECT_EQ(list.getRemoteType("beta"), "webdav");
    EXPECT_EQ(list.getRemoteItem("beta:")->options->value("vendor").toString(), "other");
    EXPECT_EQ(list.resolveRemoteItem("B_alias")->remoteName, "alpha");
    // An empty name yields no item.
    EXPECT_FALSE(list.getRemoteItem(QString()));

    // The fs infos arrive in the background.
    const auto beta = list.getRemoteItem("local");
    // Waits up to 10 seconds for the background fs info, so the hashes are checked only once it is
    // present.
    EXPECT_TRUE(QTest::qWaitFor([&] { return beta->fsInfo.has_value(); }, 10000));
    EXPECT_FALSE(beta->getHashes().isEmpty());

    QString errors;
    ProviderItem broken = backend("alias");
    // An empty name with an alias that lacks its remote option is refused, and the error text
    // comes back through the out-parameter.
    EXPECT_FALSE(run(controller.createRemote("", broken, &errors)));
    EXPECT_FALSE(errors.isEmpty());

    // Deleting a remote also drops its item from FetchRemoteList.
    ASSERT_TRUE(run(controller.deleteRemote("beta")));
    EXPECT_FALSE(list.getRemoteItem("beta"));
    // Cleanup of the remaining created remotes; their results are not checked.
    for (const char* name : {"alpha", "B_alias"})
        run(controller.deleteRemote(name));
}

TEST_F(RemotesTest, CreateAliasPointsAtTheFolder)
{
    auto& daemon = RcloneDaemon::shared();
    selectDaemon();
    run(Providers::instance().init());
    run(FetchRemoteList::instance().fetchAllRemoteDetails());
    auto& controller = RemoteController::instance();

    // The name "my alias" is stored as my_alias, and folder sub/dir on remote data becomes the
    // target data:sub/dir.
    ASSERT_TRUE(run(controller.createAlias("my alias", "sub/dir", "data")));
    HttpAnswer answer = daemon.call("config/get", {{"name", "my_alias"}});
    EXPECT_EQ(answer.json().value("type").toString(), "alias");
    EXPECT_EQ(answer.json().value("remote").toString(), "data:sub/dir");

    // With "/" as the remote the target is a plain path: folder tmp becomes /tmp, with no colon.
    ASSERT_TRUE(run(controller.createAlias("rooted", "tmp", "/")));
    EXPECT_EQ(daemon.call("config/get", {{"name", "rooted"}}).json().value("remote").toString(),
              "/tmp");

    // An existing name is refused without a request.
    EXPECT_TRUE(controller.remoteNameExists("my_alias"));
    // The refusal is confirmed through config/get: the target still ends in sub/dir, not other.
    EXPECT_FALSE(run(controller.createAlias("my alias", "other", "data")));
    EXPECT_EQ(daemon.call("config/get", {{"name", "my_alias"}}).json().value("remote").toString(),
              "data:sub/dir");
    for (const char* name : {"my_alias", "rooted"})
        run(controller.deleteRemote(name));
}

TEST_F(RemotesTest, OverlappingLoadsShareOneListing)
{
    HttpStub stub;
    // The default answer serves every request that no queued answer takes, here all requests after
    // the listing.
    stub.setDefault({.body = R"({"type":"local","remoteName":"a"})"});
    selectAndSettle(connectionTo(stub.url()));
    // The listing answer is held back 200 ms, so the second load starts while the first is still
    // waiting.
    stub.enqueue({.body = R"({"remotes":["a"]})", .headerDelayMs = 200});
    auto& list = FetchRemoteList::instance();
    auto first = list.fetchAllRemoteDetails();
    EXPECT_EQ(list.state(), RemoteListState::loading);
    // The second load joins the one in flight instead of sending its own listing request.
    auto second = list.fetchAllRemoteDetails();
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_TRUE(run(std::move(second)));
    int listings = 0;
    for (const auto& request : stub.requests())
        listings += request.path == "/config/listremotes";
    // A single /config/listremotes request shows that the two loads shared it.
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(names(list.remoteItemList()), QStringList{"a"});
}

TEST_F(RemotesTest, RefusedListingIsAnErrorAndKeepsTheList)
{
    HttpStub stub;
    stub.setDefault({.body = R"({"type":"drive","remoteName":"kept"})"});
    selectAndSettle(connectionTo(stub.url()));
    // Only the listing answer is queued; every later request gets the default answer.
    stub.enqueue({.body = R"({"remotes":["kept"]})"});
    auto& list = FetchRemoteList::instance();
    ASSERT_TRUE(run(list.fetchAllRemoteDetails()));
    // The background fs info request must not take the answers queued below.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const auto& request : stub.requests())
            if (request.path == "/operations/fsinfo")
                return true;
        return false;
    }));

    // Three refusals in turn: an HTTP 500 with an error body, a success status whose body is not
    // JSON, and a 404.
    for (const HttpStub::Response& answer :
         {HttpStub::Response{.status = 500, .body = R"({"error":"boom"})"},
          HttpStub::Response{.body = "not json"}, HttpStub::Response{.status = 404}}) {
        stub.enqueue(answer);
        EXPECT_FALSE(run(list.fetchAllRemoteDetails()));
        EXPECT_EQ(list.state(), RemoteListState::error);
        // After each failure the list still holds the item from the first successful load.
        EXPECT_EQ(names(list.remoteItemList()), QStringList{"kept"});
    }
}

TEST_F(RemotesTest, LoadOvertakenBySelectionStartsAgain)
{
    // Started first: its start-up must not run while the load waits.
    auto& daemon = RcloneDaemon::shared();
    HttpStub stale;
    stale.setDefault({.body = R"({"type":"drive","remoteName":"stale"})"});
    selectAndSettle(connectionTo(stale.url()));
    // A 300 ms delay keeps the load waiting while the selection changes underneath it.
    stale.enqueue({.body = R"({"remotes":["stale"]})", .headerDelayMs = 300});
    auto& list = FetchRemoteList::instance();
    auto load = list.fetchAllRemoteDetails();
    ConnectionController::instance().setSelectedConnection(
        connectionTo(daemon.url(), daemon.user(), daemon.password()));
    // The overtaken load still reports success and its result matches the new selection: the stale
    // item is gone and the daemon's data remote is present.
    EXPECT_TRUE(run(std::move(load)));
    EXPECT_FALSE(list.getRemoteItem("stale"));
    EXPECT_TRUE(list.getRemoteItem("data"));
}

TEST_F(RemotesTest, MountOptionsOfTheDaemon)
{
    selectDaemon();
    auto& controller = MountController::instance();
    // No mount options exist before init.
    EXPECT_FALSE(controller.mountOptions());
    run(controller.init());
    ASSERT_TRUE(controller.mountOptions());
    EXPECT_FALSE(controller.mountOptions()->mountTypes.isEmpty());
    // dirPerms holds the daemon's value as the integer 0777, written in octal.
    EXPECT_EQ(controller.mountOptions()->vfs.dirPerms, 0777);

    // A daemon that cannot answer leaves the set as it was.
    HttpStub stub;
    // Every request to this stub gets status 500.
    stub.setDefault({.status = 500, .body = "{}"});
    selectAndSettle(connectionTo(stub.url()));
    run(controller.init());
    // The options from the earlier successful init survive the failed one.
    EXPECT_TRUE(controller.mountOptions());
}

}  // namespace
