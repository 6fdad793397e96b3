/*
 * Exercises the ConnectionController singleton through GoogleTest, with Qt signal spies and QCoro
 * tasks driven to completion inside each test. SetUp gives every test a fresh TempHome and injects
 * fake selection services and a fake version check, so selections record their steps in a shared
 * Recorder instead of reaching a daemon. Tests cover the order of selection steps, late or failed
 * checks, adding, editing and removing connections, the internal connection, and reloading from
 * the encrypted preferences. They also cover moving values out of plain preferences and keeping
 * passwords out of the log. The storedObject and storedArray helpers read the encrypted store
 * back, so tests can check what was actually persisted.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "controller/connection_controller.h"
#include "model/global.h"
#include "support/temp_home.h"
#include "util/provider.h"
#include "util/secure_shared_preferences.h"
#include "util/shared_preferences.h"

// GoogleTest picks up this overload to print ConnectionInfo values in failure messages, such as
// the EXPECT_EQ on two connections in the init test.
void PrintTo(const ConnectionInfo& info, std::ostream* os)
{
    *os << info.toString().toStdString();
}

namespace {

using namespace std::chrono_literals;

// What a selection started, in order.
struct Recorder {
    // The injected services append their names here in call order, and tests compare the whole
    // list, so the order matters as well as the contents.
    QStringList calls;
    // This is the result the fake fetch returns; setting it to false simulates a remote list that
    // fails to load.
    bool remoteListLoads = true;
};

ConnectionInfo external(const QString& name, const QString& password = QStringLiteral("pw"))
{
    return ConnectionInfo({.displayName = name,
                           .remoteAddress = "http://127.0.0.1:1/" + name,
                           .userName = "user",
                           .password = password});
}

// Reads the key from the encrypted preferences and parses it as a JSON object; a missing key gives
// an empty object, so value() comparisons fail instead of dereferencing nothing.
QJsonObject storedObject(const QString& key)
{
    const auto text = SecureSharedPreferences::instance().getString(key);
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject{};
}

// The array counterpart of storedObject; a missing key yields an empty array, which the remove
// test relies on when it checks isEmpty.
QJsonArray storedArray(const QString& key)
{
    const auto text = SecureSharedPreferences::instance().getString(key);
    return text ? QJsonDocument::fromJson(text->toUtf8()).array() : QJsonArray{};
}

class ConnectionControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset runs before the new TempHome is created and again in TearDown, so no state set
        // by one test carries into the next.
        provider::resetAll();
        _home = std::make_unique<TempHome>();
        // Each lambda captures the shared Recorder by value, so a reload still running after the
        // test ends writes into a live object.
        controller().setSelectionServices({
            .fetchAllRemoteDetails = [recorder = _recorder]() { return fetch(recorder); },
            .initProviders = [recorder = _recorder] { recorder->calls << "providers"; },
            .initMountController = [recorder = _recorder] { recorder->calls << "mounts"; },
            .rescheduleTasks = [recorder = _recorder] { recorder->calls << "reschedule"; },
            .logSelectionEvent =
                [recorder = _recorder](const QString& event, bool isInternal) {
                    // For example, an external selection logs "connection_selected:external",
                    // which is the first entry the selection test expects.
                    recorder->calls << event + (isInternal ? ":internal" : ":external");
                },
        });
        // Answers like a daemon: "linux", connected unless the address
        // says "down"; a short pause keeps the check asynchronous.
        controller().setVersionCheck(
            [](std::shared_ptr<ConnectionInfo> connection) -> QCoro::Task<bool> {
                // The 200 ms pause for "slow" lets a later selection finish its check first, which
                // the late-check test depends on.
                co_await QCoro::sleepFor(connection->remoteAddress.contains("slow") ? 200ms
                                                                                     : 1ms);
                const bool up = !connection->remoteAddress.contains("down");
                // A "down" address reports os "N/A" and version "N/A" and returns false, so the
                // selection stays not connected.
                connection->setOs(up ? "linux" : "N/A");
                connection->rcloneVersion = up ? "v1.60.1" : "N/A";
                co_return up;
            });
    }
    void TearDown() override
    {
        // Providers are reset while the temporary home still exists, and only then is the home
        // dropped.
        provider::resetAll();
        _home.reset();
    }

    // The recorder outlives a reload that is still running when a test ends.
    static QCoro::Task<bool> fetch(std::shared_ptr<Recorder> recorder)
    {
        // This pause keeps "remotes" after the steps that run without waiting, which gives the
        // recorded order providers, mounts, remotes, reschedule.
        co_await QCoro::sleepFor(1ms);
        recorder->calls << "remotes";
        co_return recorder->remoteListLoads;
    }

    // The controller is one process-wide instance, so every test shares it and relies on SetUp for
    // a clean start.
    static ConnectionController& controller() { return ConnectionController::instance(); }

    static void selectAndSettle(std::optional<ConnectionInfo> connection)
    {
        // The spy is created before the call, so a selectionChecked emitted during
        // setSelectedConnection is still counted; the count() check covers that case before
        // waiting.
        QSignalSpy checked(&controller(), &ConnectionController::selectionChecked);
        controller().setSelectedConnection(std::move(connection));
        // Clearing the selection starts no check, so there is nothing to wait for.
        if (controller().selectedConnection()) {
            ASSERT_TRUE(checked.count() > 0 || checked.wait(5000));
        }
    }

    std::unique_ptr<TempHome> _home;
    std::shared_ptr<Recorder> _recorder = std::make_shared<Recorder>();
};

TEST_F(ConnectionControllerTest, SelectionStartsEverythingAndNotifiesAfterTheRemoteList)
{
    QSignalSpy changed(&controller(), &ConnectionController::changed);
    selectAndSettle(external("nas"));
    // The changed signal comes after the remote list loads, which happens later than
    // selectionChecked.
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(_recorder->calls,
              QStringList({"connection_selected:external", "providers", "mounts", "remotes",
                           "reschedule"}));
    const auto selected = controller().selectedConnection();
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->isConnected);
    EXPECT_EQ(selected->os(), "linux");
    EXPECT_EQ(storedObject(ConnectionController::kSelectedConnectionKey).value("displayName"), "nas");
    EXPECT_TRUE(controller().isLinux());
    // The info string is the address followed by the os in the form "_(os)", here "_(linux)".
    EXPECT_EQ(controller().selectedConnectionInfo(), "http://127.0.0.1:1/nas_(linux)");

    // Selecting again repeats every step.
    _recorder->calls.clear();
    // Selecting an equal copy of the current connection is not skipped; all five steps run again.
    selectAndSettle(*selected);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(_recorder->calls.size(), 5);
}

TEST_F(ConnectionControllerTest, FailedRemoteListNeitherReschedulesNorNotifies)
{
    _recorder->remoteListLoads = false;
    QSignalSpy changed(&controller(), &ConnectionController::changed);
    selectAndSettle(external("nas"));
    // 50 ms is enough for the 1 ms fetch to finish, so the absence of "reschedule" is meaningful
    // rather than early.
    QTest::qWait(50);
    EXPECT_TRUE(_recorder->calls.contains("remotes"));
    EXPECT_FALSE(_recorder->calls.contains("reschedule"));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ConnectionControllerTest, LateCheckDoesNotMarkALaterSelection)
{
    QSignalSpy checked(&controller(), &ConnectionController::selectionChecked);
    // "slow" takes 200 ms to answer and "down" takes 1 ms, so the second check completes before
    // the first.
    controller().setSelectedConnection(external("slow"));
    const auto first = controller().selectedConnection();
    controller().setSelectedConnection(external("down"));
    const auto second = controller().selectedConnection();
    // Both checks emit selectionChecked; waiting for two ensures the slow one has answered before
    // anything is asserted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() == 2; }, 5000));
    // The slow check answered 200, but its connection was no longer selected.
    EXPECT_FALSE(first->isConnected);
    EXPECT_FALSE(second->isConnected);
    EXPECT_EQ(second->os(), "N/A");
}

TEST_F(ConnectionControllerTest, DarwinDaemonIsMacAndNothingSelectedIsNA)
{
    // With no selection the info string is "N/A" and no os test matches.
    EXPECT_EQ(controller().selectedConnectionInfo(), "N/A");
    EXPECT_FALSE(controller().isWindows());
    auto mac = external("mac");
    mac.setOs("darwin");
    // With an empty version check the os set on the connection is kept, so the isMacOS result is
    // available right after selecting.
    controller().setVersionCheck({});  // keep the os as given
    controller().setSelectedConnection(mac);
    EXPECT_TRUE(controller().isMacOS());
    auto win = external("win");
    win.setOs("windows");
    controller().setSelectedConnection(win);
    EXPECT_TRUE(controller().isWindows());
    EXPECT_EQ(controller().selectedConnectionInfo(), "http://127.0.0.1:1/win_(windows)");
}

TEST_F(ConnectionControllerTest, AddSelectsOnlyWhenNothingIsSelected)
{
    // The first add selects because nothing is selected yet; the second add leaves "a" selected.
    QCoro::waitFor(controller().addConnection(external("a")));
    ASSERT_TRUE(controller().selectedConnection());
    EXPECT_EQ(controller().selectedConnection()->displayName, "a");
    QCoro::waitFor(controller().addConnection(external("b")));
    EXPECT_EQ(controller().selectedConnection()->displayName, "a");
    const QJsonArray stored = storedArray(ConnectionController::kConnectionsKey);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].toObject().value("displayName"), "b");
    // The password is kept as a plain JSON field, but only inside the encrypted store.
    EXPECT_EQ(stored[1].toObject().value("password"), "pw");  // encrypted store
    // Nothing readable in the plain file.
    EXPECT_FALSE(SharedPreferences::instance().containsKey(ConnectionController::kConnectionsKey));
}

TEST_F(ConnectionControllerTest, EditRenamesJobsBeforeTheListIsWrittenAndReselects)
{
    QStringList seen;
    // Only the rename hook is set; it records the rename and the name that is stored at that
    // moment.
    controller().setJobStore({
        .updateConnectionName = [&seen](const QString& from,
                                        const QString& to) -> QCoro::Task<void> {
            seen << from + "->" + to << storedArray(ConnectionController::kConnectionsKey)[0]
                                            .toObject()
                                            .value("displayName")
                                            .toString();
            co_return;
        },
    });
    QCoro::waitFor(controller().addConnection(external("old")));
    QCoro::waitFor(controller().editConnection(external("old"), external("new")));
    // Seeing "old" shows that the jobs were renamed before the connection list was rewritten.
    EXPECT_EQ(seen, QStringList({"old->new", "old"}));
    EXPECT_EQ(storedArray(ConnectionController::kConnectionsKey)[0].toObject().value("displayName"),
              "new");
    EXPECT_EQ(controller().selectedConnection()->displayName, "new");

    // An unknown connection changes nothing.
    QCoro::waitFor(controller().editConnection(external("ghost"), external("x")));
    // An unknown source connection triggers no rename, so nothing is added to seen.
    EXPECT_EQ(seen.size(), 2);
}

TEST_F(ConnectionControllerTest, RemoveDeletesJobsAndClearsTheSelection)
{
    QStringList deleted;
    controller().setJobStore({
        .deleteJobByConnectionName = [&deleted](const QString& name) -> QCoro::Task<void> {
            deleted << name;
            co_return;
        },
    });
    QCoro::waitFor(controller().addConnection(external("a")));
    QCoro::waitFor(controller().addConnection(external("b")));

    // Removing the connection that is not selected leaves "a" selected.
    QCoro::waitFor(controller().removeConnection(external("b")));
    EXPECT_EQ(deleted, QStringList({"b"}));
    EXPECT_EQ(controller().selectedConnection()->displayName, "a");

    QCoro::waitFor(controller().removeConnection(external("a")));
    // Removing the selected connection also deletes the stored selection key.
    EXPECT_FALSE(controller().selectedConnection());
    EXPECT_FALSE(SecureSharedPreferences::instance().containsKey(
        ConnectionController::kSelectedConnectionKey));
    EXPECT_TRUE(storedArray(ConnectionController::kConnectionsKey).isEmpty());

    // A connection that is not saved keeps the jobs of its name.
    QCoro::waitFor(controller().removeConnection(external("ghost")));
    // "ghost" is not saved, so its jobs are not deleted and only "b" and "a" appear.
    EXPECT_EQ(deleted, QStringList({"b", "a"}));
}

TEST_F(ConnectionControllerTest, InternalConnectionReplacesOnlyAnInternalOrEmptySelection)
{
    // Each internal connection already carries os "linux"; the port makes each call
    // distinguishable.
    const auto internalAt = [](int port) {
        return ConnectionInfo({.isInternal = true, .displayName = "Embedded Rclone",
                               .remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(port),
                               .os = "linux"});
    };
    QCoro::waitFor(controller().setInternalConnection(internalAt(5582)));
    EXPECT_EQ(controller().selectedConnection()->remoteAddress, "http://127.0.0.1:5582");
    EXPECT_EQ(storedObject(ConnectionController::kInternalConnectionKey).value("remoteAddress"),
              "http://127.0.0.1:5582");

    // An internal selection is replaced by the newer internal connection.
    QCoro::waitFor(controller().setInternalConnection(internalAt(5583)));
    EXPECT_EQ(controller().selectedConnection()->remoteAddress, "http://127.0.0.1:5583");

    controller().setSelectedConnection(external("nas"));
    QCoro::waitFor(controller().setInternalConnection(internalAt(5584)));
    // An external selection is kept, while the stored internal connection still updates to port
    // 5584.
    EXPECT_EQ(controller().selectedConnection()->displayName, "nas");
    EXPECT_EQ(controller().internalConnection()->remoteAddress, "http://127.0.0.1:5584");

    // A selection with an empty name counts as none.
    controller().setSelectedConnection(ConnectionInfo{});
    // A default ConnectionInfo has an empty name, so the internal connection takes its place.
    QCoro::waitFor(controller().setInternalConnection(internalAt(5585)));
    EXPECT_TRUE(controller().selectedConnection()->isInternal);
}

TEST_F(ConnectionControllerTest, RefreshingTheInternalConnectionKeepsItSelected)
{
    ConnectionInfo internal({.isInternal = true, .displayName = "Embedded Rclone",
                             .remoteAddress = "http://127.0.0.1:5582"});
    QCoro::waitFor(controller().setInternalConnection(internal));
    // The refresh runs the fake version check and writes the new version into the internal,
    // selected and stored copies.
    QCoro::waitFor(controller().updateInternalConnectionInfo());
    EXPECT_EQ(controller().internalConnection()->rcloneVersion, "v1.60.1");
    EXPECT_EQ(controller().selectedConnection()->rcloneVersion, "v1.60.1");
    EXPECT_EQ(storedObject(ConnectionController::kInternalConnectionKey).value("rcloneVersion"),
              "v1.60.1");
}

TEST_F(ConnectionControllerTest, InitReloadsTheStoresAndSelectsTheStoredSelection)
{
    QCoro::waitFor(controller().addConnection(external("a")));
    QCoro::waitFor(controller().addConnection(external("b")));
    QCoro::waitFor(controller().setInternalConnection(
        ConnectionInfo({.isInternal = true, .displayName = "Embedded Rclone"})));
    selectAndSettle(external("b"));
    const auto before = controller().selectedConnection();

    QSignalSpy checked(&controller(), &ConnectionController::selectionChecked);
    // init rebuilds everything from the stores, so the checks below compare reloaded objects with
    // earlier ones.
    QCoro::waitFor(controller().init());
    ASSERT_TRUE(checked.count() > 0 || checked.wait(5000));
    ASSERT_EQ(controller().connections().size(), 2);
    EXPECT_EQ(controller().connections()[1]->displayName, "b");
    EXPECT_EQ(controller().internalConnection()->os(), "linux");  // checked during init
    ASSERT_TRUE(controller().selectedConnection());
    EXPECT_EQ(*controller().selectedConnection(), *before);
    // These compare pointers: the reloaded selection is equal in value but shares no object with
    // the old selection or the list entry.
    EXPECT_NE(controller().selectedConnection(), before);  // an object of its own
    EXPECT_NE(controller().selectedConnection(), controller().connections()[1]);
}

TEST_F(ConnectionControllerTest, MalformedStoredValuesAreLoggedAndSkipped)
{
    auto& secure = SecureSharedPreferences::instance();
    secure.setString(ConnectionController::kConnectionsKey,
                     R"([{"displayName":"good"},{"displayName":7},"text",{"displayName":"also"}])");
    secure.setString(ConnectionController::kInternalConnectionKey, "{not json");
    // A non-boolean "useAccount" makes the stored selection unreadable.
    secure.setString(ConnectionController::kSelectedConnectionKey, R"({"useAccount":"yes"})");
    Global::logger().clear();
    QCoro::waitFor(controller().init());
    ASSERT_EQ(controller().connections().size(), 2);
    EXPECT_EQ(controller().connections()[0]->displayName, "good");
    EXPECT_EQ(controller().connections()[1]->displayName, "also");
    EXPECT_FALSE(controller().internalConnection());
    EXPECT_FALSE(controller().selectedConnection());
    int errors = 0;
    for (const auto& record : Global::logger().history())
        errors += record.level == dprint::LogLevel::error;
    // The four errors match the four bad values: the numeric displayName, the bare string, the
    // broken internal JSON and the bad selection.
    EXPECT_EQ(errors, 4);
}

TEST_F(ConnectionControllerTest, PlainValuesOfEarlierVersionsMoveIntoTheEncryptedStore)
{
    auto& plain = SharedPreferences::instance();
    // These values use the plain store and its string-list form, as earlier versions did.
    plain.setStringList(ConnectionController::kConnectionsKey,
                        {R"({"displayName":"a","password":"pa"})",
                         R"({"displayName":"b","password":"pb"})"});
    plain.setString(ConnectionController::kSelectedConnectionKey,
                    R"({"displayName":"b","password":"pb"})");
    // This value cannot be parsed, so it is left in the plain store and never copied.
    plain.setString(ConnectionController::kInternalConnectionKey, "{broken");

    QCoro::waitFor(controller().init());
    EXPECT_EQ(controller().connections().size(), 2);
    // The selection moved from the plain store keeps its password.
    EXPECT_EQ(controller().selectedConnection()->password, "pb");
    EXPECT_FALSE(plain.containsKey(ConnectionController::kConnectionsKey));
    EXPECT_FALSE(plain.containsKey(ConnectionController::kSelectedConnectionKey));
    EXPECT_EQ(storedArray(ConnectionController::kConnectionsKey).size(), 2);
    // What does not read stays where it was.
    EXPECT_TRUE(plain.containsKey(ConnectionController::kInternalConnectionKey));
    EXPECT_FALSE(
        SecureSharedPreferences::instance().containsKey(ConnectionController::kInternalConnectionKey));
}

TEST_F(ConnectionControllerTest, PasswordsNeverReachTheLog)
{
    Global::logger().clear();
    QCoro::waitFor(controller().addConnection(external("a", "VerySecret1")));
    QCoro::waitFor(controller().setInternalConnection(ConnectionInfo(
        {.isInternal = true, .displayName = "Embedded Rclone", .password = "VerySecret2"})));
    QCoro::waitFor(controller().init());
    bool sawList = false;
    for (const auto& record : Global::logger().history()) {
        EXPECT_FALSE(record.message.contains("VerySecret")) << record.message.toStdString();
        // Checking that the connection list was logged at all keeps the password checks above from
        // passing on an empty log.
        sawList |= record.message.startsWith("connectionsStrList = ");
    }
    EXPECT_TRUE(sawList);
}

}  // namespace
