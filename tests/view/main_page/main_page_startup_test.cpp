/*
 * Tests the main page's delayed start-up tasks (tray icon, auto-mount, NAS dialog and monthly
 * update check) and the periodic start-up record. The fixture replaces the state's services with
 * lambdas that count calls, stamp each mount with the time on _clock and return a fixed now. Each
 * test then shortens only the delays it needs before makePage. Results are read from the
 * delayedTaskStarted and delayedTaskFinished signals, the counters and the log. NasStartupTest
 * adds a loopback UDP responder, so discovery finds exactly one device before the page starts.
 */
#include "main_page_fixture.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <QCoro/QCoroTimer>

#include "controller/settings_controller.h"
#include "db/mount.h"
#include "util/shared_preferences.h"
#include "util/synology_discovery_service.h"
#include "util/window.h"
#include "view/main_page_title_bar.h"

namespace {

class MainPageStartupTest : public MainPageTest {
protected:
    void SetUp() override
    {
        MainPageTest::SetUp();
        // The services are set before any page exists, so the page's tasks call these lambdas
        // instead of the real tray, updater, mounter and telemetry.
        _MainPageState::Services& s = _MainPageState::services();
        // Each tray setup records the context it was given; an empty list means the tray was never
        // set up.
        s.setupTray = [this](QObject* context) { trayContexts << context; };
        s.checkForUpdates = [this]() -> QCoro::Task<void> {
            ++updateChecks;
            co_return;
        };
        s.mountRemote = [this](Mount mount) -> QCoro::Task<bool> {
            // Records the mount id, or -1 when it has none, with the milliseconds since _clock
            // last restarted.
            mounted << std::make_pair(mount.id.valueOr(-1), _clock.elapsed());
            co_return true;
        };
        s.sendStartupEvent = [this]() -> QCoro::Task<void> {
            ++telemetry;
            co_return;
        };
        // Gives the state a fixed clock, so the update check date it stores can be compared
        // exactly.
        s.now = [this] { return now; };
        _clock.start();
    }

    QList<QObject*> trayContexts;
    int updateChecks = 0;
    int telemetry = 0;
    QList<std::pair<qint64, qint64>> mounted;
    QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0));
    QElapsedTimer _clock;
};

TEST_F(MainPageStartupTest, DelayedTasksFireAtTheirTimes)
{
    // Marks the tray warning as already given, which lets the tray task create the icon as soon as
    // it runs.
    SharedPreferences::instance().setBool(window::kTrayAlreadyWarnedKey, true);
    // Starting from slowTiming keeps the fields this test leaves alone, such as telemetryInterval,
    // at their slow values.
    _MainPageState::Timing t = slowTiming();
    t.trayDelay = 100ms;
    t.autoMountDelay = 200ms;
    t.nasDialogDelay = 300ms;
    t.updateCheckDelay = 400ms;
    _MainPageState::timing() = t;
    selectDaemon();
    // Restarted just before the page is built, so each recorded time counts from page creation.
    _clock.restart();
    makePage();
    QMap<QString, qint64> startedAt;
    // Connecting after makePage misses nothing, because the earliest task waits 100 ms.
    QObject::connect(state(), &_MainPageState::delayedTaskStarted, _page,
                     [&](const QString& task) { startedAt[task] = _clock.elapsed(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return startedAt.size() == 4; }, 5000));
    EXPECT_GE(startedAt["tray"], 100);
    EXPECT_GE(startedAt["autoMount"], 200);
    EXPECT_GE(startedAt["nasDialog"], 300);
    EXPECT_GE(startedAt["updateCheck"], 400);
    // A busy machine can hold the event loop long enough for two timers to
    // come due in the same millisecond; their order still holds.
    EXPECT_LE(startedAt["tray"], startedAt["autoMount"]);
    EXPECT_LE(startedAt["autoMount"], startedAt["nasDialog"]);
    EXPECT_LE(startedAt["nasDialog"], startedAt["updateCheck"]);

    // Told about the tray before: the icon comes at once with the page's context.
    EXPECT_EQ(trayContexts, QList<QObject*>{_page.data()});
    // The update check runs as a coroutine after its start signal, so the counter may rise only
    // after all four signals have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updateChecks == 1; }, 2000));
    // The stored date is the fixed now written as ISO text with milliseconds.
    EXPECT_EQ(SharedPreferences::instance().getString(_MainPageState::kLastUpdateCheckKey),
              QStringLiteral("2026-06-15T12:00:00.000"));
}

TEST_F(MainPageStartupTest, TrayIconWaitsForTheFirstCloseUntilTheUserWasTold)
{
    // The tray warning key is not set here, so the user counts as not yet told.
    _MainPageState::Timing t = slowTiming();
    t.trayDelay = 10ms;
    _MainPageState::timing() = t;
    makePage();
    QSignalSpy done(state(), &_MainPageState::delayedTaskFinished);
    // The tray is the only task with a short delay, so the first finished signal must be its own.
    ASSERT_TRUE(done.wait(3000));
    EXPECT_EQ(done.first().first().toString(), "tray");
    EXPECT_TRUE(trayContexts.isEmpty());
}

TEST_F(MainPageStartupTest, ExtraWindowRunsNoStartUpTasks)
{
    // Any window id other than the main window's makes the page skip its start-up tasks.
    Global::setWindowId(3);
    _MainPageState::Timing t = slowTiming();
    t.trayDelay = t.autoMountDelay = t.nasDialogDelay = t.updateCheckDelay = 10ms;
    _MainPageState::timing() = t;
    selectDaemon();
    makePage();
    QSignalSpy started(state(), &_MainPageState::delayedTaskStarted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 20000));
    // All four delays are 10 ms, so 300 ms without a start signal after loading shows that none
    // was scheduled.
    EXPECT_FALSE(started.wait(300));
    EXPECT_EQ(telemetry, 0) << "only the main window sends the start-up record";
    auto* titleBar = _page->findChild<MainPageTitleBar*>();
    ASSERT_NE(titleBar, nullptr);
    EXPECT_EQ(titleBar->homeIcon(), nullptr);
}

TEST_F(MainPageStartupTest, StartupRecordIsSentAfterTheLoadsAndThenPeriodically)
{
    _MainPageState::Timing t = slowTiming();
    // With a 150 ms interval, three records within 3 s require the first record after loading plus
    // at least two repeats.
    t.telemetryInterval = 150ms;
    _MainPageState::timing() = t;
    selectDaemon();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 20000));
    ASSERT_TRUE(*loaded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return telemetry >= 3; }, 3000));
}

TEST_F(MainPageStartupTest, MonthlyUpdateCheckRunsOnlyWhenDue)
{
    makePage();
    // stored empty means the key is removed; checks and logsError give the expected outcome for
    // that stored value.
    struct Case {
        std::optional<QString> stored;
        bool checks;
        bool logsError;
    };
    const QDateTime base = now;
    // Just under 30 days is not due, while exactly 30 days or 400 days is; the millisecond format
    // still parses, a future date is not due, and unparsable text forces a check and logs an
    // error.
    const QList<Case> cases = {
        {std::nullopt, true, false},
        {base.addSecs(-(29 * 86400 + 23 * 3600)).toString(Qt::ISODate), false, false},
        {base.addDays(-30).toString(Qt::ISODate), true, false},
        {base.addDays(-400).toString(Qt::ISODateWithMs), true, false},
        {base.addDays(3).toString(Qt::ISODate), false, false},
        {QStringLiteral("no date"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("absent").toStdString());
        // Cleared per case, so logHas sees only this case's messages.
        Global::logger().clear();
        if (c.stored)
            SharedPreferences::instance().setString(_MainPageState::kLastUpdateCheckKey, *c.stored);
        else
            SharedPreferences::instance().remove(_MainPageState::kLastUpdateCheckKey);
        const int before = updateChecks;
        // Called directly and waited on, so the check runs at once regardless of updateCheckDelay.
        QCoro::waitFor(state()->checkForMonthlyUpdate());
        EXPECT_EQ(updateChecks - before, c.checks ? 1 : 0);
        EXPECT_EQ(logHas("Failed to parse last update check date: "), c.logsError);
        const auto stored = SharedPreferences::instance().getString(_MainPageState::kLastUpdateCheckKey);
        // A check overwrites the stored date with now, while a skipped check leaves the stored
        // text as it was.
        if (c.checks)
            EXPECT_EQ(stored, QStringLiteral("2026-06-15T12:00:00.000"));
        else
            EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(MainPageStartupTest, AutoMountStartsTheSelectedConnectionsMarkedMountsOneApart)
{
    selectDaemon();
    // This identity string goes into each mount's rcloneInfo, which ties the mount to the selected
    // connection.
    const QString info = ConnectionController::instance().selectedConnectionInfo();
    // Inserts the mount and returns the id the database gave it; first and third are kept to
    // compare against the mount order.
    auto add = [&](qint64 autoMount, const QString& rcloneInfo, const QString& point) {
        Mount m;
        m.rcloneInfo = rcloneInfo;
        m.remoteName = QStringLiteral("data");
        m.remotePath = QString();
        m.mountPoint = point;
        m.mountCmdType = QStringLiteral("mount");
        m.autoMount = autoMount;
        return QCoro::waitFor(Mount::insert(m));
    };
    // Only the two mounts with autoMount 1 under the selected connection are expected to start, in
    // insertion order; the one marked 2 and the one under another connection's info must be
    // skipped.
    const qint64 first = add(1, info, "/tmp/a");
    add(2, info, "/tmp/b");
    const qint64 third = add(1, info, "/tmp/c");
    add(1, "http://elsewhere:5572_(linux)", "/tmp/d");
    ASSERT_GT(first, 0);

    _MainPageState::Timing t = slowTiming();
    t.autoMountDelay = 20ms;
    // The gap separates mounts; the test expects one gap before the first mount as well.
    t.autoMountGap = 150ms;
    _MainPageState::timing() = t;
    _clock.restart();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mounted.size() == 2; }, 5000));
    EXPECT_EQ(mounted[0].first, first);
    EXPECT_EQ(mounted[1].first, third);
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(mounted[0].second, 160);
    EXPECT_GE(mounted[1].second - mounted[0].second, 140);
}

TEST_F(MainPageStartupTest, AutoMountWithoutAConnectionOnlyWarns)
{
    _MainPageState::Timing t = slowTiming();
    t.autoMountDelay = 10ms;
    _MainPageState::timing() = t;
    makePage();
    // Without a selected connection the task only logs its warning and mounts nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHas("Auto mount: No connection selected"); }, 3000));
    EXPECT_TRUE(mounted.isEmpty());
}

// A NAS on loopback answers the discovery query.
class NasStartupTest : public MainPageStartupTest {
protected:
    // Binding to port 0 on two sockets gets two free ports, which are then released. One is given
    // to the NAS responder and the other to the discovery listener, and the environment variable
    // aims the discovery query at the responder. The responder answers every datagram with one
    // byte, and the MAC lookup returns a fixed value. Discovery runs to its end before the
    // variable is removed, and it must find exactly one device.
    void discoverOneDevice()
    {
        QUdpSocket probe1, probe2;
        probe1.bind(QHostAddress::LocalHost, 0);
        probe2.bind(QHostAddress::LocalHost, 0);
        const int queryPort = probe1.localPort();
        const int listenPort = probe2.localPort();
        probe1.close();
        probe2.close();
        qputenv("TALVORA_NAS_BROADCAST_PORT", QByteArray::number(queryPort));
        QUdpSocket nas;
        ASSERT_TRUE(nas.bind(QHostAddress::LocalHost, quint16(queryPort)));
        QObject::connect(&nas, &QUdpSocket::readyRead, [&] {
            while (nas.hasPendingDatagrams()) {
                nas.receiveDatagram();
                nas.writeDatagram(QByteArray("x"), QHostAddress::LocalHost, quint16(listenPort));
            }
        });
        auto& service = SynologyDiscoveryService::instance();
        service.setListenPort(listenPort);
        service.setListenDuration(400ms);
        service.setMacLookup([](QString) -> QCoro::Task<std::optional<QString>> {
            co_await QCoro::sleepFor(1ms);
            co_return QStringLiteral("aa:bb:cc:dd:ee:ff");
        });
        QCoro::waitFor(service.startDiscovery());
        qunsetenv("TALVORA_NAS_BROADCAST_PORT");
        ASSERT_EQ(service.discoveredDevices().size(), 1);
    }

    void offerChoice()
    {
        // Counts the dialogs shown and answers each one with a webdav choice that also turns
        // auto-detection off.
        main_page::views().showSynologyNasDialog = [this](QObject*) -> QCoro::Task<std::optional<SynologyNasChoice>> {
            ++nasDialogs;
            co_await QCoro::sleepFor(1ms);
            SynologyNasChoice choice;
            choice.device = {{"ip", "127.0.0.1"}};
            choice.connectionMethod = "webdav";
            choice.disableAutoDetection = true;
            co_return choice;
        };
        // The wizard records its title with the chosen method, for example "New Remote webdav".
        main_page::views().showRemoteConfigDialog = [this](QObject*, const QString& title,
                                                           const SynologyNasChoice& choice, std::function<void()>) {
            wizards << title + " " + choice.connectionMethod;
        };
    }

    int nasDialogs = 0;
    QStringList wizards;
};

TEST_F(NasStartupTest, FoundDeviceOpensTheNasDialogAndThenTheWizard)
{
    selectDaemon();
    discoverOneDevice();
    offerChoice();
    _MainPageState::Timing t = slowTiming();
    t.nasDialogDelay = 20ms;
    _MainPageState::timing() = t;
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizards.isEmpty(); }, 3000));
    EXPECT_EQ(nasDialogs, 1);
    EXPECT_EQ(wizards, QStringList{"New Remote webdav"});
    // Choosing disableAutoDetection in the dialog turns the stored setting off.
    EXPECT_FALSE(SettingsController::instance()->state().autoDetectSynologyNAS);
}

TEST_F(NasStartupTest, AnOpenDialogSkipsTheNasDialog)
{
    discoverOneDevice();
    offerChoice();
    _MainPageState::Timing t = slowTiming();
    // 300 ms leaves time for the no-connection dialog to open before the NAS task comes due.
    t.nasDialogDelay = 300ms;
    _MainPageState::timing() = t;
    makePage();  // no connection: the no-connection dialog is open at the mark
    QSignalSpy finished(state(), &_MainPageState::delayedTaskFinished);
    ASSERT_TRUE(QTest::qWaitFor([] { return !openDialogs("noConnectionDialog").isEmpty(); }, 3000));
    // The NAS task is the only one with a short delay, so this finished signal is its own, and the
    // dialog counter shows it was skipped.
    ASSERT_TRUE(finished.wait(3000));
    EXPECT_EQ(nasDialogs, 0);
}

}  // namespace
