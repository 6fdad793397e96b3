// The root view follows the settings live, turns a close request into the
// close-to-tray flow and saves the geometry once after a burst of events.
#include <QMoveEvent>
#include <QSignalSpy>

#include "view/ui_test_fixture.h"

#include "l10n/app_localizations.h"
#include "talvora.h"
#include "util/shared_preferences.h"
#include "util/system_color_scheme.h"
#include "view/components/app_frame.h"
#include "controller/settings_controller.h"

namespace {

// Replaces the logging and tray hooks so that each test can see the logged event names and how
// many times a tray was set up.
class RootView : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The hooks are installed after UiTest::SetUp, because its window::resetHooks call would
        // otherwise wipe them.
        window::hooks().logEvent = [this](const QString& name, const QVariantMap&) { _events << name; };
        window::hooks().setupTray = [this](QObject*) { ++_trays; };
    }
    Talvora* makeRoot()
    {
        auto* root = new Talvora;
        root->resize(1100, 800);
        root->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root));
        return root;
    }
    QStringList _events;
    int _trays = 0;
};

// Renders the widget with grab and reads one pixel in widget coordinates.
QColor pixel(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }

TEST_F(RootView, ThemeSwitchRestylesTheLiveWindow)
{
    SettingsController::instance()->updateThemeMode(ThemeMode::light);
    Talvora* root = makeRoot();
    EXPECT_EQ(root->windowTitle(), "Talvora " + Global::appVersion());
    // (500, 400) lies in the body and (300, 10) in the top bar of the 1100×800 window.
    const QColor lightBody = pixel(root, QPoint(500, 400));
    const QColor lightBar = pixel(root, QPoint(300, 10));
    EXPECT_EQ(lightBody, QColor(Qt::white));
    EXPECT_EQ(lightBar, QColor(0xFF42A5F5));

    SettingsController::instance()->updateThemeMode(ThemeMode::dark);
    EXPECT_TRUE(app_theme::colors().isDark());
    EXPECT_EQ(pixel(root, QPoint(500, 400)), QColor(0xFF121212));
    EXPECT_EQ(pixel(root, QPoint(300, 10)), QColor(0xFF1976D2));
    // The dark theme also changes the application-wide palette, not only the frame.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xFF424242));

    // In dark mode the bar shows 0xFF388E3C rather than the chosen 0xFF4CAF50 itself.
    SettingsController::instance()->updateThemeColor(QColor(0xFF4CAF50));
    EXPECT_EQ(pixel(root, QPoint(300, 10)), QColor(0xFF388E3C));
}

TEST_F(RootView, BrightnessIsFixedAtTheFirstBuild)
{
    // "system" counts as light for the process-wide brightness, even when
    // the desktop is dark; the visible theme follows the desktop.
    system_color_scheme::systemColorSchemeProvider().setPortalValue(1);
    Talvora* root = makeRoot();
    EXPECT_EQ(Global::brightness(), Brightness::light);
    // The first build logs exactly one brightness event.
    EXPECT_EQ(_events, QStringList{"light_mode"});
    EXPECT_TRUE(app_theme::colors().isDark());

    SettingsController::instance()->updateThemeMode(ThemeMode::dark);
    EXPECT_EQ(Global::brightness(), Brightness::light);
    SettingsController::instance()->updateThemeMode(ThemeMode::system);
    system_color_scheme::systemColorSchemeProvider().setPortalValue(2);
    EXPECT_FALSE(app_theme::colors().isDark());
    // Later theme changes add no further event, so the brightness stays at what the first build
    // recorded.
    EXPECT_EQ(_events, QStringList{"light_mode"});
    delete root;
}

TEST_F(RootView, FollowsTheLanguageLive)
{
    Talvora* root = makeRoot();
    // The spy is attached after the first build, so it counts only rebuilds caused by the locale
    // change.
    QSignalSpy built(root, &Talvora::built);
    app_localizations::setCurrentLocale(QLocale(QLocale::German));
    EXPECT_GE(built.count(), 1);
    EXPECT_NE(AppLocalizations::of().close(), "Close");
    // The locale is restored so later tests see English strings.
    app_localizations::setCurrentLocale(QLocale(QLocale::English));
}

TEST_F(RootView, OneGeometryWriteAfterABurstAndNoneInAnExtraWindow)
{
    Talvora* root = makeRoot();
    // A short delay keeps the test fast; clearing after 200 ms drops any save caused by the
    // initial show.
    root->setGeometrySaveDelay(std::chrono::milliseconds(150));
    QSignalSpy saved(root, &Talvora::geometrySaved);
    QTest::qWait(200);
    saved.clear();
    for (int i = 0; i < 5; ++i) {
        // The five moves are 30 ms apart, well inside the 150 ms delay, and the test expects them
        // to collapse into one save. The last move is to x = 14, hence "14.0-20.0-1100.0-800.0".
        root->move(10 + i, 20);
        QTest::qWait(30);
    }
    EXPECT_TRUE(saved.wait(1000));
    QTest::qWait(300);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(SharedPreferences::instance().getString(window::displayConfigurationId()),
              QStringLiteral("14.0-20.0-1100.0-800.0"));

    // With a window id of 1 a move must neither write nor leave a save pending.
    Global::setWindowId(1);
    saved.clear();
    root->move(50, 60);
    QTest::qWait(400);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(root->isGeometrySavePending());
}

TEST_F(RootView, CloseRequestHidesTheMainWindowToTheTray)
{
    // The warned flag is preset before the root is built, so the click leads straight to the
    // window hiding that the test waits for.
    SharedPreferences::instance().setBool(window::kTrayAlreadyWarnedKey, true);
    Talvora* root = makeRoot();
    QTest::mouseClick(root->titleBar()->findChild<QWidget*>("closeButton"), Qt::LeftButton);
    // Waits up to 2 s, then expects exactly one tray setup and a close event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !root->isVisible(); }, 2000));
    EXPECT_EQ(_trays, 1);
    EXPECT_TRUE(_events.contains("on_close_window"));
}

}  // namespace
