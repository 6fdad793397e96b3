/*
 * Builds the frameless root window of each process: a vertical layout with the title bar above one
 * stretching home page. The window is rebuilt whenever the settings, the desktop colour scheme or
 * the locale notifier reports a change, and whenever the window is activated. Each build refreshes
 * the title and reapplies the application style only when the theme's key colours or brightness
 * differ. Move, resize, focus and state events restart a single-shot timer that saves the
 * geometry. A close request waits on a tray notice instead of closing at once.
 */
#include "talvora.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "l10n/locale_notifier.h"
#include "model/global.h"
#include "util/main_page_ref.h"
#include "util/system_color_scheme.h"
#include "util/window.h"
#include "view/components/app_frame.h"
#include "view/components/app_style.h"
#include "controller/settings_controller.h"

namespace {
// The flag lives in a function-local static, so its reset hook is registered with the provider
// once, on first use; after a provider reset the next build behaves as the first.
bool& firstBuildDone()
{
    static bool done = [] {
        provider::registerReset([] { firstBuildDone() = false; });
        return false;
    }();
    return done;
}
}  // namespace

void Talvora::resetFirstBuildForTests() { firstBuildDone() = false; }

Talvora::Talvora(QWidget* parent) : QWidget(parent), _layout(new QVBoxLayout(this)), _titleBar(new AppTitleBar)
{
    setObjectName(QStringLiteral("talvoraRoot"));
    // The page draws its own title bar and resize areas.
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _layout->addWidget(_titleBar);
    // Added after the title bar so the page sits below it; a null page puts an empty placeholder
    // widget in its place.
    setHomePage(nullptr);

    // Single-shot and restarted by each move or resize, so the save runs once, kGeometrySaveDelay
    // (2000 ms unless changed) after the last such event.
    _geometryTimer.setSingleShot(true);
    _geometryTimer.setInterval(kGeometrySaveDelay);
    connect(&_geometryTimer, &QTimer::timeout, this, [this] {
        window::saveWindowPositionAndSizeToPrefs();
        Q_EMIT geometrySaved();
    });

    window::setMainWindow(this);
    // Any change of settings, system colour scheme or locale reruns build(), which restyles only
    // when the colours really changed.
    connect(SettingsController::instance(), &NotifierBase::changed, this, &Talvora::build);
    connect(&system_color_scheme::systemColorSchemeProvider(), &NotifierBase::changed, this, &Talvora::build);
    connect(&app_localizations::localeNotifier(), &NotifierBase::changed, this, &Talvora::build);
    build();
}

Talvora::~Talvora()
{
    // Another window may have registered itself since; only this window's own registration is
    // cleared.
    if (window::mainWindow() == this)
        window::setMainWindow(nullptr);
}

void Talvora::setHomePage(QWidget* page)
{
    // The old page leaves the layout and is deleted on a later event-loop turn; _home is a
    // QPointer, so it reads null if the page was deleted elsewhere.
    if (_home) {
        _layout->removeWidget(_home);
        _home->deleteLater();
    }
    if (!page) {
        page = new QWidget;
        page->setObjectName(QStringLiteral("emptyHome"));
    }
    _home = page;
    // Stretch factor 1 gives the page all the height the title bar leaves.
    _layout->addWidget(page, 1);
}

ThemeColors Talvora::createTheme(const QColor& themeColor, Brightness brightness, const QLocale&)
{
    // The locale plays no part in the result.
    return ThemeColors::create(themeColor.rgba(), brightness);
}

Brightness Talvora::effectiveBrightness() const
{
    switch (SettingsController::instance()->state().themeMode) {
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::system:
        break;
    }
    // Reached only in system mode, where the desktop's current scheme decides.
    return system_color_scheme::systemColorSchemeProvider().isDark() ? Brightness::dark : Brightness::light;
}

void Talvora::build()
{
    const SettingsState& state = SettingsController::instance()->state();
    // Runs once per process or after a reset. Only an explicit dark setting counts as dark here,
    // so system mode is logged and fixed as light whatever the desktop shows.
    if (!firstBuildDone()) {
        firstBuildDone() = true;
        // Fixed for the life of the process: it decides how rclone's coloured
        // output is read, which must not change under a running job.
        const bool dark = state.themeMode == ThemeMode::dark;
        window::hooks().logEvent(dark ? QStringLiteral("dark_mode") : QStringLiteral("light_mode"), {});
        Global::setBrightness(dark ? Brightness::dark : Brightness::light);
    }
    const QString title = QStringLiteral("Talvora ") + Global::appVersion();
    setWindowTitle(title);
    _titleBar->setTitle(title);
    const ThemeColors colors = createTheme(state.themeColor, effectiveBrightness(), state.locale);
    const ThemeColors& current = app_theme::colors();
    // The first build always applies the style; later builds restyle only when primary, secondary
    // or brightness differ from what is applied, so an activation with nothing changed does not
    // restyle.
    if (!_themeApplied || colors.primary != current.primary || colors.secondary != current.secondary ||
        colors.brightness != current.brightness) {
        _themeApplied = true;
        app_style::apply(colors);
    }
    update();
    Q_EMIT built();
}

bool Talvora::event(QEvent* event)
{
    switch (event->type()) {
    // Activation both saves the geometry and rebuilds, so the frame reflects the settings and
    // desktop scheme as read now.
    case QEvent::WindowActivate:
        saveWindowPositionAndSize();
        build();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        saveWindowPositionAndSize();
        break;
    default:
        break;
    }
    // The base handler still runs for every event, so the saves above never consume one.
    return QWidget::event(event);
}

void Talvora::closeEvent(QCloseEvent* event)
{
    // A close request never closes the window by itself: the window hides
    // to the tray (main window) or ends its process (extra window).
    event->ignore();
    // While a notice is already waiting for an answer, further close requests are dropped.
    if (_closing)
        return;
    _closing = true;
    onWindowClose();
}

QCoro::Task<void> Talvora::onWindowClose()
{
    QPointer<Talvora> self(this);
    const bool goOn = co_await window::trayNotice(main_page::scaffoldContext());
    // The window may have been destroyed while the notice was open; members must not be touched
    // then.
    if (!self)
        co_return;
    // Cleared before closing so that a later close request can show the notice again.
    _closing = false;
    if (goOn)
        window::closeWindow();
}

void Talvora::saveWindowPositionAndSize()
{
    // Only the window whose id is 0 saves its geometry; other windows return without starting the
    // timer.
    if (Global::windowId() != 0)
        return;
    _geometryTimer.start();
}

void Talvora::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The whole widget is filled with the theme background on every paint, as the frameless window
    // has no native background.
    p.fillRect(rect(), app_theme::colors().background);
}
