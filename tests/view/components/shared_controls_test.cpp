// The shared controls keep the shapes, colours and hover rules every screen
// relies on.
#include <QEnterEvent>
#include <QToolButton>

#include "view/ui_test_fixture.h"

#include "model/app_theme.h"
#include "model/theme_color_scheme.h"
#include "view/components/app_style.h"
#include "view/components/custom_container_icon_button.h"
#include "view/components/custom_filled_button.h"
#include "view/components/custom_icon_button.h"
#include "view/components/custom_icon_text_button.h"
#include "view/components/custom_main_menu_button.h"
#include "view/components/custom_menu_item.h"
#include "view/components/custom_tab_item.h"
#include "view/components/draggable_dialog.h"

namespace {

// Fixture with no members of its own; every test below runs on UiTest's setup and reads the active
// theme through app_theme::colors().
class SharedControls : public UiTest {};

// Delivers a synthetic enter at local point (1,1) straight to the widget with sendEvent, so hover
// handling runs synchronously and no real cursor has to move; the global point is mapped from that
// same local point.
void enter(QWidget* w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(w, &e);
}

// Counterpart to enter: a bare Leave event, also sent synchronously, which the hover tests use to
// check that a hover report ends with false.
void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

TEST_F(SharedControls, ThemeColourSetsFollowTheTable)
{
    struct Case {
        QRgb key;
        Brightness brightness;
        QRgb primary;
        QRgb secondary;
    };
    // Each row gives a key, a brightness and the expected primary and secondary. The second row
    // uses a different key yet expects the same pair as the first. The third and fourth rows share
    // one key and differ only in brightness, and their expected colours differ, so brightness
    // takes part in choosing the set.
    for (const Case& c : {Case{0xFF2196F3, Brightness::light, 0xFF42A5F5, 0xFF90CAF9},
                          Case{0xFF123456, Brightness::light, 0xFF42A5F5, 0xFF90CAF9},
                          Case{0xFFFFEB3B, Brightness::light, 0xFFFBC02D, 0xFFFFEB3B},
                          Case{0xFFFFEB3B, Brightness::dark, 0xFFF57F17, 0xFFFBC02D},
                          Case{0xFFFF9800, Brightness::light, 0xFFFF9012, 0xFFF5BE43},
                          Case{0xFF4CAF50, Brightness::light, 0xFF4CAF50, 0xFFA5D6A7}}) {
        const ThemeColors t = ThemeColors::create(c.key, c.brightness);
        EXPECT_EQ(t.primary.rgba(), c.primary) << std::hex << c.key;
        EXPECT_EQ(t.secondary.rgba(), c.secondary) << std::hex << c.key;
        // onSecondaryFixed is expected to hold the same value for every key and brightness in the
        // table.
        EXPECT_EQ(t.onSecondaryFixed.rgba(), 0xFFBDBDBDu);
    }
    // Pins the scheme list at exactly seven entries, so adding or removing a scheme fails here.
    EXPECT_EQ(ThemeColorScheme::themeColorSchemes().size(), 7);
}

TEST_F(SharedControls, TabsBesideTheSelectedOneHaveAFootAndDividersSitBetweenOthers)
{
    QList<CustomTabItem::Shape> shapes;
    // Builds five tabs with tab 2 selected; the third argument repeats, per tab, whether it is the
    // selected one.
    for (int i = 0; i < 5; ++i)
        shapes << CustomTabItem::shapeFor(i, 2, i == 2, 100);
    // Tabs touching the selected one get radius 11 only on the corner facing it: tab 3 on its
    // bottom-left, tab 1 on its bottom-right.
    EXPECT_EQ(shapes[3].bottomLeftRadius, 11);
    EXPECT_EQ(shapes[3].bottomRightRadius, 0);
    EXPECT_EQ(shapes[1].bottomRightRadius, 11);
    EXPECT_EQ(shapes[1].bottomLeftRadius, 0);
    // The selected tab and the tabs two places away keep both bottom corners square.
    for (int i : {0, 2, 4}) {
        EXPECT_EQ(shapes[i].bottomLeftRadius, 0) << i;
        EXPECT_EQ(shapes[i].bottomRightRadius, 0) << i;
    }
    QList<int> dividers;
    for (int i = 0; i < 5; ++i)
        if (shapes[i].divider)
            dividers << i;
    // Of the five tabs only 1 and 4 report a divider; 0, 2 and 3 do not.
    EXPECT_EQ(dividers, (QList<int>{1, 4}));

    const ThemeColors& c = app_theme::colors();
    EXPECT_EQ(shapes[2].faceColor, c.primary) << "light theme: the selected tab is primary";
    EXPECT_EQ(shapes[0].faceColor, c.secondary);
}

TEST_F(SharedControls, TabWidthNegativeTakesNoSpaceAndCloseDoesNotTap)
{
    int taps = 0, closes = 0;
    // A width of -1 makes the tab take no space at all: a 0×0 size hint and nothing drawn. The
    // width-0 tab below still counts as drawn, with a zero-width hint.
    CustomTabItem hidden({QStringLiteral("x"), 0, 0, true, false, [&] { ++taps; }, [&] { ++closes; }, -1, {}});
    EXPECT_EQ(hidden.sizeHint(), QSize(0, 0));
    EXPECT_FALSE(hidden.shape().drawn);
    CustomTabItem zero({QStringLiteral("x"), 0, 0, true, false, {}, {}, 0, {}});
    EXPECT_TRUE(zero.shape().drawn);
    EXPECT_EQ(zero.sizeHint().width(), 0);

    // A shown tab with a close button: clicking the button must run only the close callback, and
    // clicking the body at (20,10) only the tap callback.
    CustomTabItem tab({QStringLiteral("remote"), 1, 0, false, true, [&] { ++taps; }, [&] { ++closes; }, 150, {}});
    tab.show();
    ASSERT_NE(tab.closeButton(), nullptr);
    QTest::mouseClick(tab.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(taps, 0);
    QTest::mouseClick(&tab, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(closes, 1);
}

TEST_F(SharedControls, HoverButtonWithoutActionNeitherHighlightsNorActs)
{
    int hovers = 0;
    // Built with an empty action, the button offers no hover: entering leaves isHovered false and
    // the background at surfaceBright, and a tap never reaches the hover callback.
    CustomContainerIconButton button(false, {}, QStringLiteral("Add"), QIcon(), [&](bool) { ++hovers; }, true);
    const QColor idle = button._getBackgroundColor();
    enter(&button);
    EXPECT_FALSE(button.isHovered());
    EXPECT_EQ(button._getBackgroundColor(), idle);
    button._handleTap();
    EXPECT_EQ(hovers, 0);
    EXPECT_EQ(idle, app_theme::colors().surfaceBright);
}

TEST_F(SharedControls, DisabledHoverButtonReportsHoverButIgnoresClicks)
{
    QList<bool> reports;
    int presses = 0;
    // Hover reports still flow here (true on enter, false on leave) while the background stays
    // surface at alpha 100 and _handleTap never runs the press callback.
    CustomIconButton button(true, [&] { ++presses; }, [&](bool h) { reports << h; });
    const QColor disabledBg = app_theme::withAlpha(app_theme::colors().surface, 100);
    enter(&button);
    EXPECT_EQ(button._getBackgroundColor(), disabledBg);
    button._handleTap();
    leave(&button);
    EXPECT_EQ(reports, (QList<bool>{true, false}));
    EXPECT_EQ(presses, 0);
}

TEST_F(SharedControls, ClickClearsTheHighlightWithoutAHoverReport)
{
    QList<bool> reports;
    int presses = 0;
    // With an action present, entering highlights the button to primary with onPrimary text.
    CustomContainerIconButton button(false, [&] { ++presses; }, QStringLiteral("Go"), QIcon(),
                                     [&](bool h) { reports << h; }, false);
    enter(&button);
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(button._getBackgroundColor(), app_theme::colors().primary);
    EXPECT_EQ(button._getTextColor(), app_theme::colors().onPrimary);
    // The tap runs the action once and drops the highlight, but reports no false to the hover
    // callback, so reports holds only the true from entering; a fresh enter highlights again.
    button._handleTap();
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(button.isHovered());
    EXPECT_EQ(reports, (QList<bool>{true}));
    enter(&button);
    EXPECT_TRUE(button.isHovered());
}

TEST_F(SharedControls, FilledButtonActsOnlyWhenEnabled)
{
    int presses = 0;
    // The third argument gates the callback: with false the click is swallowed, with true it runs
    // once.
    CustomFilledButton off(QStringLiteral("Save"), [&] { ++presses; }, false);
    off.show();
    QTest::mouseClick(&off, Qt::LeftButton);
    EXPECT_EQ(presses, 0);
    CustomFilledButton on(QStringLiteral("Save"), [&] { ++presses; }, true);
    on.show();
    QTest::mouseClick(&on, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
}

TEST_F(SharedControls, IconTextButtonSwapsFacesAndCallsOncePerClick)
{
    int presses = 0;
    CustomIconTextButton button(QIcon(), QStringLiteral("Refresh"), [&] { ++presses; });
    button.show();
    EXPECT_EQ(button.height(), CustomIconTextButton::kHeight);
    enter(&button);
    EXPECT_TRUE(button.isHovered());
    // The hover face fades in over time; waiting up to 2 s for fade() to reach 1.0 makes the click
    // land on the fully hovered face, and it must still run the action exactly once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return button.fade() >= 1.0; }, 2000));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    leave(&button);
    EXPECT_FALSE(button.isHovered());
}

TEST_F(SharedControls, DraggableDialogCentresOnceAndDragsFreely)
{
    EXPECT_EQ(DraggableDialog::initialPosition(QSize(1920, 1080), 800, 610), QPoint(490, 125));
    EXPECT_EQ(DraggableDialog::initialPosition(QSize(1024, 768), 800, 610), QPoint(42, -31));

    QWidget window;
    window.resize(1024, 768);
    window.show();
    auto* content = new QWidget;
    content->resize(300, 200);
    auto* holder = new DraggableDialog(content, 800, 610, &window);
    holder->show();
    EXPECT_EQ(holder->position(), QPoint(42, -31));
    EXPECT_EQ(content->pos(), QPoint(42, -31));
    holder->dragBy(QPoint(-2000, 10));
    EXPECT_EQ(content->pos(), QPoint(-1958, -21)) << "not limited to the window";
    window.resize(1920, 1080);
    QCoreApplication::processEvents();
    EXPECT_EQ(holder->position(), QPoint(-1958, -21)) << "never re-centred";
    EXPECT_EQ(holder->size(), QSize(1920, 1080));
}

TEST_F(SharedControls, MainMenuButtonKeepsThemeDefaultsForColoursNotGiven)
{
    const ThemeColors& c = app_theme::colors();
    // Only the foreground, the last argument, is given; the two nullopt colours and the remaining
    // ones fall back to theme values.
    CustomMainMenuButton button(QIcon(), QStringLiteral("Sync"), [] {}, false, std::nullopt, std::nullopt,
                                QColor(Qt::red));
    // resolvedColors is worked out when called: after the theme switch below it returns dark-theme
    // values from the same button, with no rebuild.
    const auto colors = button.resolvedColors();
    EXPECT_EQ(colors.foreground, QColor(Qt::red));
    EXPECT_EQ(colors.background, app_theme::withAlpha(c.onSurface, 20));
    EXPECT_EQ(colors.overlay, app_theme::withAlpha(c.onSurface, 80));
    EXPECT_EQ(colors.hoverForeground, c.onPrimary);
    EXPECT_LE(button.sizeHint().height(), 52);

    // Applying a dark blue theme changes what app_theme::colors() returns, which the expectations
    // after it read.
    app_style::apply(ThemeColors::create(ThemeColorScheme::kBlue, Brightness::dark));
    const auto dark = button.resolvedColors();
    EXPECT_EQ(dark.background, app_theme::colors().surfaceBright);
    EXPECT_EQ(dark.hoverForeground, app_theme::colors().inverseOnSurface);
}

TEST_F(SharedControls, MenuItemColoursFollowSelectionAndHover)
{
    const ThemeColors& c = app_theme::colors();
    int taps = 0;
    // A selected item draws surface with an onSurface label; the unselected one below draws
    // primary.
    CustomMenuItem selected(QStringLiteral("File"), true, [&] { ++taps; }, 100);
    EXPECT_EQ(selected.backgroundColor(), c.surface);
    EXPECT_EQ(selected.labelColor(), c.onSurface);
    CustomMenuItem other(QStringLiteral("Help"), false, [&] { ++taps; }, 100);
    EXPECT_EQ(other.backgroundColor(), c.primary);
    // Hovering the unselected item turns its background to surface at alpha 51 and its label to
    // onPrimary at alpha 200.
    enter(&other);
    EXPECT_EQ(other.backgroundColor(), app_theme::withAlpha(c.surface, 51));
    EXPECT_EQ(other.labelColor(), app_theme::withAlpha(c.onPrimary, 200));
    other.show();
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

}  // namespace
