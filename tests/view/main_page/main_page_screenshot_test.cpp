// The whole window as a real X server draws it, with one and with two
// panels. Under the offscreen platform the test runs itself again inside
// xvfb-run.
#include "support/screenshot_support.h"
#include "main_page_fixture.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>

#include "controller/settings_controller.h"
#include "talvora.h"
#include "view/components/app_frame.h"
#include "util/shared_preferences.h"
#include "view/main_page_title_bar.h"

namespace {

using screenshot_support::distinctColours;
using screenshot_support::shootWindow;

TEST_F(MainPageTest, ScreenshotWithOneAndTwoPanels)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (!screenshot_support::rerunUnderXvfb(QStringLiteral("MainPageTest.ScreenshotWithOneAndTwoPanels")))
            GTEST_SKIP() << "xvfb-run is not installed";
        return;
    }

    SettingsController::instance()->updateThemeMode(ThemeMode::light);
    SharedPreferences::instance().setInt(_MainPageState::kPanelCountKey, 1);
    selectDaemon();
    auto* root = new Talvora;
    MainPage* page = MainPage::install(*root);
    _page = page;
    QObject::connect(page->state(), &_MainPageState::controllersInitialized, page, [this](bool ok) { loaded = ok; });
    root->resize(1100, 760);
    root->move(0, 0);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state()->panelCount == 1; }, 3000));
    EXPECT_FALSE(root->titleBar()->isVisible()) << "the page draws the one title bar";
    QTest::qWait(300);  // let the X server paint

    const QImage one = shootWindow(root, "main_page_one_panel");
    ASSERT_FALSE(one.isNull());
    EXPECT_GE(distinctColours(one), 4) << "the window must not be blank";
    EXPECT_EQ(one.pixelColor(one.width() / 2, 16), QColor(0xFF42A5F5)) << "the title bar in the primary colour";

    page->state()->togglePanelCount();
    QTest::qWait(300);
    const QImage two = shootWindow(root, "main_page_two_panels");
    ASSERT_NE(page->state()->panelWidget(1), nullptr);
    EXPECT_NE(one, two);
    // The divider between the panels is drawn where one panel was before.
    const QWidget* divider = page->findChild<QWidget*>("panelDivider");
    ASSERT_NE(divider, nullptr);
    EXPECT_TRUE(divider->isVisible());
}

}  // namespace
