// Window geometry per display arrangement and the close rules of each
// window role.
#include "view/ui_test_fixture.h"

#include <QScreen>

#include "util/dprint.h"
#include "util/shared_preferences.h"
#include "view/components/custom_filled_button.h"

namespace {

class Window : public UiTest {
protected:
    // Each new widget is registered as the main window that the window:: functions act on; the
    // tests delete it themselves before making the next one.
    QWidget* makeWindow()
    {
        auto* w = new QWidget;
        window::setMainWindow(w);
        return w;
    }
    SharedPreferences& prefs() { return SharedPreferences::instance(); }
};

TEST_F(Window, ParsesStoredGeometryWithMinusSigns)
{
    struct Case {
        QString text;
        std::optional<WindowPositionAndSize> expected;
    };
    // '-' separates the four numbers, and a '-' right after a separator is the sign of the next
    // number, so "-1280.0--20.0" is x = -1280, y = -20.
    const QList<Case> cases{
        {"-1280.0--20.0-1024.0-768.0", WindowPositionAndSize{{-1280, -20}, {1024, 768}}},
        {"10.0-20.0-1024.0-768.0", WindowPositionAndSize{{10, 20}, {1024, 768}}},
        {"1.5-0.0-800.0-600.0", WindowPositionAndSize{{1.5, 0}, {800, 600}}},
        {"", std::nullopt},
        {"1.0-2.0-3.0", std::nullopt},
        {"1.0-2.0-3.0-4.0-5.0", std::nullopt},
        {"a-2.0-3.0-4.0", std::nullopt},
        {"1.0--2.0-3.0-", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window::_parseWindowInfo(c.text), c.expected) << c.text.toStdString();
    EXPECT_EQ(WindowPositionAndSize({{1, 2}, {3, 4}}).toString(),
              "WindowPositionAndSize(position: Offset(1.0, 2.0), size: Size(3.0, 4.0))");
}

TEST_F(Window, NumbersKeepOneDigitAfterThePoint)
{
    // A whole number still gets ".0", and the minus sign is kept.
    EXPECT_EQ(window::formatNumber(0), "0.0");
    EXPECT_EQ(window::formatNumber(1920), "1920.0");
    EXPECT_EQ(window::formatNumber(-1280), "-1280.0");
    EXPECT_EQ(window::formatNumber(1.5), "1.5");
}

TEST_F(Window, DisplayConfigurationNamesEveryVisibleArea)
{
    // The id is "display-config" followed by each screen's available area as x-y-width-height, in
    // screen order, so each display arrangement gets its own key.
    QString expected = "display-config";
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect r = s->availableGeometry();
        expected += QStringLiteral("-%1.0-%2.0-%3.0-%4.0").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    EXPECT_EQ(window::displayConfigurationId(), expected);
}

TEST_F(Window, GeometryRoundTripsPerDisplayConfiguration)
{
    QWidget* w = makeWindow();
    w->resize(900, 650);
    // A negative x, for a screen to the left of the primary one, is stored and restored unchanged.
    w->move(-1280, 100);
    window::saveWindowPositionAndSizeToPrefs();
    const QString key = window::displayConfigurationId();
    EXPECT_EQ(prefs().getString(key), "-1280.0-100.0-1024.0-768.0") << "small windows are stored at 1024 x 768";

    // Another arrangement's entry stays and is not used here.
    prefs().setString("display-config-0.0-0.0-640.0-480.0", "5.0-5.0-2000.0-2000.0");
    delete w;
    w = makeWindow();
    EXPECT_TRUE(window::restoreWindowPositionAndSizeFromPrefs());
    EXPECT_EQ(w->pos(), QPoint(-1280, 100));
    EXPECT_EQ(w->size(), QSize(1024, 768));
    // A restored window gets a minimum size of 800 × 600 and is shown.
    EXPECT_EQ(w->minimumSize(), QSize(800, 600));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(prefs().getString("display-config-0.0-0.0-640.0-480.0"), "5.0-5.0-2000.0-2000.0");

    // A size larger than every screen comes back as it was saved.
    prefs().setString(key, "-20.0--40.0-5000.0-3000.0");
    delete w;
    w = makeWindow();
    EXPECT_TRUE(window::restoreWindowPositionAndSizeFromPrefs());
    EXPECT_EQ(w->pos(), QPoint(-20, -40));
    EXPECT_EQ(w->size(), QSize(5000, 3000));
    window::saveWindowPositionAndSizeToPrefs();
    EXPECT_EQ(prefs().getString(key), "-20.0--40.0-5000.0-3000.0");
}

TEST_F(Window, BadOrMissingEntryGivesTheDefaultAndStays)
{
    QWidget* w = makeWindow();
    // With no entry the restore returns false, and the window gets a size and minimum size of 1024
    // × 768, a larger minimum than a restored window gets.
    EXPECT_FALSE(window::restoreWindowPositionAndSizeFromPrefs());
    EXPECT_EQ(w->size(), QSize(1024, 768));
    EXPECT_EQ(w->minimumSize(), QSize(1024, 768));

    const QString key = window::displayConfigurationId();
    prefs().setString(key, "garbage");
    delete w;
    w = makeWindow();
    EXPECT_FALSE(window::restoreWindowPositionAndSizeFromPrefs());
    EXPECT_EQ(w->size(), QSize(1024, 768));
    // An entry that cannot be parsed is left in the preferences as it was.
    EXPECT_EQ(prefs().getString(key), "garbage");
}

TEST_F(Window, StartMinimisedHidesAndGivesAWayBack)
{
    int trays = 0;
    window::hooks().setupTray = [&](QObject*) { ++trays; };
    prefs().setBool(window::kStartMinimizedKey, true);
    QWidget* w = makeWindow();
    // With start-minimised set, the restore leaves the window hidden and sets up the tray once, so
    // the app can still be reached.
    window::restoreWindowPositionAndSizeFromPrefs();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(trays, 1);
}

TEST_F(Window, MainWindowHidesToTrayAndExtraWindowEndsItsProcess)
{
    QList<QString> events;
    QList<int> exits;
    int trays = 0;
    window::hooks().logEvent = [&](const QString& name, const QVariantMap& p) {
        events << name + (p.value("isMainWindow").toBool() ? ":main" : ":extra");
    };
    window::hooks().exitApp = [&](int code) { exits << code; };
    window::hooks().setupTray = [&](QObject*) { ++trays; };

    QWidget* w = makeWindow();
    w->show();
    // Closing the main window hides it to the tray and does not exit.
    window::closeWindow();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(trays, 1);
    EXPECT_TRUE(exits.isEmpty());

    // After the window id is set to 3, the next window created is treated as an extra window:
    // closing it calls exitApp with 0 and sets up no new tray.
    Global::setWindowId(3);
    QPointer<QWidget> extra = makeWindow();
    extra->show();
    window::closeWindow();
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(trays, 1);
    EXPECT_EQ(events, (QList<QString>{"on_close_window:main", "on_close_window:extra"}));
    // The extra widget is deleted later, which the QPointer shows by turning null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return extra.isNull(); }, 2000));
}

TEST_F(Window, TrayNoticeShowsOnceForTheLastWindow)
{
    makeMainPage();
    auto first = std::make_shared<TaskResult<bool>>();
    collect(window::trayNotice(nullptr), first);
    ASSERT_TRUE(QTest::qWaitFor([] { return !openDialogs().isEmpty(); }, 2000));
    CustomDialog* dlg = openDialogs().first();
    EXPECT_EQ(dlg->windowTitle(), "App Running in Background");
    // Clicking the first filled button closes the notice with true and stores the already-warned
    // flag.
    QTest::mouseClick(dlg->findChildren<CustomFilledButton*>().first(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done; }, 2000));
    EXPECT_EQ(first->value, true);
    EXPECT_EQ(prefs().getBool(window::kTrayAlreadyWarnedKey), true);

    auto second = std::make_shared<TaskResult<bool>>();
    // With the flag stored, the second call returns true at once and shows no dialog.
    collect(window::trayNotice(nullptr), second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->done; }, 2000));
    EXPECT_EQ(second->value, true);
    EXPECT_TRUE(openDialogs().isEmpty());
}

TEST_F(Window, CloseGoesOnWhenTheNoticeCannotBeShown)
{
    // No main page yet: no dialog, still true, and the notice stays due.
    auto r = std::make_shared<TaskResult<bool>>();
    // Without a main page there is no dialog, the close still goes on, and the already-warned flag
    // stays unset.
    collect(window::trayNotice(nullptr), r);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r->done; }, 2000));
    EXPECT_EQ(r->value, true);
    EXPECT_FALSE(prefs().getBool(window::kTrayAlreadyWarnedKey).has_value());

    // An extra window whose channel is down is not taken for the last one.
    Global::setWindowId(2);
    auto last = std::make_shared<TaskResult<bool>>();
    collect(window::isLastWindow(), last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return last->done; }, 2000));
    EXPECT_EQ(last->value, false);
}

TEST_F(Window, LeavingStopsOnlyWhenAskedAndExitsWithZero)
{
    for (bool kill : {true, false}) {
        int kills = 0;
        QList<int> exits;
        // The hooks are set again on each pass because they capture this pass's local counters.
        window::hooks().killRclone = [&]() -> QCoro::Task<void> {
            ++kills;
            co_return;
        };
        window::hooks().exitApp = [&](int code) { exits << code; };
        auto r = std::make_shared<TaskResult<bool>>();
        collectVoid(window::closeAppAndKillRclone(kill), r);
        ASSERT_TRUE(QTest::qWaitFor([&] { return r->done; }, 2000));
        // The kill hook runs only when asked, and the exit code is 0 either way.
        EXPECT_EQ(kills, kill ? 1 : 0);
        EXPECT_EQ(exits, QList<int>{0});
    }
}

TEST_F(Window, ExtraWindowLaunchKeepsTheKeyOffTheCommandLine)
{
    const QString marker = QDir(_home->path()).filePath("launched.txt");
    const QString script = QDir(_home->path()).filePath("fake_talvora.sh");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The fake program writes its arguments and the auth-key environment variable to the marker
    // file, so the test can see which of the two carried the key.
    f.write(QStringLiteral("#!/bin/sh\necho \"$@|$TALVORA_COMM_AUTH_KEY\" > '%1'\n").arg(marker).toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    window::hooks().programPath = [script] { return script; };
    Global::setCommPort(47001);

    const int before = Global::takeNextWindowId();
    EXPECT_TRUE(window::createClientWindow());
    // Waiting for a non-empty file, not just an existing one, avoids reading the marker before the
    // echo has written to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker) && QFileInfo(marker).size() > 0; }, 5000));
    QFile out(marker);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(out.readAll()).trimmed();
    // The command line carries the new window id, the port and "-" in place of the key; the key
    // travels only in the environment.
    EXPECT_EQ(line, QStringLiteral("--client-window-standalone %1 47001 -|%2")
                        .arg(before + 1)
                        .arg(Global::commClientAuthKey()));
    // Each launch uses up one window id: the launch took before + 1, so the next id is before + 2.
    EXPECT_EQ(Global::takeNextWindowId(), before + 2);

    window::hooks().programPath = [] { return QStringLiteral("/nonexistent/talvora"); };
    // A program that does not exist makes the launch return false and logs an error that names the
    // flag.
    EXPECT_FALSE(window::createClientWindow());
    const auto history = Global::logger().history();
    ASSERT_FALSE(history.isEmpty());
    EXPECT_TRUE(history.last().message.startsWith("Error launching window (--client-window-standalone): "));

    qputenv("TALVORA_COMM_AUTH_KEY", "abc");
    // "-" reads the key from the environment and then removes the variable, while any other value
    // is returned as given.
    EXPECT_EQ(window::resolveClientAuthKey("-"), "abc");
    EXPECT_FALSE(qEnvironmentVariableIsSet("TALVORA_COMM_AUTH_KEY"));
    EXPECT_EQ(window::resolveClientAuthKey("given"), "given");
}

}  // namespace
