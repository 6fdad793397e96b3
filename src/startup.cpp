/*
 * Runs process start-up as one coroutine in a fixed order. First the role is read from the command
 * line and the single-instance check runs. Settings follow, then the password-command exit,
 * service wiring, the inter-window channel, the embedded rclone daemon and the main window.
 * Objects that must outlive run() live in one function-local static StartupState. Settings are put
 * into SettingsController before any step that reads its state. A process with a non-zero windowId
 * connects as CommClient; the main process starts CommServer, launch-at-login and the updater.
 */
#include "startup.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <memory>

#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/task_scheduler.h"
#include "controller/telemetry.h"
#include "controller/settings_controller.h"
#include "l10n/app_localizations.h"
#include "model/global.h"
#include "model/rclone_settings.h"
#include "model/settings_state.h"
#include "talvora.h"
#include "util/auto_updater.h"
#include "util/comm_client.h"
#include "util/comm_server.h"
#include "util/common.h"
#include "util/dprint.h"
#include "util/launch_at_startup.h"
#include "util/secret_service_credential_store.h"
#include "util/secure_shared_preferences.h"
#include "util/shared_preferences.h"
#include "util/single_instance.h"
#include "util/synology_discovery_service.h"
#include "util/usage_data_collector.h"
#include "util/window.h"
#include "view/main_page.h"
#include "view/tray.h"

namespace startup {

namespace {

struct StartupState {
    // The acquired guard is held here, because a local would be destroyed when ensureInitialized
    // returns.
    std::unique_ptr<SingleInstance> guard;
    std::unique_ptr<Talvora> root;
    LaunchAtStartup launchAtStartup;
};

// The state is built on first use and lives until the process ends.
StartupState& state()
{
    static StartupState s;
    return s;
}

// Only the first argument is compared, so the option in any other position is ignored.
bool firstArgumentIs(const QStringList& arguments, const QString& option)
{
    return !arguments.isEmpty() && arguments.first() == option;
}

// One field of every listed remote, e.g. remoteField<&RemoteItem::remoteName>.
template <auto Field>
QStringList remoteField()
{
    // The list is read on each call, so the tray and telemetry sources always see the current
    // remotes.
    QStringList values;
    for (const auto& item : FetchRemoteList::instance().remoteItemList())
        values << (*item).*Field;
    return values;
}

// Connects the process-wide services to each other: what a connection
// selection reloads, where the tray and the usage record find the remotes,
// and who answers the channel's questions.
void wireServices()
{
    FetchRemoteList::installServices();
    TaskScheduler::installServices();
    tray::setRemoteNamesSource(remoteField<&RemoteItem::remoteName>);
    telemetry::setRemoteTypesSource(remoteField<&RemoteItem::remoteType>);
    // The lambda defers tray setup until the window code calls the hook with its context.
    window::hooks().setupTray = [](QObject* context) { tray::setupTray(context); };
}

}  // namespace

Talvora* rootView()
{
    return state().root.get();
}

void getWindowId(const QStringList& arguments)
{
    // A windowId of 0 marks a process that is not an extra window.
    int windowId = 0;
    if (firstArgumentIs(arguments, window::kClientWindowArg)) {
        // The flag must be followed by an id, a port and a key, which makes four arguments in all.
        if (arguments.size() < 4)
            common::exitApp(1);
        bool idOk = false;
        bool portOk = false;
        windowId = arguments[1].toInt(&idOk);
        const int port = arguments[2].toInt(&portOk);
        // The id must be at least 1 because 0 means the main process, and the port must lie in 1
        // to 65535.
        if (!idOk || !portOk || windowId < 1 || port < 1 || port > 65535)
            common::exitApp(1);
        Global::setCommPort(port);
        Global::setCommClientAuthKey(window::resolveClientAuthKey(arguments[3]));
    }
    Global::setWindowId(windowId);
    dprint::appLogInfo(QStringLiteral("windowId = %1").arg(windowId));
}

QCoro::Task<void> ensureInitialized(const QStringList& arguments)
{
    // The password command and extra windows skip the check, so they can run beside the main
    // process. getWindowId must already have run.
    if (!firstArgumentIs(arguments, kPasswordCommandArg) && Global::windowId() == 0) {
        auto guard = std::make_unique<SingleInstance>();
        if (!guard->tryAcquire()) {
            // The activation is awaited before exiting, so the running instance is asked to come
            // forward first.
            co_await window::activateCurrentApp();
            common::exitApp(0);
        }
        // The guard is kept only once it is acquired.
        state().guard = std::move(guard);
    }
}

QString getVersionInfo()
{
    return QStringLiteral(TALVORA_VERSION);
}

void initLaunchAtStartup()
{
    LaunchAtStartup& launch = state().launchAtStartup;
    launch.setup(QStringLiteral("Talvora"), QCoreApplication::applicationFilePath());
    // Through the controller, so its record shows what the desktop really does.
    SettingsController::instance()->updateLaunchAtLogin(launch.isEnabled());
}

void setAutoUpdater()
{
    AutoUpdater& updater = AutoUpdater::instance();
    const QString host = AutoUpdater::configuredHost();
    if (host.isEmpty()) {
        // No feed host configured: the program never looks for updates.
        updater.setFeedURL(QUrl());
        return;
    }
    QUrl url(host.contains(QStringLiteral("://")) ? host : QStringLiteral("https://") + host);
    // setPath replaces any path given in the configured host.
    url.setPath(AutoUpdater::kFeedPath);
    updater.setFeedURL(url);
    updater.setScheduledCheckInterval(AutoUpdater::kDefaultIntervalSeconds);
}

void initDatabase()
{
    // The database opens on its first query, on its own worker thread.
}

QCoro::Task<void> _setInternalConnection(int port)
{
    const SettingsState& settings = SettingsController::instance()->state();
    // The os field defaults to "windows" and is overwritten below on every other platform.
    ConnectionInfo internal({.isInternal = true,
                             .displayName = ConnectionInfo::kEmbeddedDisplayName,
                             .remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(port),
                             .userName = settings.rcloneRcUser,
                             .password = settings.rcloneRcPassword,
                             .useAccount = true,
                             .os = QStringLiteral("windows")});
#ifndef Q_OS_WIN
    internal.setOs(QStringLiteral("linux"));
#endif
    co_await ConnectionController::instance().setInternalConnection(internal);
}

QCoro::Task<void> initEmbeddedRclone()
{
    // The controller is initialised before the daemon starts, and the internal connection is set
    // only when the start succeeds.
    co_await ConnectionController::instance().init();
    const RcloneSettings rclone = rclone_settings::fromSettings(SettingsController::instance()->state());
    EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
    const bool started = co_await manager.start(rclone.configPath, rclone.globalFlags, rclone.logFilePath,
                                                rclone.rclonePath, rclone.logEnabled, rclone.logLevel);
    if (started) {
        dprint::appLogInfo(QStringLiteral("Local Rclone started at port = %1").arg(manager.port()));
        co_await _setInternalConnection(manager.port());
    } else {
        dprint::appLogError(QStringLiteral("Failed to start Embedded Rclone"));
    }
}

void _runMainApp()
{
    UsageDataCollector::instance().logEvent(QStringLiteral("run_main_app"));
    // rootView() returns null until this line.
    state().root = std::make_unique<Talvora>();
    MainPage::install(*state().root);
    TaskScheduler::instance().startScheduler();
}

void _positionMainWindow()
{
    window::restoreWindowPositionAndSizeFromPrefs();
}

QCoro::Task<void> startApp()
{
    _runMainApp();
    _positionMainWindow();
    co_return;
}

QCoro::Task<void> run(QStringList arguments)
{
    // 1-2: role and single-instance check.
    getWindowId(arguments);
    co_await ensureInitialized(arguments);

    // 3: version, stores, settings.
    Global::setAppVersion(getVersionInfo());
    SharedPreferences& preferences = SharedPreferences::instance();
    SecureSharedPreferences& securePreferences = SecureSharedPreferences::instance();
    // The preferences are cleared before settings are read, so the settings come from an emptied
    // store.
    if (firstArgumentIs(arguments, kClearPreferencesArg))
        preferences.clear();
    const SettingsState settings = co_await SettingsState::createFromPreferencesAsync(
        preferences, securePreferences, &SecretServiceCredentialStore::instance());
    SettingsController::instance(preferences, securePreferences)->setState(settings);
    app_localizations::setCurrentLocale(settings.locale);

    // 4: the password command answers rclone and ends.
    if (firstArgumentIs(arguments, kPasswordCommandArg)) {
        dprint::appLogInfo(QStringLiteral("Read config password, print it to stdout and exit"));
        dprint::appLogInfo(QStringLiteral("Rclone config password: ") +
                           common::maskString(settings.rcloneConfigPassword));
        // The password is written raw with a trailing newline on stdout, followed by exit 0.
        const QByteArray line = settings.rcloneConfigPassword.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        common::exitApp(0);
    }

    // The wiring comes after the password-command exit, so that role never wires services.
    wireServices();

    // 5: the channel between windows.
    if (Global::windowId() != 0) {
        CommClient& client = CommClient::instance();
        // The probe answers the channel's question about running jobs from this process's core
        // stats provider.
        client.setJobsRunningProbe([] { return job_stats_by_job_id_provider::coreStatsProvider().hasJobsRunning(); });
        QObject::connect(&client, &CommClient::showWindowRequested, [] { window::showMainWindow(); });
        QObject::connect(&client, &CommClient::hideWindowRequested, [] {
            if (QWidget* w = window::mainWindow())
                w->hide();
        });
        client.connect(Global::commClientAuthKey());
    } else {
        initLaunchAtStartup();
        CommServer& server = CommServer::instance();
        QObject::connect(&server, &CommServer::showMainWindowRequested, [] { window::showMainWindow(); });
        server.start();
        setAutoUpdater();
    }

    // 6-7: database, connections and the embedded daemon.
    initDatabase();
    // The environment variable overrides the daemon's first port, and toInt gives 0 for text that
    // is not a number.
    if (const QByteArray first = qgetenv("TALVORA_RCLONE_FIRST_PORT"); !first.isEmpty())
        EmbeddedRcloneManager::setFirstPort(first.toInt());
    // The daemon start is awaited before discovery and the window.
    co_await initEmbeddedRclone();

    // 8: NAS discovery, unless turned off.
    if (settings.autoDetectSynologyNAS)
        SynologyDiscoveryService::instance().startDiscovery();

    // 9: the window.
    co_await startApp();
}

}  // namespace startup
