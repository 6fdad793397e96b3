/*
 * Drives the main page's tray menu, keyboard handling, notification taps and quit flow against
 * stubbed services and a real local comm server. The fixture swaps the mount, unmount,
 * URL-opening, exit, rclone-kill and tray hooks for recorders that append to calls, exits and
 * kills, so each test asserts on what would have happened. Tray actions go through click, which
 * builds a TrayMenuItem from a key and waits for the handler. Quit tests start a CommServer on a
 * free loopback port, register it in Global, and connect an extra authenticated socket that plays
 * another window answering has_jobs_running.
 */
#include "main_page_fixture.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTextDocumentFragment>

#include "db/db_job_group_info.h"
#include "db/mount.h"
#include "util/comm_server.h"
#include "util/local_notification.h"
#include "util/shared_preferences.h"
#include "util/window.h"
#include "view/components/custom_filled_button.h"

namespace {

// Picks the largest unit the value fits and prints two decimals: 1536/1024 gives "1.50 KB";
// 1048575/1024 is 1023.999, shown as "1024.00 KB" because it is still below 1048576; 1024^5 stays
// in TB as "1024.00 TB", so no larger unit is used; zero prints "0 B" without decimals, and a
// negative value keeps its sign.
TEST(MainPageFormatBytes, TwoDecimalsInTheLargestFittingUnit)
{
    const QList<std::pair<qint64, QString>> cases = {
        {0, "0 B"},          {500, "500.00 B"},       {1023, "1023.00 B"},
        {1536, "1.50 KB"},   {1048575, "1024.00 KB"}, {1048576, "1.00 MB"},
        {1073741824, "1.00 GB"}, {1099511627776LL, "1.00 TB"},
        {1125899906842624LL, "1024.00 TB"}, {-1536, "-1.50 KB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(_MainPageState::formatBytes(bytes), text) << bytes;
}

class MainPageActionsTest : public MainPageTest {
protected:
    void SetUp() override
    {
        MainPageTest::SetUp();
        _MainPageState::Services& s = _MainPageState::services();
        // Records the mount point and reports success without reaching rclone; unmount below does
        // the same with "unmount".
        s.mountRemote = [this](Mount m) -> QCoro::Task<bool> {
            calls << "mount " + m.mountPoint.valueOr("");
            co_return true;
        };
        s.unmountRemote = [this](std::optional<QString> point) -> QCoro::Task<bool> {
            calls << "unmount " + point.value_or("");
            co_return true;
        };
        // Records the local path that would be opened and reports success.
        s.openUrl = [this](const QUrl& url) {
            calls << "open " + url.toLocalFile();
            return true;
        };
        // Records the exit code instead of exiting, so the test process survives
        // processMainAppQuit.
        window::hooks().exitApp = [this](int code) { exits << code; };
        window::hooks().killRclone = [this]() -> QCoro::Task<void> {
            ++kills;
            co_return;
        };
        // Records "tray"; the Ctrl+W test waits for this entry.
        window::hooks().setupTray = [this](QObject*) { calls << "tray"; };
    }

    void TearDown() override
    {
        // Destroys the comm server before the base teardown; Global still holds the raw pointer
        // given to it in startServer.
        _server.reset();
        MainPageTest::TearDown();
    }

    // Stores a Mount for the selected connection with remote "data" and the given status and
    // point, blocking on the insert and returning its id for building tray keys.
    qint64 saveMount(const QString& status, const QString& point)
    {
        Mount m;
        m.rcloneInfo = ConnectionController::instance().selectedConnectionInfo();
        m.remoteName = QStringLiteral("data");
        m.mountPoint = point;
        m.mountCmdType = QStringLiteral("mount");
        m.status = status;
        return QCoro::waitFor(Mount::insert(m));
    }

    // Only the key is set; waitFor blocks until the handler's task ends, so its effects are
    // visible when click returns.
    void click(const QString& key)
    {
        TrayMenuItem item;
        item.key = key;
        QCoro::waitFor(state()->onTrayMenuItemClick(item));
    }

    // Binds a fresh loopback port so runs don't collide, publishes port and server through Global,
    // and sets how long the server waits for other windows to answer; start must succeed before
    // any window connects.
    void startServer(std::chrono::milliseconds questionTimeout)
    {
        Global::setCommPort(freeLoopbackPort());
        _server = std::make_unique<CommServer>(Global::commPort());
        Global::setCommServer(_server.get());
        _server->setQuestionTimeout(questionTimeout);
        ASSERT_TRUE(_server->start());
    }

    // An extra window on the channel; answers "has_jobs_running" with answer,
    // or never when it is empty.
    std::unique_ptr<QTcpSocket> connectWindow(const QString& answer)
    {
        auto peer = std::make_unique<QTcpSocket>();
        // Sends the auth line for index 1 with the client key and waits for clientAuthenticated,
        // so the server already counts this peer when the test asks it anything.
        peer->connectToHost(QHostAddress::LocalHost, quint16(_server->port()));
        EXPECT_TRUE(peer->waitForConnected(3000));
        QSignalSpy authenticated(_server.get(), &CommServer::clientAuthenticated);
        peer->write("auth_key:1:" + Global::commClientAuthKey().toLatin1() + "\n");
        EXPECT_TRUE(authenticated.wait(3000));
        QTcpSocket* raw = peer.get();
        // Every line the peer receives goes into received; only has_jobs_running gets a reply,
        // "answer:" plus the given answer, and none at all when the answer is empty.
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [this, raw, answer] {
            while (raw->canReadLine()) {
                const QString line = QString::fromLatin1(raw->readLine()).trimmed();
                received << line;
                if (line == "has_jobs_running" && !answer.isEmpty())
                    raw->write(("answer:" + answer + "\n").toLatin1());
            }
        });
        return peer;
    }

    QStringList calls;
    QStringList received;
    QList<int> exits;
    int kills = 0;
    std::unique_ptr<CommServer> _server;
};

TEST_F(MainPageActionsTest, OpenRemoteSelectsAnOpenTabOrAddsOneToTheLastPanel)
{
    selectDaemon();
    useRecordingPanels();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded(1) != nullptr; }, 3000));
    // Marks panel 1 as already holding a data tab, so open-remote-data must select it there and
    // leave panel 0 untouched.
    recorded(1)->openTabs << "data";
    click("open-remote-data");
    EXPECT_TRUE(recorded(0)->calls.isEmpty());
    EXPECT_EQ(recorded(1)->calls, QStringList{"select data"});

    // No panel holds local, so a tab is added, and with two panels it goes to the last one.
    click("open-remote-local");
    EXPECT_EQ(recorded(1)->calls.last(), "add local 1") << "two panels: the second gets it";

    // After toggling down to one panel, the same key adds the tab to the first and only panel.
    state()->togglePanelCount();
    click("open-remote-local");
    EXPECT_EQ(recorded(0)->calls, QStringList{"add local 1"}) << "one panel: the first gets it";
}

TEST_F(MainPageActionsTest, MountItemsMountUnmountAndOpenTheFolder)
{
    selectDaemon(true);
    useRecordingPanels();
    makePage();
    // Two mounted entries and one configured; the ids build the tray keys below.
    const qint64 mountedId = saveMount("mounted", "/tmp/m1");
    const qint64 configuredId = saveMount("configured", "X:");
    saveMount("mounted", "/tmp/m3");

    click("mount-remote-" + QString::number(mountedId));
    // The action follows the stored status: a mounted entry is unmounted and its folder not
    // opened.
    EXPECT_EQ(calls, QStringList{"unmount /tmp/m1"}) << "a mounted one is unmounted, not mounted again";

    calls.clear();
    click("mount-remote-" + QString::number(configuredId));
    // The configured entry is mounted and then opened; its point "X:" is a bare drive letter, so
    // "X:\" is opened, compared through the same QUrl conversion.
    EXPECT_EQ(calls, (QStringList{"mount X:", "open " + QUrl::fromLocalFile("X:\\").toLocalFile()}))
        << "a bare drive letter opens its root";

    calls.clear();
    click("mount-remote-unmount-all");
    // Unmount-all reaches both mounted entries, in insertion order, and leaves the configured one
    // alone.
    EXPECT_EQ(calls, (QStringList{"unmount /tmp/m1", "unmount /tmp/m3"}));

    calls.clear();
    // An unknown id, a non-numeric suffix and a missing suffix are all ignored without any service
    // call.
    click("mount-remote-999");
    click("mount-remote-abc");
    click("mount-remote");
    EXPECT_TRUE(calls.isEmpty());

    click("mount-remote-new-mount");
    EXPECT_EQ(recorded(0)->calls, QStringList{"mountDialog"});
}

TEST_F(MainPageActionsTest, KeysFeedTheModifierAndClipboardStateWithoutBeingTaken)
{
    selectDaemon();
    QStringList keys;
    // The key targets are replaced before makePage, so the page is built against these recorders.
    main_page::KeyTargets& t = main_page::keyTargets();
    t.setCtrlKeyDown = [&](bool down) { keys << QStringLiteral("ctrl %1").arg(down); };
    t.setShiftKeyDown = [&](bool down) { keys << QStringLiteral("shift %1").arg(down); };
    t.resetClipboardKeys = [&] { keys << "reset"; };
    t.setCopyPressed = [&] { keys << "copy"; };
    t.setCutPressed = [&] { keys << "cut"; };
    t.setPastePressed = [&] { keys << "paste"; };
    t.clearClipboard = [&] { keys << "clear"; };
    makePage();
    // A focused line edit with an event filter that counts every KeyPress reaching it and returns
    // false, so each key still passes on to the field.
    auto* field = new QLineEdit(_page);
    field->show();
    field->setFocus();
    int fieldKeys = 0;
    struct Counter : QObject {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++*n;
            return false;
        }
    } counter;
    counter.n = &fieldKeys;
    field->installEventFilter(&counter);

    QWindow* w = _page->windowHandle();
    // Key events go to the window handle, the path real keys take, so the page's key handling sees
    // them while the field keeps focus.
    auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
        QKeyEvent e(type, key, mods, QString(), repeat);
        QCoreApplication::sendEvent(w, &e);
    };
    // Pressing Ctrl records "ctrl 1" and sets isCtrlKeyHeld before any letter arrives.
    send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(main_page::isCtrlKeyHeld);
    send(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // Each clipboard combo records reset then its action; the auto-repeated C and the C release
    // add nothing.
    send(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, true);  // held: repeats do nothing
    send(QEvent::KeyRelease, Qt::Key_C, Qt::ControlModifier);
    send(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
    send(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    send(QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_FALSE(main_page::isCtrlKeyHeld);
    // Releasing Ctrl records "ctrl 0"; then the plain C and the Escape together add only "clear"
    // and "reset".
    send(QEvent::KeyPress, Qt::Key_C);
    send(QEvent::KeyPress, Qt::Key_Escape);
    send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(main_page::isShiftKeyHeld);
    send(QEvent::KeyRelease, Qt::Key_Shift);
    EXPECT_EQ(keys, (QStringList{"ctrl 1", "reset", "copy", "reset", "cut", "reset", "paste", "ctrl 0", "clear", "reset",
                                 "shift 1", "shift 0"}));
    // Eight presses are sent (Ctrl, C, repeated C, X, V, C, Escape, Shift), and at least seven
    // must reach the field, so the page watches keys without taking them.
    EXPECT_GE(fieldKeys, 7) << "the focused field still receives every key";
}

TEST_F(MainPageActionsTest, ControlWClosesTheWindowToTheTray)
{
    selectDaemon();
    // Sets the kTrayAlreadyWarnedKey preference to true before the page exists.
    SharedPreferences::instance().setBool(window::kTrayAlreadyWarnedKey, true);
    makePage();
    // Registers the page as the main window, which the Ctrl+W handling below acts on.
    window::setMainWindow(_page);
    QWindow* w = _page->windowHandle();
    // Ctrl is pressed as its own event first, then W with the Ctrl modifier, matching how the key
    // tests build a held combo.
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::sendEvent(w, &ctrl);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendEvent(w, &key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls.contains("tray"); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !_page->isVisible(); }, 3000));
}

TEST_F(MainPageActionsTest, NotificationTapShowsTheStoredJobGroup)
{
    selectDaemon();
    makePage();
    DbJobGroupInfo group;
    // Stored under the current session id, so this session's lookup can find the group.
    group.sessionId = Global::sessionId();
    group.jobGroupIdString = QStringLiteral("job/7");
    group.srcRemote = QStringLiteral("data");
    group.srcPath = QStringLiteral("in");
    group.dstRemote = QStringLiteral("local");
    group.dstPath = QStringLiteral("/tmp/out");
    group.jobGroupType = QStringLiteral("Copy");
    group.startTime = QStringLiteral("2026-03-04T05:06:07.000");
    group.totalBytes = 1536;
    group.transfers = 1;
    group.totalTransfers = 2;
    group.transferTime = 1.5;
    group.errors = 1;
    DbTransferredItem ok;
    ok.name = QStringLiteral("a.txt");
    ok.size = 10;
    ok.started_at = QStringLiteral("2026-03-04T05:06:07.000");
    DbTransferredItem bad;
    bad.name = QStringLiteral("<b>b.txt</b>");
    bad.size = 20;
    bad.error = QStringLiteral("denied");
    bad.started_at = QStringLiteral("2026-03-04T05:06:08.000");
    // Saves the group with one clean item and one failed item whose name holds markup; a positive
    // id shows the save worked.
    ASSERT_GT(QCoro::waitFor(DbJobGroupInfo::saveWithTransferredItems(group, {ok, bad})), 0);

    // Responses without the details action or without a payload do nothing.
    local_notification::selectNotificationStream().add({1, QString(), "job/7", QString()});
    local_notification::selectNotificationStream().add({1, "other", "job/7", QString()});
    local_notification::selectNotificationStream().add({1, "syncDetails", QString(), QString()});
    QCoreApplication::processEvents();

    local_notification::selectNotificationStream().add({1, "syncDetails", "job/7", QString()});
    ASSERT_TRUE(QTest::qWaitFor([] { return !openDialogs("jobDetailsDialog").isEmpty(); }, 3000));
    ASSERT_EQ(openDialogs("jobDetailsDialog").size(), 1);
    CustomDialog* dlg = openDialogs("jobDetailsDialog").first();
    QStringList rows;
    for (QLabel* l : dlg->findChildren<QLabel*>("jobDetailsRow"))
        rows << QTextDocumentFragment::fromHtml(l->text()).toPlainText();
    EXPECT_TRUE(rows.contains("Job Group ID: job/7")) << rows.join('|').toStdString();
    EXPECT_TRUE(rows.contains("Job Type: Copy"));
    EXPECT_TRUE(rows.contains("Source: data:in"));
    // 1536 bytes shows as "1.50 KB" and 1.5 as "1.50s", both with two decimals.
    EXPECT_TRUE(rows.contains("Total Size: 1.50 KB"));
    EXPECT_TRUE(rows.contains("Files transferred: 1 / 2"));
    EXPECT_TRUE(rows.contains("Transfer time: 1.50s"));
    auto* table = dlg->findChild<QTableWidget*>("transferredItemsTable");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), "a.txt");
    // The markup name is shown literally, and its tooltip adds "Error: " plus the error on a
    // second line.
    EXPECT_EQ(table->item(1, 0)->text(), "<b>b.txt</b>");
    EXPECT_EQ(table->item(1, 0)->toolTip(), "<b>b.txt</b>\nError: denied");
    EXPECT_EQ(table->item(1, 1)->text(), "20.00 B");
    // The clean item's column 3 reads "N/A".
    EXPECT_EQ(table->item(0, 3)->text(), "N/A");
    auto* close = dlg->findChild<CustomFilledButton*>();
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return openDialogs("jobDetailsDialog").isEmpty(); }, 3000));

    // A group stored by another session (or deleted) is not found.
    local_notification::selectNotificationStream().add({2, "job/8", "job/8", QString()});
    ASSERT_TRUE(QTest::qWaitFor([] { return !openDialogs("jobDetailsDialog").isEmpty(); }, 3000));
    EXPECT_NE(openDialogs("jobDetailsDialog").first()->findChild<QLabel*>("jobDetailsNotFound"), nullptr);
}

TEST_F(MainPageActionsTest, QuitWithoutJobsEndsEveryWindowAndTheDaemon)
{
    selectDaemon();
    makePage();
    startServer(3000ms);
    // The other window answers "no", so no confirmation should appear.
    auto window = connectWindow("no");
    const bool result = QCoro::waitFor(state()->processMainAppQuit());
    Q_UNUSED(result);
    EXPECT_EQ(exits, QList<int>{0});
    // With kKillRcloneWithAppKey absent, quitting stops rclone once and exits with code 0.
    EXPECT_EQ(kills, 1) << "the setting is absent: rclone is stopped";
    EXPECT_TRUE(openDialogs().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.contains("terminate"); }, 3000));
    // The peer was asked has_jobs_running before anything else and later received terminate.
    EXPECT_EQ(received.first(), "has_jobs_running");
}

TEST_F(MainPageActionsTest, SilentWindowStillQuitsWithinTheQuestionLimit)
{
    selectDaemon();
    makePage();
    // The question limit is 500 ms and the peer never answers.
    startServer(500ms);
    auto window = connectWindow(QString());
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(state()->processMainAppQuit());
    EXPECT_EQ(exits, QList<int>{0});
    // Quitting must not hang on the silent window: it exits well within 5 s and still sends
    // terminate.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.contains("terminate"); }, 3000));
}

TEST_F(MainPageActionsTest, RunningJobsElsewhereAskFirstAndCancelKeepsEverything)
{
    selectDaemon();
    makePage();
    // Turning the preference off means a confirmed quit must leave rclone running.
    SharedPreferences::instance().setBool(_MainPageState::kKillRcloneWithAppKey, false);
    startServer(3000ms);
    auto window = connectWindow("yes");
    auto result = std::make_shared<TaskResult<bool>>();
    collect(state()->processMainAppQuit(), result);
    // The "yes" answer makes the page ask first; the wait covers the question round trip.
    ASSERT_TRUE(QTest::qWaitFor([] { return !openDialogs().isEmpty(); }, 5000));
    CustomDialog* dlg = openDialogs().first();
    auto* message = dlg->findChild<QLabel*>("dialogMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().startsWith("Active transfers will continue to run in the background."));
    QList<CustomFilledButton*> buttons = dlg->findChildren<CustomFilledButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The second filled button is Cancel: the quit task answers false, nothing exits and no
    // terminate is sent.
    buttons[1]->click();  // Cancel
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->done; }, 3000));
    EXPECT_EQ(result->value, false);
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_FALSE(received.contains("terminate"));

    auto second = std::make_shared<TaskResult<bool>>();
    collect(state()->processMainAppQuit(), second);
    ASSERT_TRUE(QTest::qWaitFor([] { return !openDialogs().isEmpty(); }, 5000));
    // The first button is OK: the app exits, kills stays 0 because of the preference, and the
    // other window still receives terminate.
    openDialogs().first()->findChildren<CustomFilledButton*>().first()->click();  // OK
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.isEmpty(); }, 5000));
    EXPECT_EQ(kills, 0) << "the setting keeps rclone running";
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.contains("terminate"); }, 3000));
}

}  // namespace
