/*
 * Builds the shared gtest fixture for the main page tests. Each test gets its own temporary
 * database file and a fixed app version. Every start-up delay is pushed an hour out, so a delayed
 * task runs only when a test shortens its own delay. A test selects a connection first, usually
 * the shared rclone daemon, then calls makePage, which shows the page and copies the
 * connectionTested and controllersInitialized results into tested and loaded. useRecordingPanels
 * must come before makePage so the page builds inspectable panels, and TearDown deletes the page
 * before it resets the tray and clears the selection.
 */
#pragma once

#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include "view/ui_test_fixture.h"

#include "controller/connection_controller.h"
#include "db/database_provider.h"
#include "model/global.h"
#include "support/log_check.h"
#include "support/rclone_daemon.h"
#include "support/select_connection.h"
#include "util/dprint.h"
#include "view/main_page.h"
#include "view/main_page_globals.h"
#include "view/main_page_panel_handle.h"
#include "view/main_page_state.h"
#include "view/main_page_views.h"
#include "view/tray.h"

using namespace std::chrono_literals;

// An explorer panel stand-in that records what the main page asks of it
// (the explorer itself is a later screen; this is its contract).
class RecordingPanel : public QWidget, public ExplorerPanelHandle {
public:
    // Names each panel after its index, for example recordingPanel1, so two panels on one page can
    // be told apart.
    explicit RecordingPanel(int index) : index(index) { setObjectName(QStringLiteral("recordingPanel%1").arg(index)); }
    void resetTabs() override { calls << "reset"; }
    void selectOrAddTabUsingRemoteName(const QString& name) override { calls << "select " + name; }
    bool isRemoteTabOpen(const QString& name) const override { return openTabs.contains(name); }
    // QString::arg has no bool overload, so save is formatted as 0 or 1 and the logged entry reads
    // like "add data 1".
    void addTab(const QString& name, bool save) override { calls << QStringLiteral("add %1 %2").arg(name).arg(save); }
    // Logs the tab index and the save flag as 0 or 1, so removing tab 2 without saving logs
    // "remove 2 0".
    void removeTabByIndex(int i, bool save) override { calls << QStringLiteral("remove %1 %2").arg(i).arg(save); }
    void addTabWithRootItems(const QList<std::shared_ptr<RemoteItem>>& items, const QString& label, int at) override
    {
        // Logs the label, the number of root items and the insert position, so one item placed
        // first in a "data" tab gives "insert data 1 0".
        calls << QStringLiteral("insert %1 %2 %3").arg(label).arg(items.size()).arg(at);
    }
    void saveTabs() override { calls << "save"; }
    void showMountDialog() override { calls << "mountDialog"; }

    int index;
    // Only isRemoteTabOpen reads this list, and only a test fills it; the panel's own calls never
    // change it.
    QStringList openTabs;
    // Requests in the order they arrived, compared whole against the list a test expects.
    QStringList calls;
};

class MainPageTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // QTemporaryDir can fail to create its directory, and this stops the test before the
        // database is pointed into a missing folder.
        ASSERT_TRUE(_dbDir.isValid());
        // A fresh file per test means every test starts with an empty database; the override is
        // cleared last, after the base teardown.
        database_provider::setDatabaseFilePathOverride(_dbDir.filePath("talvora.db"));
        // The status line checks expect this version to appear in the form "Talvora 1.2.3".
        Global::setAppVersion(QStringLiteral("1.2.3"));
        // Nothing of the start-up tasks runs unless a test brings it forward.
        _MainPageState::timing() = slowTiming();
    }

    void TearDown() override
    {
        // The QPointer yields null when a test already deleted the page, and deleting null does
        // nothing.
        delete _page.data();
        tray::resetForTests();
        ConnectionController::instance().setSelectedConnection(std::nullopt);
        UiTest::TearDown();
        database_provider::setDatabaseFilePathOverride({});
    }

    static _MainPageState::Timing slowTiming()
    {
        _MainPageState::Timing t;
        // One hour is longer than any test runs, so the tray, auto-mount, NAS dialog and update
        // check never start on their own.
        t.trayDelay = t.autoMountDelay = t.nasDialogDelay = t.updateCheckDelay = 3600s;
        t.terminateFlushDelay = 20ms;
        return t;
    }

    static ConnectionInfo connectionTo(const QString& url, const QString& user, const QString& password,
                                       bool internal = false, const QString& name = QStringLiteral("test daemon"))
    {
        return ConnectionInfo({.isInternal = internal,
                               .displayName = name,
                               .remoteAddress = url,
                               .userName = user,
                               .password = password,
                               .os = QStringLiteral("linux")});
    }

    static void select(const ConnectionInfo& connection)
    {
        // A failed ASSERT inside a void helper returns only from the helper, so the calling test
        // goes on but is marked failed.
        ASSERT_TRUE(test_support::selectConnection(connection).has_value());
    }

    static void selectDaemon(bool internal = false)
    {
        RcloneDaemon& d = RcloneDaemon::shared();
        // Reuses the shared daemon's address and credentials, so every test talks to the same
        // running daemon.
        select(connectionTo(d.url(), d.user(), d.password(), internal));
    }

    // Explorer panels that record the page's requests.
    void useRecordingPanels()
    {
        // Replaces the page's panel factory; attach links the key to the new panel, and the slot
        // for its index keeps a guarded pointer for the test to read.
        main_page::views().explorerPanel = [this](const ExplorerPanelArgs& args) -> QWidget* {
            auto* panel = new RecordingPanel(args.panelIndex);
            args.key->attach(panel, panel);
            _recorded[args.panelIndex] = panel;
            return panel;
        };
    }

    // Returns null when that panel was never created or has since been deleted.
    RecordingPanel* recorded(int i) const { return _recorded[i].data(); }

    MainPage* makePage(QSize size = QSize(1100, 800))
    {
        _page = new MainPage;
        // The page is the context object, so both lambdas stop running once the page is destroyed.
        QObject::connect(state(), &_MainPageState::connectionTested, _page, [this](bool passed) { tested = passed; });
        QObject::connect(state(), &_MainPageState::controllersInitialized, _page,
                         [this](bool ok) { loaded = ok; });
        _page->resize(size);
        _page->move(0, 0);
        _page->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(_page));
        return _page;
    }

    _MainPageState* state() const { return _page->state(); }

    static bool logHas(const QString& text) { return test_support::logContains(text); }

    // Both stay empty until their signal arrives, so a test can tell "not yet" apart from false.
    std::optional<bool> tested;
    std::optional<bool> loaded;
    QTemporaryDir _dbDir;
    QPointer<MainPage> _page;
    QPointer<RecordingPanel> _recorded[2];
};
