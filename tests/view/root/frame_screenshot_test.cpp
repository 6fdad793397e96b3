// The application frame as a real X server draws it, in light and dark.
// Under the offscreen platform the test runs itself again inside xvfb-run.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>

#include "support/screenshot_support.h"
#include "view/ui_test_fixture.h"

#include "talvora.h"
#include "controller/settings_controller.h"

namespace {

class FrameScreenshot : public UiTest {};

using screenshot_support::distinctColours;
using screenshot_support::shootWindow;

TEST_F(FrameScreenshot, FrameRendersInLightAndDark)
{
    // When the platform is not xcb, this one test is run again in a child process under xvfb-run
    // and the current run stops here; a false return from the rerun is reported as a skip.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (!screenshot_support::rerunUnderXvfb(QStringLiteral("FrameScreenshot.FrameRendersInLightAndDark")))
            GTEST_SKIP() << "xvfb-run is not installed";
        return;
    }

    // The theme is set before the root is built, so the first shot shows the light frame.
    SettingsController::instance()->updateThemeMode(ThemeMode::light);
    auto* root = new Talvora;
    root->resize(1024, 768);
    // A fixed size and position keep the sampled points on the same parts of the frame, e.g. (341,
    // 10) in the top bar and (512, 384) in the body for a 1024×768 shot.
    root->move(0, 0);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    // The extra wait gives the window time to paint after it is first exposed.
    QTest::qWait(300);

    const QImage light = shootWindow(root, "frame_light");
    ASSERT_FALSE(light.isNull());
    EXPECT_GE(distinctColours(light), 4) << "the frame must not be blank";
    EXPECT_EQ(light.pixelColor(light.width() / 2, light.height() / 2), QColor(Qt::white));
    EXPECT_EQ(light.pixelColor(light.width() / 3, 10), QColor(0xFF42A5F5));

    // The same live window is shot again after the switch; it is not rebuilt.
    SettingsController::instance()->updateThemeMode(ThemeMode::dark);
    QTest::qWait(300);
    const QImage dark = shootWindow(root, "frame_dark");
    EXPECT_GE(distinctColours(dark), 4);
    EXPECT_EQ(dark.pixelColor(dark.width() / 2, dark.height() / 2), QColor(0xFF121212));
    EXPECT_EQ(dark.pixelColor(dark.width() / 3, 10), QColor(0xFF1976D2));
    // Guards against both shots being identical even if the sampled colours happened to match.
    EXPECT_NE(light, dark);
}

}  // namespace
