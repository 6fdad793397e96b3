/*
 * Tests the main page against the shared rclone daemon. One group covers which view it builds,
 * with or without a connection and with a daemon that does not answer, and what the title bar and
 * status text then show. Another covers the stored panel count and layout, and resizing the jobs
 * area both through the pure height function and by a real drag. The tests built with
 * RecordingPanel check the exact calls the state makes on each panel when the connection changes,
 * a job opens two remotes or a tab moves. Alert tests check that a pending alert shows once.
 */
#include "main_page_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

#include "controller/fetch_remote_list.h"
#include "controller/mount_controller.h"
#include "controller/provider/alert_provider.h"
#include "controller/providers.h"
#include "controller/settings_controller.h"
#include "util/shared_preferences.h"
#include "view/main_page_title_bar.h"
#include "view/placeholders.h"

namespace {

TEST_F(MainPageTest, BuildsAgainstTheDaemonAndShowsItsRemotes)
{
    selectDaemon();
    makePage();
    // loaded is set only after the controllers finish loading from the daemon, which can take many
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 20000));
    EXPECT_TRUE(*tested);
    EXPECT_TRUE(*loaded);
    // A built page registers itself as the global page.
    EXPECT_EQ(main_page::globalRef(), _page.data());

    ASSERT_NE(state()->mainView(), nullptr);
    EXPECT_EQ(state()->noConnectionView(), nullptr);
    auto* titleBar = _page->findChild<MainPageTitleBar*>();
    ASSERT_NE(titleBar, nullptr);
    EXPECT_EQ(titleBar->title(), "Talvora");
    EXPECT_NE(titleBar->homeIcon(), nullptr) << "the main window carries the home icon";

    // The stored count is absent: two panels once the store has answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state()->panelWidget(1) != nullptr; }, 5000));
    EXPECT_EQ(state()->panelCount, 2);
    EXPECT_EQ(main_page::globalPanelCount(), 2);

    // The daemon's two remotes, the backends and the mount options loaded.
    EXPECT_EQ(FetchRemoteList::instance().remoteItemList().size(), 2);
    // Without useRecordingPanels the default factory gives a PlaceholderView for each panel.
    auto* panel = qobject_cast<PlaceholderView*>(state()->panelWidget(0));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), "Explorer panel \u2014 not available yet");
    // The count comes from the two remotes the daemon reports.
    EXPECT_EQ(panel->detail(), "2 remotes on the selected connection");
    EXPECT_FALSE(Providers::instance().providers.isEmpty());
    EXPECT_TRUE(MountController::instance().mountOptions().has_value());

    const QString status = state()->statusText();
    EXPECT_TRUE(status.contains("Talvora 1.2.3")) << status.toStdString();
    // The version shown here is the one the daemon reports about itself.
    EXPECT_TRUE(status.contains("Connected to rclone v1.60.1"));
    EXPECT_TRUE(status.contains(" (" + RcloneDaemon::shared().url() + ", linux)"))
        << status.toStdString();
    EXPECT_TRUE(openDialogs("noConnectionDialog").isEmpty());
}

TEST_F(MainPageTest, WithoutAConnectionShowsTheNoConnectionView)
{
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([] { return !openDialogs("noConnectionDialog").isEmpty(); }, 5000));
    ASSERT_NE(state()->noConnectionView(), nullptr);
    EXPECT_EQ(state()->mainView(), nullptr);
    // With no connection the status line holds only the app name and version.
    EXPECT_EQ(state()->statusText(), "Talvora 1.2.3");
    EXPECT_EQ(_page->findChild<MainPageTitleBar*>(), nullptr);

    CustomDialog* dialog = openDialogs("noConnectionDialog").first();
    auto* close = dialog->findChild<QPushButton*>("closeButton");
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(QTest::qWaitFor([] { return openDialogs("noConnectionDialog").isEmpty(); }, 3000));

    // Selecting a connection later brings the main view.
    selectDaemon();
    // The view swaps during changed() itself, so the checks right after it need no waiting.
    ConnectionController::instance().changed();
    EXPECT_NE(state()->mainView(), nullptr);
    EXPECT_EQ(state()->noConnectionView(), nullptr);
}

TEST_F(MainPageTest, StoppedDaemonOpensTheNoConnectionDialog)
{
    // A private daemon, so stopping it leaves the shared one running for the other tests.
    RcloneDaemon daemon;
    select(connectionTo(daemon.url(), daemon.user(), daemon.password()));
    daemon.stop();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([] { return !openDialogs("noConnectionDialog").isEmpty(); }, 20000));
    // tested is false here rather than empty, because the connection test ran and failed.
    EXPECT_EQ(tested, false);
    EXPECT_FALSE(loaded.has_value()) << "nothing is loaded from a daemon that does not answer";
    // The page stays in the view its remembered connection gives.
    EXPECT_NE(state()->mainView(), nullptr);

    CustomDialog* dialog = openDialogs("noConnectionDialog").first();
    auto* log = dialog->findChild<QPushButton*>("applicationLogButton");
    ASSERT_NE(log, nullptr);
    log->click();
    EXPECT_FALSE(openDialogs("noConnectionDialog").isEmpty()) << "the log opens over the dialog, which stays";
}

TEST_F(MainPageTest, StoredPanelCountIsClampedAndToggleStoresTheNewCount)
{
    selectDaemon();
    useRecordingPanels();
    // Absent gives two panels, anything below 1 gives one (for example -3 gives 1), and anything
    // above 2 gives two (for example 5 gives 2).
    const QList<std::pair<std::optional<int>, int>> cases = {{std::nullopt, 2}, {0, 1}, {1, 1}, {2, 2}, {5, 2}, {-3, 1}};
    for (const auto& [stored, expected] : cases) {
        // -100 labels the absent case in the trace.
        SCOPED_TRACE(stored ? *stored : -100);
        if (stored)
            SharedPreferences::instance().setInt(_MainPageState::kPanelCountKey, *stored);
        else
            SharedPreferences::instance().remove(_MainPageState::kPanelCountKey);
        makePage();
        EXPECT_TRUE(QTest::qWaitFor([&] { return state()->panelCount == expected && main_page::globalPanelCount() == expected; }, 3000));
        EXPECT_EQ(state()->panelWidget(1) != nullptr, expected == 2);
        // Each case builds and deletes its own page, so the count is read again from the store
        // every time.
        delete _page.data();
    }

    SharedPreferences::instance().setInt(_MainPageState::kPanelCountKey, 2);
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state()->panelWidget(1) != nullptr; }, 3000));
    // Going from two panels to one stores 1, drops the second panel's widget and ends the keys'
    // states checked below.
    state()->togglePanelCount();
    EXPECT_EQ(state()->panelCount, 1);
    EXPECT_EQ(main_page::globalPanelCount(), 1);
    EXPECT_EQ(SharedPreferences::instance().getInt(_MainPageState::kPanelCountKey), 1);
    EXPECT_EQ(state()->panelWidget(1), nullptr);
    EXPECT_EQ(main_page::explorerPanelKeys()[1].currentState(), nullptr) << "the second panel's state ends";
    EXPECT_EQ(main_page::explorerPanelKeys()[2].currentState(), nullptr);
    state()->togglePanelCount();
    // Toggling back stores 2 and gives the second key a state again.
    EXPECT_EQ(SharedPreferences::instance().getInt(_MainPageState::kPanelCountKey), 2);
    EXPECT_NE(main_page::explorerPanelKeys()[1].currentState(), nullptr);
}

TEST_F(MainPageTest, LayoutToggleSwitchesTheStoredLayout)
{
    selectDaemon();
    makePage();
    ASSERT_EQ(SettingsController::instance()->state().explorerViewLayout, ExplorerViewLayout::horizontal);
    state()->updateExplorerLayout();
    EXPECT_EQ(SettingsController::instance()->state().explorerViewLayout, ExplorerViewLayout::vertical);
    // The vertical layout is stored as the integer 1 under this key.
    EXPECT_EQ(SharedPreferences::instance().getInt("qelto.explorerViewLayout"), 1);
    state()->updateExplorerLayout();
    EXPECT_EQ(SettingsController::instance()->state().explorerViewLayout, ExplorerViewLayout::horizontal);
}

TEST(MainPageJobsArea, HandleMovementsGrowShrinkAndClamp)
{
    struct Case {
        double height, dy, window;
        std::optional<double> expected;
    };
    // The new height is height minus dy, so 240 with -50 gives 290 and 240 with 40 gives 200,
    // within 100 and H - 200; empty means the move is ignored.
    const QList<Case> cases = {
        {110, 5, 800, std::nullopt},  // at the lower stop, downwards is ignored
        {115, 20, 800, 100},          // clamped to 100
        {400, -5, 800, std::nullopt},  // at H - 400, upwards is ignored
        {390, -300, 800, 600},        // clamped to H - 200
        {240, -50, 800, 290},
        {240, 40, 800, 200},
        {110, -10, 800, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.height).arg(c.dy).arg(c.window).toStdString());
        // The optionals are compared whole, so an ignored move must come back empty and not as the
        // old height.
        EXPECT_EQ(_MainPageState::nextJobsAreaHeight(c.height, c.dy, c.window), c.expected);
    }
}

TEST_F(MainPageTest, DraggingTheHandleResizesTheJobsArea)
{
    selectDaemon();
    makePage();
    QWidget* jobs = state()->jobsAreaWidget();
    ASSERT_NE(jobs, nullptr);
    // The jobs area starts 240 pixels tall.
    EXPECT_EQ(jobs->height(), 240);
    auto* handle = _page->findChild<QWidget*>("jobsAreaResizeHandle");
    ASSERT_NE(handle, nullptr);
    const QPoint centre = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, centre);
    // Built by hand so the move carries the held left button, which the handle needs to treat the
    // move as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(0, -60)), handle->mapToGlobal(QPointF(centre + QPoint(0, -60))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, centre + QPoint(0, -60));
    // Dragging up 60 pixels from 240 gives 300, which is the same result as
    // nextJobsAreaHeight(240, -60, H).
    EXPECT_EQ(state()->jobsAreaHeight, 300);
    EXPECT_EQ(jobs->maximumHeight(), 300);
}

TEST_F(MainPageTest, SelectingAnotherConnectionResetsTheTabsOnce)
{
    selectDaemon();
    useRecordingPanels();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded(1) != nullptr; }, 3000));
    RcloneDaemon& d = RcloneDaemon::shared();
    // Same address and credentials under another display name still counts as a new connection,
    // and each panel resets once.
    select(connectionTo(d.url(), d.user(), d.password(), false, "other"));
    ConnectionController::instance().changed();
    EXPECT_EQ(recorded(0)->calls, QStringList{"reset"});
    EXPECT_EQ(recorded(1)->calls, QStringList{"reset"});

    // The same stored values again: no change.
    select(connectionTo(d.url(), d.user(), d.password(), false, "other"));
    ConnectionController::instance().changed();
    EXPECT_EQ(recorded(0)->calls, QStringList{"reset"});
    // No selection changes nothing either.
    ConnectionController::instance().setSelectedConnection(std::nullopt);
    ConnectionController::instance().changed();
    EXPECT_EQ(recorded(0)->calls, QStringList{"reset"});
}

TEST_F(MainPageTest, JobSourceAndDestinationOpenInTwoPanelsWithoutStoringTheCount)
{
    selectDaemon();
    useRecordingPanels();
    SharedPreferences::instance().setInt(_MainPageState::kPanelCountKey, 1);
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main_page::globalPanelCount() == 1; }, 3000));
    ASSERT_EQ(recorded(1), nullptr);
    // The page shows two panels for the job, but the stored count stays 1.
    state()->openSourceAndDestinationRemote("data:src", "local:/tmp/dst");
    EXPECT_EQ(state()->panelCount, 2);
    EXPECT_EQ(main_page::globalPanelCount(), 2);
    ASSERT_NE(recorded(1), nullptr);
    EXPECT_EQ(recorded(0)->calls, QStringList{"select data:src"});
    EXPECT_EQ(recorded(1)->calls, QStringList{"select local:/tmp/dst"});
    EXPECT_EQ(SharedPreferences::instance().getInt(_MainPageState::kPanelCountKey), 1);

    // The empty source stops the call, so neither remote is selected.
    state()->openSourceAndDestinationRemote("", "data:x");
    EXPECT_EQ(recorded(0)->calls.size(), 1) << "an empty source opens nothing";
}

TEST_F(MainPageTest, TabMovesBetweenPanelsAndBothAreSaved)
{
    selectDaemon();
    useRecordingPanels();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded(1) != nullptr; }, 3000));
    MovedTab tab;
    tab.panelIndex = 0;
    tab.tabIndex = 2;
    tab.label = "data";
    tab.rootItems = {std::make_shared<RemoteItem>("data", "alias")};
    // Moves tab 2 of panel 0 to position 0 of panel 1: the source removes it without saving, the
    // target inserts its root items, and then both panels save.
    state()->moveTabBetweenPanels(tab, 1, 0);
    EXPECT_EQ(recorded(0)->calls, (QStringList{"remove 2 0", "save"}));
    EXPECT_EQ(recorded(1)->calls, (QStringList{"insert data 1 0", "save"}));

    // A panel without a state: nothing moves.
    tab.panelIndex = 2;
    state()->moveTabBetweenPanels(tab, 1, 0);
    EXPECT_EQ(recorded(1)->calls.size(), 2);
}

TEST_F(MainPageTest, PendingAlertIsShownOnceInItsColoursAndCleared)
{
    selectDaemon();
    // The text holds ANSI escape codes for red, which the dialog is expected to turn into a
    // coloured span.
    alert_provider::globalAlertProvider().showAlert("Upload \x1b[31mfailed\x1b[0m today");
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([] { return !openDialogs("richTextAlertDialog").isEmpty(); }, 3000));
    // Showing the alert clears its show flag, and that is why it is not shown twice.
    EXPECT_FALSE(alert_provider::globalAlertProvider().state().show);
    auto* text = openDialogs("richTextAlertDialog").first()->findChild<QTextBrowser*>("richText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), "Upload failed today");
    EXPECT_TRUE(text->toHtml().contains("failed")) << text->toHtml().toStdString();
    EXPECT_TRUE(text->toHtml().contains("color:", Qt::CaseInsensitive));

    // Further builds do not show it again.
    state()->build();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(openDialogs("richTextAlertDialog").size(), 1);
}

}  // namespace
