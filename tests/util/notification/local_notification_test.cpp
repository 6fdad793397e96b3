/*
 * Tests local_notification against a fake desktop notification server on a private dbus-daemon
 * session bus that is started once for the whole test program. The fake records every Notify call
 * and hands out ids from 901 up, so tests can check the summary, the escaped or plain body, the
 * action button and the hints. It also emits ActionInvoked signals to simulate clicks, which
 * should reach the response stream with the payload. With no server on the bus, showing fails
 * until a tray fallback is set. A last test checks the alert provider's queue and its change
 * signal.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <csignal>

#include "controller/provider/alert_provider.h"
#include "support/run_task.h"
#include "util/local_notification.h"
#include "util/provider.h"

namespace {

// A private session bus for this test process; stopped by its own pid.
class PrivateBus : public ::testing::Environment {
public:
    // Filled by SetUp only when the daemon starts and prints both lines; an empty address makes
    // the fixture's SetUp assertion fail.
    static inline QString address;
    void SetUp() override
    {
        QProcess daemon;
        // With --fork the launcher exits after printing the address and then the pid on standard
        // output, read below in that order.
        daemon.start("dbus-daemon", {"--session", "--print-address=1", "--print-pid=1", "--fork"});
        if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0)
            return;
        const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (lines.size() < 2)
            return;
        address = lines[0].trimmed();
        _pid = lines[1].trimmed().toLongLong();
        // Points this process's session bus at the private daemon so the code under test connects
        // there.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    void TearDown() override
    {
        // Only a pid that was read from the daemon output is signalled.
        if (_pid > 0)
            ::kill(pid_t(_pid), SIGTERM);
    }

private:
    qint64 _pid = 0;
};

// Registering during static initialisation runs the bus SetUp before any test and its TearDown
// after all of them; gtest owns the environment object.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

struct NotifyCall {
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout;
};

// A desktop notification server as small as the calls we make need.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Uses its own named connection so it can own the notification service name on the bus the
    // code under test uses; registered is true only when both the object and the name were
    // registered.
    explicit FakeNotificationServer(QStringList caps) : capabilities(std::move(caps))
    {
        _bus = QDBusConnection::connectToBus(PrivateBus::address, "fake-notification-server");
        registered = _bus.registerObject(LocalNotificationService::kPath, this, QDBusConnection::ExportAllSlots)
                     && _bus.registerService(LocalNotificationService::kService);
    }
    // Releasing the name and the named connection lets the next test register a new server, and
    // lets the fallback test find none.
    ~FakeNotificationServer() override
    {
        _bus.unregisterService(LocalNotificationService::kService);
        QDBusConnection::disconnectFromBus("fake-notification-server");
    }

    // Emits ActionInvoked as a desktop does on a click: the action key for a button, "default" for
    // the body.
    void invoke(uint id, const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(LocalNotificationService::kPath,
                                                         LocalNotificationService::kInterface, "ActionInvoked");
        signal << id << action;
        _bus.send(signal);
    }

    QStringList capabilities;
    QList<NotifyCall> calls;
    QList<uint> ids;
    bool registered = false;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, timeout});
        // Ids are 900 plus the call count, so the first call gets 901 and ids[i] matches calls[i].
        ids.append(900 + uint(calls.size()));
        return ids.last();
    }
    void CloseNotification(uint) {}

private:
    // Starts unconnected and is replaced in the constructor.
    QDBusConnection _bus{QString()};
};

class LocalNotificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(PrivateBus::address.isEmpty()) << "dbus-daemon could not be started";
        provider::resetAll();
    }
    void TearDown() override { provider::resetAll(); }

    // Title and body contain <, > and &, so the tests can see where escaping happens; the result
    // is the local notification id, and the 20 s limit bounds the D-Bus round trip.
    int showSample(const QString& payload = "job/42")
    {
        return test_support::run(local_notification::showNotificationSyncCompleted(
            "Nightly <backup>", "Completed sync from data:a&b to local:/c\n", "Status: ok", "Files: 3",
            "Bytes: 10", "Manual", payload), std::chrono::seconds(20));
    }
};

}  // namespace

// Successive notifications get local ids one apart; the body joins the message lines with newlines
// and escapes only the body's &, the summary stays as given, and timeout -1 and replacesId 0 are
// sent; the image-path hint must name an existing file.
TEST_F(LocalNotificationTest, SendsTheNotificationWithItsButtonAndEscapedBody)
{
    FakeNotificationServer server({"body", "body-markup", "actions"});
    ASSERT_TRUE(server.registered);
    ASSERT_TRUE(local_notification::initNotifications());

    const int first = showSample();
    const int second = showSample();
    EXPECT_EQ(second, first + 1);
    ASSERT_EQ(server.calls.size(), 2);
    const NotifyCall& call = server.calls[0];
    EXPECT_EQ(call.appName, "Talvora");
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.summary, "Nightly <backup>");
    EXPECT_EQ(call.body,
              "Completed sync from data:a&amp;b to local:/c\nStatus: ok\nFiles: 3\nBytes: 10\nManual");
    EXPECT_EQ(call.actions, (QStringList{"syncDetails", "See details"}));
    EXPECT_EQ(call.timeout, -1);
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "talvora");
    EXPECT_TRUE(QFile::exists(QUrl(call.hints.value("image-path").toString()).toLocalFile()));
}

TEST_F(LocalNotificationTest, PlainBodyWhereTheDesktopShowsNoMarkup)
{
    // Without body-markup among the capabilities, the & stays unescaped.
    FakeNotificationServer server({"body", "actions"});
    ASSERT_TRUE(local_notification::initNotifications());
    showSample();
    ASSERT_EQ(server.calls.size(), 1);
    EXPECT_TRUE(server.calls[0].body.startsWith("Completed sync from data:a&b to local:/c\n"));
}

// The button click on the second notification arrives first; the body click on the first comes
// with an empty actionId, and id 4242, never issued by the server, must produce no response,
// checked after a short extra wait.
TEST_F(LocalNotificationTest, ClicksReachTheStreamWithThePayload)
{
    FakeNotificationServer server({"body", "actions"});
    ASSERT_TRUE(local_notification::initNotifications());
    QSignalSpy responses(&local_notification::selectNotificationStream(), &NotificationResponseStream::added);

    const int first = showSample("job/7");
    const int second = showSample("job/8");
    server.invoke(server.ids[1], "syncDetails");
    ASSERT_TRUE(responses.wait(5000));
    server.invoke(server.ids[0], "default");
    server.invoke(4242, "syncDetails");  // not ours
    ASSERT_TRUE(QTest::qWaitFor([&] { return responses.size() >= 2; }, 5000));
    QTest::qWait(100);

    ASSERT_EQ(responses.size(), 2);
    const auto button = responses[0][0].value<NotificationResponse>();
    EXPECT_EQ(button.notificationId, second);
    EXPECT_EQ(button.actionId, "syncDetails");
    EXPECT_EQ(button.payload, "job/8");
    const auto body = responses[1][0].value<NotificationResponse>();
    EXPECT_EQ(body.notificationId, first);
    EXPECT_TRUE(body.actionId.isEmpty());
}

TEST_F(LocalNotificationTest, FallsBackToTheTrayWithoutANotificationService)
{
    // No fake server runs here, so showing throws until a fallback is set; a fallback click then
    // reports the shown notification's payload with the syncDetails action.
    ASSERT_TRUE(local_notification::initNotifications());
    EXPECT_THROW(showSample(), std::runtime_error);

    QStringList shown;
    local_notification::notificationPlugin().setFallback([&](const QString& title, const QString& body) {
        shown << title << body;
        return true;
    });
    QSignalSpy responses(&local_notification::selectNotificationStream(), &NotificationResponseStream::added);
    showSample("job/9");
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "Nightly <backup>");
    EXPECT_TRUE(shown[1].endsWith("Bytes: 10\nManual"));
    local_notification::notificationPlugin().reportFallbackClick();
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses[0][0].value<NotificationResponse>().payload, "job/9");
    EXPECT_EQ(responses[0][0].value<NotificationResponse>().actionId, "syncDetails");
}

TEST(AlertNotifier, ShowsQueuesAndClears)
{
    provider::resetAll();
    AlertNotifier& alerts = alert_provider::globalAlertProvider();
    QSignalSpy changed(&alerts, &AlertNotifier::changed);
    EXPECT_EQ(alerts.state(), (AlertState{"", false}));

    alerts.clearAlert();  // nothing pending: watchers still hear of it
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(alerts.state(), (AlertState{"", false}));

    alerts.showAlert("Error: first");
    alerts.showAlert("Error: second");
    EXPECT_EQ(alerts.state(), (AlertState{"Error: first", true}));
    EXPECT_EQ(changed.size(), 2);
    alerts.clearAlert();
    EXPECT_EQ(alerts.state(), (AlertState{"Error: second", true}));
    alerts.clearAlert();
    EXPECT_EQ(alerts.state(), (AlertState{"", false}));
    EXPECT_EQ(changed.size(), 4);
    EXPECT_TRUE(alerts.queued().isEmpty());
    provider::resetAll();
}

#include "local_notification_test.moc"
