/*
 * Drives the main page. It builds either the explorer view or a no-connection log view into the
 * page's frame layout, and rebuilds whenever settings, the connection controller or the alert
 * provider report a change. initState must run first: it publishes the page, starts the connection
 * test and controller loads, installs an application-wide event filter, and defers settings, the
 * stored panel count and the start-up tasks to the event loop. Each build reads the panel count,
 * jobs-area height and selected connection, and panels are reached only through the shared
 * explorer panel keys. Timing and external services come from a process-wide config that the
 * provider reset restores.
 */
#include "view/main_page_state.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <QCoro/QCoroTimer>

#include <algorithm>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/mount_controller.h"
#include "controller/provider/alert_provider.h"
#include "controller/provider/connection_controller_provider.h"
#include "controller/providers.h"
#include "controller/settings_controller.h"
#include "controller/telemetry.h"
#include "l10n/app_localizations.h"
#include "model/app_theme.h"
#include "model/global.h"
#include "util/ansi_parser.h"
#include "util/auto_updater.h"
#include "util/dprint.h"
#include "util/local_notification.h"
#include "util/log_dlg.h"
#include "util/main_page_ref.h"
#include "util/mount_util.h"
#include "util/provider.h"
#include "util/rich_text_alert_dlg.h"
#include "util/shared_preferences.h"
#include "util/synology_discovery_service.h"
#include "util/usage_data_collector.h"
#include "util/window.h"
#include "view/components/custom_dialog.h"
#include "view/main_page.h"
#include "view/main_page_globals.h"
#include "view/main_page_resize_area.h"
#include "view/main_page_resize_handle.h"
#include "view/main_page_title_bar.h"
#include "view/main_page_views.h"
#include "view/tray.h"

namespace {

struct PageConfig {
    _MainPageState::Timing timing;
    // Starts with the real implementations; services() hands out this object by reference so
    // callers can replace entries, and the registered reset restores it with default timing.
    _MainPageState::Services services = _MainPageState::defaultServices();
};

PageConfig& config()
{
    // Built on first use, which is also when its reset is registered with the provider.
    static PageConfig c = [] {
        provider::registerReset([] { config() = PageConfig{}; });
        return PageConfig{};
    }();
    return c;
}

SharedPreferences& prefs() { return SharedPreferences::instance(); }

// Window id 0 is the main process. Only there do the start-up tasks, the telemetry timer and the
// tray listener cleanup run.
bool isMainProcess() { return Global::windowId() == 0; }

void logEvent(const QString& name, std::optional<QVariantMap> parameters = std::nullopt)
{
    UsageDataCollector::instance().logEvent(name, std::move(parameters));
}

// One of the loads after a passed connection test. A load that throws counts
// as failed and is logged; the others go on regardless.
QCoro::Task<bool> guardedLoad(QString name, std::function<QCoro::Task<bool>()> load)
{
    // Only std::exception is caught. A load that returns false is passed on without a log line.
    try {
        co_return co_await load();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Loading the %1 failed: %2").arg(name, QString::fromUtf8(e.what())));
    }
    co_return false;
}

// A mount started at start-up runs on its own; its result is not shown.
QCoro::Task<void> mountInBackground(Mount mount)
{
    try {
        // The mount is a by-value parameter, so the coroutine keeps its own copy while suspended,
        // apart from the caller's list element.
        const bool mounted = co_await _MainPageState::services().mountRemote(mount);
        if (!mounted)
            dprint::appLogWarning(QStringLiteral("Auto mount failed for mount ") +
                                  QString::number(mount.id.valueOr(-1)));
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Auto mount failed: ") + QString::fromUtf8(e.what()));
    }
}

// A dialog (modal or a popup that a click outside closes) is open above the
// page.
bool isDialogOpen()
{
    // Modal and popup widgets are checked first; otherwise any visible top-level QDialog counts,
    // even a non-modal one.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](QWidget* w) { return w->isVisible() && qobject_cast<QDialog*>(w); });
}

QLabel* plainLabel(const QString& text = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration

_MainPageState::Timing& _MainPageState::timing() { return config().timing; }

_MainPageState::Services& _MainPageState::services() { return config().services; }

_MainPageState::Services _MainPageState::defaultServices()
{
    Services s;
    s.setupTray = [](QObject* context) { tray::setupTray(context); };
    s.mountRemote = [](Mount mount) { return mount_util::mountRemote(std::move(mount)); };
    s.unmountRemote = [](std::optional<QString> mountPoint) { return mount_util::unmountRemote(std::move(mountPoint)); };
    s.checkForUpdates = []() -> QCoro::Task<void> { co_await AutoUpdater::instance().checkForUpdates(); };
    s.sendStartupEvent = [] { return telemetry::sendStartupEvent(); };
    s.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}

_MainPageState::_MainPageState(MainPage* page) : QObject(page), _page(page), _timing(timing())
{
    setObjectName(QStringLiteral("mainPageState"));
    // Both the main view and the no-connection view are added to this one layout; builds add to it
    // rather than replacing it.
    _frameLayout = new QVBoxLayout(page);
    _frameLayout->setContentsMargins(0, 0, 0, 0);
    _frameLayout->setSpacing(0);
}

_MainPageState::~_MainPageState() = default;

// ---------------------------------------------------------------------------
// Start-up

void _MainPageState::initState()
{
    // Later calls return at once, so the filter, connections and timers are set up only once.
    if (_initialized)
        return;
    _initialized = true;
    main_page::publishGlobalRef(_page);
    initLocalNotification();
    // Started without awaiting. It runs until its first suspension, so the build at the end of
    // initState happens before the connection test has finished.
    initializeControllers();
    currentConnection = ConnectionController::instance().selectedConnection();
    // Keys are seen at the window, before any control gets them and without
    // taking them away from it.
    qApp->installEventFilter(this);
    // Recorded so dispose removes the filter only if it was installed.
    _keyFilterInstalled = true;
    // Deferred to the event loop, after the build below, so the stored panel count replaces the
    // initial one in a second build.
    QTimer::singleShot(0, this, [this] {
        loadSettings();
        loadPanelCount();
    });
    QTimer::singleShot(0, this, &_MainPageState::startDelayedTasks);

    // Every notifier change triggers a build. build reuses existing widgets and only refreshes
    // what depends on the current state.
    connect(SettingsController::instance(), &NotifierBase::changed, this, &_MainPageState::build);
    connect(&connection_controller_provider::connectionControllerProvider(), &NotifierBase::changed, this,
            &_MainPageState::build);
    connect(&alert_provider::globalAlertProvider(), &NotifierBase::changed, this, &_MainPageState::build);
    build();
}

void _MainPageState::dispose()
{
    // A repeat call does nothing.
    if (_disposed)
        return;
    _disposed = true;
    if (_keyFilterInstalled)
        qApp->removeEventFilter(this);
    _keyFilterInstalled = false;
    // The tray listener is cleared only in the main process and only once the delayed tasks were
    // scheduled, since only then can _runTrayTask have set it.
    if (isMainProcess() && _delayedTasksStarted)
        tray::setClickListener({});
    // Removes the notification connection made in initLocalNotification.
    disconnect(&local_notification::selectNotificationStream(), nullptr, this, nullptr);
}

void _MainPageState::loadSettings()
{
    // Reading it creates the shared controller, which loads the settings.
    SettingsController::instance();
}

void _MainPageState::loadPanelCount()
{
    // A stored value is clamped to 1..2, so 0 becomes 1 and 7 becomes 2. With nothing stored the
    // count is 2.
    const std::optional<qint64> stored = prefs().getInt(kPanelCountKey);
    const int count = stored ? int(std::clamp<qint64>(*stored, 1, 2)) : 2;
    main_page::setGlobalPanelCount(count);
    panelCount = count;
    build();
}

void _MainPageState::initLocalNotification()
{
    local_notification::initNotifications();
    // Connected with this state as context, so responses stop reaching it once it is destroyed.
    connect(&local_notification::selectNotificationStream(), &NotificationResponseStream::added, this,
            [this](const NotificationResponse& response) { onNotificationResponse(response); });
}

QCoro::Task<void> _MainPageState::initializeControllers()
{
    // Checked after every await, since the page may be destroyed while this coroutine is
    // suspended.
    QPointer<_MainPageState> self(this);
    bool passed = false;
    // Without a selected connection the test is skipped and counts as failed.
    if (ConnectionController::instance().selectedConnection())
        passed = co_await testSelectedConnection();
    if (!self)
        co_return;
    Q_EMIT connectionTested(passed);
    // The test filled in the daemon's version and system for the status bar.
    build();
    if (!passed) {
        // Deferred to the event loop; showNoConnectionDialog returns early if the state has been
        // disposed by then.
        QTimer::singleShot(0, this, &_MainPageState::showNoConnectionDialog);
        co_return;
    }

    // The three loads run at once; each is awaited only after all started.
    QCoro::Task<bool> backends = guardedLoad(QStringLiteral("backend list"), []() -> QCoro::Task<bool> {
        co_await Providers::instance().init();
        co_return true;
    });
    QCoro::Task<bool> remotes = guardedLoad(QStringLiteral("remote list"), []() -> QCoro::Task<bool> {
        co_return co_await FetchRemoteList::instance().fetchAllRemoteDetails();
    });
    QCoro::Task<bool> mountOptions = guardedLoad(QStringLiteral("mount options"), []() -> QCoro::Task<bool> {
        co_await MountController::instance().init();
        co_return true;
    });
    // A failure in one load does not stop the others, and loaded is true only if all three
    // returned true.
    const bool backendsLoaded = co_await std::move(backends);
    const bool remotesLoaded = co_await std::move(remotes);
    const bool mountOptionsLoaded = co_await std::move(mountOptions);
    if (!self)
        co_return;
    const bool loaded = backendsLoaded && remotesLoaded && mountOptionsLoaded;
    // The timer pointer keeps a second run from adding another timer. Telemetry is sent once right
    // away, then every interval, and only in the main process after a full load.
    if (loaded && isMainProcess() && !_telemetryTimer) {
        QTimer::singleShot(0, this, [] { _MainPageState::services().sendStartupEvent(); });
        auto* timer = new QTimer(this);
        timer->setInterval(_timing.telemetryInterval);
        connect(timer, &QTimer::timeout, this, [] { _MainPageState::services().sendStartupEvent(); });
        timer->start();
        _telemetryTimer = timer;
    }
    Q_EMIT controllersInitialized(loaded);
}

QCoro::Task<bool> _MainPageState::testSelectedConnection()
{
    const std::shared_ptr<ConnectionInfo> connection = ConnectionController::instance().selectedConnection();
    if (!connection)
        co_return false;
    const GetVersionResult result = co_await API::getVersion(connection);
    // Passes only when the daemon responded with HTTP status 200; no response or any other status
    // fails.
    const bool passed = result.responded && result.statusCode == 200;
    // A passing internal connection is recorded with the controller.
    if (passed && connection->isInternal)
        ConnectionController::instance().setInternalConnection(*connection);
    co_return passed;
}

void _MainPageState::showNoConnectionDialog()
{
    if (_disposed)
        return;
    logEvent(QStringLiteral("show_no_connection_dialog"));
    const AppLocalizations& l10n = AppLocalizations::of();

    QLabel* title = CustomDialog::makeTitleLabel(l10n.noConnection());
    QFont f = title->font();
    f.setPointSizeF(18);
    title->setFont(f);
    auto* message = plainLabel(l10n.noValidConnection());
    message->setWordWrap(true);
    message->setMinimumWidth(360);

    auto textButton = [](const QString& text, const QString& name) {
        auto* b = new QPushButton(text);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setObjectName(name);
        return b;
    };
    QPushButton* manager = textButton(l10n.connectionManager(), QStringLiteral("connectionManagerButton"));
    QPushButton* log = textButton(l10n.applicationLog(), QStringLiteral("applicationLogButton"));
    QPushButton* close = textButton(l10n.close(), QStringLiteral("closeButton"));

    auto* dlg = new CustomDialog(title, message, {manager, log, close}, CustomDialog::kDefaultVerticalPadding,
                                 CustomDialog::parentWindowFor(_page));
    dlg->setObjectName(QStringLiteral("noConnectionDialog"));
    dlg->setBarrierDismissible(true);
    // Guarded because the dialog's buttons can be clicked after the page is gone.
    QPointer<MainPage> page(_page);
    connect(manager, &QPushButton::clicked, dlg, [dlg, page] {
        // The dialog closes first. The connection manager then opens only if the page still exists
        // and its view function is set.
        dlg->reject();
        logEvent(QStringLiteral("click_connection_manager"));
        if (page && main_page::views().showConnectionManager)
            main_page::views().showConnectionManager(page);
    });
    connect(log, &QPushButton::clicked, dlg, [dlg] {
        logEvent(QStringLiteral("click_application_log"));
        // The log view opens with this dialog as context, and the dialog stays open.
        log_dlg::openLogView(dlg);
    });
    connect(close, &QPushButton::clicked, dlg, [dlg] { dlg->reject(); });
    dlg->present();
    Q_EMIT noConnectionDialogShown();
}

void _MainPageState::startDelayedTasks()
{
    // Only the main process runs these, at most once and never after dispose.
    if (!isMainProcess() || _delayedTasksStarted || _disposed)
        return;
    _delayedTasksStarted = true;
    // Each task has its own delay and runs independently of the others.
    QTimer::singleShot(_timing.trayDelay, this, &_MainPageState::_runTrayTask);
    QTimer::singleShot(_timing.autoMountDelay, this, [this] { _autoMount(); });
    QTimer::singleShot(_timing.nasDialogDelay, this, [this] { _showNasDialog(); });
    QTimer::singleShot(_timing.updateCheckDelay, this, [this] { checkForMonthlyUpdate(); });
}

void _MainPageState::_runTrayTask()
{
    const QString task = QStringLiteral("tray");
    Q_EMIT delayedTaskStarted(task);
    // Until the user has been told that closing keeps the program in the
    // tray, the icon appears only at the first close.
    if (prefs().getBool(window::kTrayAlreadyWarnedKey).value_or(false))
        services().setupTray(_page);
    QPointer<_MainPageState> self(this);
    // The listener holds a guarded pointer, so clicks after destruction are ignored; dispose also
    // clears it.
    tray::setClickListener([self](const TrayMenuItem& item) {
        if (self)
            self->onTrayMenuItemClick(item);
    });
    Q_EMIT delayedTaskFinished(task);
}

QCoro::Task<void> _MainPageState::_autoMount()
{
    const QString task = QStringLiteral("autoMount");
    QPointer<_MainPageState> self(this);
    Q_EMIT delayedTaskStarted(task);
    if (!ConnectionController::instance().selectedConnection()) {
        dprint::appLogWarning(QStringLiteral("Auto mount: No connection selected"));
        Q_EMIT delayedTaskFinished(task);
        co_return;
    }
    QList<Mount> mounts;
    try {
        // If reading fails the list stays empty, so the loop mounts nothing and the task still
        // reports finished.
        mounts = co_await Mount::getAll();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Auto mount: the saved mounts could not be read: ") +
                            QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // Mounts saved under another connection name remotes of that daemon;
    // mounting them through this one would mount something else.
    const QString selectedInfo = ConnectionController::instance().selectedConnectionInfo();
    for (const Mount& mount : mounts) {
        // Only mounts whose autoMount value is exactly 1 are started; a missing value counts as 0.
        if (mount.autoMount.valueOr(0) != 1)
            continue;
        if (mount.rcloneInfo.valueOr(QString()) != selectedInfo) {
            dprint::appLogDebug(QStringLiteral("Auto mount: mount %1 belongs to another connection")
                                    .arg(mount.id.valueOr(-1)));
            continue;
        }
        // The gap is awaited before every mount, including the first, which spaces out the starts.
        // Each mount then runs on without being awaited.
        co_await QCoro::sleepFor(_timing.autoMountGap);
        if (!self)
            co_return;
        // Returns early without a finished signal if the state is destroyed during a gap.
        mountInBackground(mount);
    }
    Q_EMIT delayedTaskFinished(task);
}

QCoro::Task<void> _MainPageState::_showNasDialog()
{
    const QString task = QStringLiteral("nasDialog");
    QPointer<_MainPageState> self(this);
    Q_EMIT delayedTaskStarted(task);
    const MainPageViews& views = main_page::views();
    // Skipped, not postponed, while another dialog is open.
    if (!views.showSynologyNasDialog || isDialogOpen() ||
        SynologyDiscoveryService::instance().discoveredDevices().isEmpty()) {
        Q_EMIT delayedTaskFinished(task);
        co_return;
    }
    std::optional<SynologyNasChoice> choice;
    try {
        choice = co_await views.showSynologyNasDialog(_page);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("NAS dialog failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    if (choice) {
        // The choice's opt-out flag is stored inverted as the auto-detect setting. The remote
        // config dialog then opens with a callback that rebuilds the page if the state still
        // exists.
        SettingsController::instance()->updateAutoDetectSynologyNAS(!choice->disableAutoDetection);
        if (main_page::views().showRemoteConfigDialog) {
            main_page::views().showRemoteConfigDialog(_page, AppLocalizations::of().newRemote(), *choice, [self] {
                if (self)
                    self->build();
            });
        }
    }
    Q_EMIT delayedTaskFinished(task);
}

QCoro::Task<void> _MainPageState::checkForMonthlyUpdate()
{
    const QString task = QStringLiteral("updateCheck");
    QPointer<_MainPageState> self(this);
    Q_EMIT delayedTaskStarted(task);
    // Cleared first, so a stored value that fails to parse leaves no stale date behind.
    lastUpdateCheck.reset();
    if (const std::optional<QString> stored = prefs().getString(kLastUpdateCheckKey)) {
        const QDateTime parsed = QDateTime::fromString(*stored, Qt::ISODateWithMs);
        if (parsed.isValid())
            lastUpdateCheck = parsed;
        else
            dprint::appLogError(QStringLiteral("Failed to parse last update check date: invalid date \"%1\"")
                                    .arg(*stored));
    }
    const QDateTime now = services().now();
    // Whole days of 24 hours; a stored time in the future never triggers.
    const bool due = !lastUpdateCheck || lastUpdateCheck->msecsTo(now) / 86400000 > 29;
    if (due) {
        try {
            co_await services().checkForUpdates();
        } catch (const std::exception& e) {
            dprint::appLogError(QStringLiteral("Update check failed: ") + QString::fromUtf8(e.what()));
        }
        // Stored even when the check threw, so a failing check waits for the next period. The
        // format matches the ISO-with-milliseconds parse above.
        prefs().setString(kLastUpdateCheckKey, now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        // The preference is written regardless, but the field is set only if the state survived
        // the await.
        if (self)
            lastUpdateCheck = now;
    }
    if (self)
        Q_EMIT delayedTaskFinished(task);
}

// ---------------------------------------------------------------------------
// Building

void _MainPageState::build()
{
    if (_disposed)
        return;
    // Published again on every build, not only in initState.
    main_page::publishGlobalRef(_page);
    if (alert_provider::globalAlertProvider().state().show)
        showPendingAlert();
    // Runs before the view is chosen, so a first selection switches from the no-connection view to
    // the main view in the same build.
    checkConnectionChange();
    if (!currentConnection)
        buildMainViewNoConnection();
    else
        buildMainView();
    Q_EMIT built();
}

void _MainPageState::showPendingAlert()
{
    // At most one alert display is pending; builds before it runs add nothing.
    if (_alertScheduled)
        return;
    _alertScheduled = true;
    // Shown after the frame, never during a build.
    QTimer::singleShot(0, this, [this] {
        _alertScheduled = false;
        AlertNotifier& alert = alert_provider::globalAlertProvider();
        // Re-checked when the timer fires, since the alert may have been cleared in the meantime.
        if (!alert.state().show)
            return;
        // The parser is told whether the theme is dark, and the alert is cleared after it has been
        // shown.
        AnsiParser parser(Global::brightness() == Brightness::dark);
        parser.parse(alert.state().message);
        rich_text_alert_dlg::showRichTextDialog(_page, parser.spans());
        alert.clearAlert();
    });
}

void _MainPageState::checkConnectionChange()
{
    const std::shared_ptr<ConnectionInfo> selected = ConnectionController::instance().selectedConnection();
    if (!selected)
        return;
    if (!currentConnection) {
        // A page that started without a connection shows the main view once
        // one is selected; there are no tabs to reset yet.
        currentConnection = selected;
        return;
    }
    // Compared by value, then the pointer is replaced either way.
    const bool changed = *selected != *currentConnection;
    // Always follow the selected object, so a later in-place update of its
    // checked values is not taken for a new selection.
    currentConnection = selected;
    if (!changed)
        return;
    // Capped at 2, since only keys 0 and 1 are ever given to panels; a panel not shown has a null
    // state and is skipped.
    for (int i = 0; i < std::min(panelCount, 2); ++i) {
        if (ExplorerPanelHandle* panel = main_page::explorerPanelKeys()[size_t(i)].currentState())
            panel->resetTabs();
    }
}

void _MainPageState::buildMainView()
{
    // Switching to the main view deletes the no-connection view at once and clears the pointers
    // into it.
    if (_noConnectionView) {
        delete _noConnectionView.data();
        _logView = nullptr;
        _noConnectionVersionLabel = nullptr;
    }
    // The skeleton is made once; later builds only refresh the menu, panels, jobs-area height and
    // status bar.
    if (!_mainView) {
        auto* view = new QWidget;
        view->setObjectName(QStringLiteral("mainView"));
        auto* column = new QVBoxLayout(view);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        column->addWidget(_buildDragToResizeEdge(Qt::TopEdge, QSize(0, 2)));
        column->addWidget(buildCommonTitleBar());

        auto* menuHolder = new QWidget;
        menuHolder->setObjectName(QStringLiteral("mainMenuArea"));
        auto* menuLayout = new QVBoxLayout(menuHolder);
        menuLayout->setContentsMargins(0, 0, 0, 0);
        // Left presses on this holder itself start a window move through the application-wide
        // event filter.
        _menuHolder = menuHolder;
        column->addWidget(menuHolder);

        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("mainViewContent"));
        column->addWidget(content, 1);

        auto* status = new QWidget;
        status->setObjectName(QStringLiteral("statusBar"));
        auto* statusRow = new QHBoxLayout(status);
        statusRow->setContentsMargins(0, 0, 0, 0);
        statusRow->setSpacing(6);
        // Bottom corners get 10 by 10 resize grips aligned to the bar's bottom.
        statusRow->addWidget(_buildDragToResizeEdge(Qt::BottomEdge | Qt::LeftEdge, QSize(10, 10)), 0,
                             Qt::AlignBottom);
        _versionLabel = plainLabel();
        _versionLabel->setObjectName(QStringLiteral("versionLabel"));
        statusRow->addWidget(_versionLabel);
        statusRow->addStretch(1);
        _connectionLabel = plainLabel();
        _connectionLabel->setObjectName(QStringLiteral("connectionLabel"));
        statusRow->addWidget(_connectionLabel);
        statusRow->addWidget(_buildDragToResizeEdge(Qt::BottomEdge | Qt::RightEdge, QSize(10, 10)), 0,
                             Qt::AlignBottom);
        column->addWidget(status);

        _frameLayout->addWidget(view);
        _mainView = view;
        // Must run after the view exists, because it finds the content widget by object name
        // inside _mainView.
        buildMainViewContent();
        Q_UNUSED(content);
    }
    updateMainMenu();
    updatePanels();
    applyJobsAreaHeight();
    updateStatusBar();
}

QWidget* _MainPageState::buildCommonTitleBar()
{
    return new MainPageTitleBar(isMainProcess(), [this] { closeMainWindow(); });
}

void _MainPageState::buildMainViewContent()
{
    // Looked up by object name, so that name must stay unique within the main view.
    auto* content = _mainView->findChild<QWidget*>(QStringLiteral("mainViewContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);
    _panelsRow = row;

    column->addWidget(buildResizeHandle());

    QPointer<_MainPageState> self(this);
    // The jobs area opens a source and destination pair through this callback; the guarded pointer
    // drops calls after destruction.
    QWidget* jobs = main_page::views().jobsArea([self](const QString& source, const QString& destination) {
        if (self)
            self->openSourceAndDestinationRemote(source, destination);
    });
    jobs->setParent(content);
    column->addWidget(jobs);
    _jobsArea = jobs;
}

QWidget* _MainPageState::buildResizeHandle()
{
    auto* handle = new MainPageResizeHandle;
    connect(handle, &MainPageResizeHandle::dragged, this, &_MainPageState::dragJobsArea);
    return handle;
}

QWidget* _MainPageState::createDivider()
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("panelDivider"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(2, 0, 2, 0);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(app_theme::css(app_theme::colors().divider)));
    row->addWidget(line);
    return holder;
}

QWidget* _MainPageState::_buildDragToResizeEdge(Qt::Edges edges, QSize size)
{
    auto* area = new MainPageResizeArea(edges, size);
    // Only the exact top edge gets the handler, matching the area's own check on double clicks.
    if (edges == Qt::TopEdge) {
        area->setOnDoubleClick([area] {
            // Maximise vertically: the full available height, same width.
            QWidget* w = area->window();
            if (QScreen* screen = w->screen()) {
                const QRect available = screen->availableGeometry();
                // The x position and width are kept. An available area with top 25 and height 1055
                // sets y to 25 and height to 1055.
                w->setGeometry(w->x(), available.top(), w->width(), available.height());
            }
        });
    }
    return area;
}

void _MainPageState::buildMainViewNoConnection()
{
    // Made once; later builds without a connection reuse it.
    if (_noConnectionView)
        return;
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("noConnectionView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* logView = new AppLogView;
    logView->setObjectName(QStringLiteral("noConnectionLog"));
    column->addWidget(logView, 1);
    _logView = logView;
    // The timer is a child of the log view, so it ends with the view. It reloads only while the
    // view is visible.
    auto* refresh = new QTimer(logView);
    refresh->setInterval(_timing.logRefreshInterval);
    connect(refresh, &QTimer::timeout, logView, [logView] {
        if (logView->isVisible())
            logView->reload();
    });
    refresh->start();

    auto* status = new QWidget;
    status->setObjectName(QStringLiteral("statusBar"));
    auto* row = new QHBoxLayout(status);
    row->setContentsMargins(10, 0, 10, 0);
    _noConnectionVersionLabel = plainLabel(QStringLiteral("Talvora ") + Global::appVersion());
    _noConnectionVersionLabel->setObjectName(QStringLiteral("versionLabel"));
    row->addWidget(_noConnectionVersionLabel);
    row->addStretch(1);
    column->addWidget(status);

    _frameLayout->addWidget(view);
    _noConnectionView = view;
}

void _MainPageState::updateMainMenu()
{
    if (!_menuHolder)
        return;
    // Rebuilt only when the panel count differs from the count recorded on the current menu as a
    // property.
    if (_menu && _menu->property("panelCount").toInt() == panelCount)
        return;
    if (_menu) {
        // The click that toggled the count may still be running in it.
        _menu->hide();
        _menu->deleteLater();
    }
    QPointer<_MainPageState> self(this);
    MainMenuBarArgs args;
    args.panelCount = panelCount;
    args.onTogglePanelCount = [self] {
        if (self)
            self->togglePanelCount();
    };
    args.onUpdateExplorerLayout = [self] {
        if (self)
            self->updateExplorerLayout();
    };
    QWidget* menu = main_page::views().mainMenu(args);
    menu->setProperty("panelCount", panelCount);
    _menuHolder->layout()->addWidget(menu);
    _menu = menu;
}

void _MainPageState::updatePanels()
{
    if (!_panelsRow)
        return;
    auto& keys = main_page::explorerPanelKeys();
    // Only keys 0 and 1 are used, and only the first panel gets the local tab.
    for (int i = 0; i < 2; ++i) {
        const bool shown = i < panelCount;
        if (shown && !_panels[i]) {
            QPointer<_MainPageState> self(this);
            ExplorerPanelArgs args;
            args.panelIndex = i;
            args.hasLocalTab = i == 0;
            args.key = &keys[size_t(i)];
            args.onTabMovedIn = [self, i](const MovedTab& tab, int dropIndex) {
                if (self)
                    self->moveTabBetweenPanels(tab, i, dropIndex);
            };
            QWidget* panel = main_page::views().explorerPanel(args);
            if (i == 1) {
                // The divider is added just before the second panel, so it sits between the two.
                _divider = createDivider();
                _panelsRow->addWidget(_divider);
            }
            _panelsRow->addWidget(panel, 1);
            _panels[i] = panel;
        } else if (!shown && _panels[i]) {
            // The panel's state ends at once, so nothing reaches it through
            // its key any more.
            keys[size_t(i)] = ExplorerPanelKey();
            _panels[i]->hide();
            _panels[i]->deleteLater();
            _panels[i] = nullptr;
            if (i == 1 && _divider) {
                _divider->hide();
                _divider->deleteLater();
                _divider = nullptr;
            }
        }
    }
}

void _MainPageState::applyJobsAreaHeight()
{
    // The fractional height is truncated to whole pixels.
    if (_jobsArea)
        _jobsArea->setFixedHeight(int(jobsAreaHeight));
}

void _MainPageState::updateStatusBar()
{
    if (_versionLabel)
        _versionLabel->setText(QStringLiteral("Talvora ") + Global::appVersion());
    if (_connectionLabel)
        _connectionLabel->setText(showCurrentConnectionInfo());
}

QString _MainPageState::showCurrentConnectionInfo() const
{
    const std::shared_ptr<ConnectionInfo> c = ConnectionController::instance().selectedConnection();
    if (!c)
        return {};
    // Reads as the localized connected-to text, then rclone, the version, and the address and OS
    // in parentheses. With no selection the result is empty.
    return AppLocalizations::of().connectedTo() + QStringLiteral(" rclone ") + c->rcloneVersion +
           QStringLiteral(" (") + c->remoteAddress + QStringLiteral(", ") + c->os() + QStringLiteral(")");
}

QString _MainPageState::statusText() const
{
    QStringList parts;
    if (_versionLabel)
        parts << _versionLabel->text();
    if (_noConnectionVersionLabel)
        parts << _noConnectionVersionLabel->text();
    // An empty connection text is left out, and the parts are joined with a vertical bar.
    if (_connectionLabel && !_connectionLabel->text().isEmpty())
        parts << _connectionLabel->text();
    return parts.join(QStringLiteral(" | "));
}

QWidget* _MainPageState::panelWidget(int index) const
{
    // Out-of-range indices give null, as does a panel that is not shown.
    return index >= 0 && index < 2 ? _panels[index].data() : nullptr;
}

// ---------------------------------------------------------------------------
// Operations other parts call

void _MainPageState::togglePanelCount()
{
    // Builds first, so panels are created or removed before the new count is logged, published and
    // stored.
    panelCount = panelCount == 1 ? 2 : 1;
    build();
    logEvent(QStringLiteral("on_toggle_view_count"), QVariantMap{{QStringLiteral("viewCount"), QString::number(panelCount)}});
    main_page::setGlobalPanelCount(panelCount);
    prefs().setInt(kPanelCountKey, panelCount);
}

void _MainPageState::updateExplorerLayout()
{
    SettingsController* settings = SettingsController::instance();
    const ExplorerViewLayout before = settings->state().explorerViewLayout;
    logEvent(QStringLiteral("on_update_explorer_layout"),
             QVariantMap{{QStringLiteral("layout"), QStringLiteral("ExplorerViewLayout.") + enumName(before)}});
    // Horizontal becomes vertical; any other layout becomes horizontal.
    settings->updateExplorerViewLayout(before == ExplorerViewLayout::horizontal ? ExplorerViewLayout::vertical
                                                                                : ExplorerViewLayout::horizontal);
    build();
}

void _MainPageState::openSourceAndDestinationRemote(const QString& source, const QString& destination)
{
    // Forces two panels whatever the count was, and publishes that count.
    panelCount = 2;
    main_page::setGlobalPanelCount(2);
    // The second panel exists right after this build, so the destination
    // opens there even when one panel was shown before.
    build();
    auto& keys = main_page::explorerPanelKeys();
    if (!source.isEmpty()) {
        if (ExplorerPanelHandle* panel = keys[0].currentState())
            panel->selectOrAddTabUsingRemoteName(source);
    }
    if (!destination.isEmpty()) {
        if (ExplorerPanelHandle* panel = keys[1].currentState())
            panel->selectOrAddTabUsingRemoteName(destination);
    }
}

void _MainPageState::moveTabBetweenPanels(const MovedTab& tab, int targetPanel, int dropIndex)
{
    auto& keys = main_page::explorerPanelKeys();
    // Bounded by the key count of 3; key 2 never holds a panel, so that index ends at the null
    // check below.
    if (tab.panelIndex < 0 || tab.panelIndex >= main_page::kPanelKeyCount || targetPanel < 0 ||
        targetPanel >= main_page::kPanelKeyCount)
        return;
    ExplorerPanelHandle* source = keys[size_t(tab.panelIndex)].currentState();
    ExplorerPanelHandle* target = keys[size_t(targetPanel)].currentState();
    if (!source || !target)
        return;
    // The source drops the tab without saving, the target adds it at the drop index, then both
    // panels save.
    source->removeTabByIndex(tab.tabIndex, false);
    target->addTabWithRootItems(tab.rootItems, tab.label, dropIndex);
    source->saveTabs();
    target->saveTabs();
}

std::optional<double> _MainPageState::nextJobsAreaHeight(double height, double dy, double windowHeight)
{
    // A positive dy means a downward drag, which shrinks the area because the result is height
    // minus dy. Height 105 with dy 10 gives no change. In a 900 window, height 500 with dy -5
    // gives no change, since 500 reaches 900 - 400. Height 300 with dy 20 gives 280.
    if (height <= 110 && dy > 0)
        return std::nullopt;
    if (height >= windowHeight - 400 && dy < 0)
        return std::nullopt;
    // The upper bound never drops below 100, so in a 250-pixel window the result is always 100.
    const double upper = std::max(100.0, windowHeight - 200);
    return std::clamp(height - dy, 100.0, upper);
}

void _MainPageState::dragJobsArea(double dy)
{
    // Measured against the top-level window's height, not the page's.
    const std::optional<double> next = nextJobsAreaHeight(jobsAreaHeight, dy, _page->window()->height());
    if (!next)
        return;
    jobsAreaHeight = *next;
    build();
}

// ---------------------------------------------------------------------------
// Window and keys

void _MainPageState::closeMainWindow()
{
    _closeWindowFlow();
}

QCoro::Task<void> _MainPageState::_closeWindowFlow()
{
    // A second close request is ignored while the tray notice is awaited. The flag resets
    // afterwards, so a declined close can be tried again.
    if (_closing)
        co_return;
    _closing = true;
    QPointer<_MainPageState> self(this);
    const bool goOn = co_await window::trayNotice(main_page::scaffoldKey());
    if (!self)
        co_return;
    _closing = false;
    // The window closes only if the tray notice returned true.
    if (goOn)
        window::closeWindow();
}

bool _MainPageState::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Every key event reaches the window first, once; the controls below
        // see it afterwards (and again while it propagates).
        if (watched->isWindowType())
            onKeyEvent(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::MouseButtonPress:
        // Only presses delivered to the holder itself start a move; presses on its child widgets
        // are their own events.
        if (watched == _menuHolder && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (QWindow* handle = _page->window()->windowHandle())
                handle->startSystemMove();
        }
        break;
    default:
        break;
    }
    // The filter never consumes events; each one always continues to its receiver.
    return QObject::eventFilter(watched, event);
}
