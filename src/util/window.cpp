/*
 * Manages the one top-level window of this process: saving and restoring its geometry per screen
 * arrangement, showing it or hiding it to the tray at start, and closing it according to its role.
 * The main process (window id 0) owns the tray and the comm server. Extra windows are separate
 * processes, started with a marker argument and the auth key in their environment, that talk to
 * the main process through the comm client. Outside collaborators are reached through the
 * replaceable Hooks so that tests can swap them. setMainWindow must run before the geometry and
 * show functions, which do nothing while no window is set.
 */
#include "util/window.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cmath>

#include "controller/embedded_rclone_manager.h"
#include "l10n/app_localizations.h"
#include "model/global.h"
#include "util/comm_client.h"
#include "util/comm_message.h"
#include "util/comm_server.h"
#include "util/common.h"
#include "util/dlg_texts.h"
#include "util/dlg_util.h"
#include "util/dprint.h"
#include "util/main_page_ref.h"
#include "util/shared_preferences.h"
#include "util/usage_data_collector.h"

QString WindowPositionAndSize::toString() const
{
    return QStringLiteral("WindowPositionAndSize(position: Offset(%1, %2), size: Size(%3, %4))")
        .arg(window::formatNumber(position.x()), window::formatNumber(position.y()),
             window::formatNumber(size.width()), window::formatNumber(size.height()));
}

namespace window {

namespace {

QPointer<QWidget>& mainWindowRef()
{
    // A QPointer clears itself when the window is destroyed, so mainWindow() then returns null
    // rather than a dangling pointer.
    static QPointer<QWidget> w;
    return w;
}

// Until the tray of the main page is wired in, a plain icon that brings the
// window back keeps a hidden window reachable.
void fallbackTray(QObject*)
{
    static QPointer<QSystemTrayIcon> icon;
    // At most one icon is made per process, and none at all when the system has no tray.
    if (icon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    icon = new QSystemTrayIcon(dlg_texts::appIcon(), qApp);
    auto* menu = new QMenu;
    // The menu has no parent, so this connection deletes it together with the icon.
    QObject::connect(icon, &QObject::destroyed, menu, &QObject::deleteLater);
    QObject::connect(menu->addAction(AppLocalizations::of().showWindow()), &QAction::triggered, [] { showAllWindow(); });
    QObject::connect(menu->addAction(AppLocalizations::of().exit()), &QAction::triggered,
                     [] { [](bool kill) -> QCoro::Task<void> { co_await closeAppAndKillRclone(kill); }(true); });
    icon->setContextMenu(menu);
    QObject::connect(icon, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showAllWindow();
    });
    icon->show();
}

Hooks defaultHooks()
{
    Hooks h;
    h.setupTray = fallbackTray;
    h.killRclone = []() -> QCoro::Task<void> { co_await EmbeddedRcloneManager::instance().kill(); };
    h.exitApp = [](int code) { common::exitApp(code); };
    h.logEvent = [](const QString& name, const QVariantMap& parameters) {
        UsageDataCollector::instance().logEvent(name, parameters);
    };
    h.programPath = [] { return QCoreApplication::applicationFilePath(); };
    return h;
}

Hooks& hooksRef()
{
    // Built once on first use. The registered reset puts the defaults back whenever the provider
    // resets, which undoes any replacement a test made.
    static Hooks h = [] {
        provider::registerReset([] { resetHooks(); });
        return defaultHooks();
    }();
    return h;
}

SharedPreferences& prefs() { return SharedPreferences::instance(); }

// Window id 0 marks the main process; every extra window has another id.
bool isMainProcess() { return Global::windowId() == 0; }

void applyFirstShowOptions(QWidget* w, QSize size, QSize minimum)
{
    // The window manager leaves full screen and restores a minimised or
    // maximised window before the size applies.
    w->setWindowState(Qt::WindowNoState);
    // The minimum is set before the resize, so a stored size below it is raised to the minimum.
    w->setMinimumSize(minimum);
    w->resize(size);
    if (w->windowTitle().isEmpty())
        w->setWindowTitle(QStringLiteral("Talvora"));
}

void showOrHide(QWidget* w, bool startMinimized)
{
    if (startMinimized) {
        // A window that starts hidden must always have a way back.
        if (isMainProcess())
            hooks().setupTray(main_page::scaffoldContext());
        // Hiding comes after the tray setup, so the main window is hidden only once the tray
        // exists.
        hideToTray(w);
        return;
    }
    // Show, raise and activate together bring the window to the front and give it keyboard focus.
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace

void setMainWindow(QWidget* w) { mainWindowRef() = w; }
QWidget* mainWindow() { return mainWindowRef().data(); }

Hooks& hooks() { return hooksRef(); }
void resetHooks() { hooksRef() = defaultHooks(); }

QString formatNumber(double value)
{
    // Example: 1024 becomes "1024.000000", and the loop strips it to "1024.0"; 12.5 becomes
    // "12.500000" and then "12.5".
    QString s = QString::number(value, 'f', 6);
    while (s.endsWith('0') && !s.endsWith(QLatin1String(".0")))
        s.chop(1);
    // A tiny negative value rounds to "-0.000000", which the loop leaves as "-0.0"; it is stored
    // as "0.0" instead.
    if (s == QLatin1String("-0.0"))
        s = QStringLiteral("0.0");
    return s;
}

QString displayConfigurationId()
{
    // Example: one screen whose area is at 0,0 and 1920 x 1040 gives
    // "display-config-0.0-0.0-1920.0-1040.0".
    QString id = QStringLiteral("display-config");
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        // Screens with an empty or invalid area add nothing to the id.
        if (area.isNull() || !area.isValid())
            continue;
        id += QStringLiteral("-%1-%2-%3-%4")
                  .arg(formatNumber(area.x()), formatNumber(area.y()), formatNumber(area.width()),
                       formatNumber(area.height()));
    }
    return id;
}

void saveWindowPositionAndSizeToPrefs()
{
    QWidget* w = mainWindow();
    if (!w)
        return;
    const QPoint pos = w->pos();
    // The size is stored as at least 1024 x 768: a 900 x 700 window is saved as
    // "x-y-1024.0-768.0".
    const double width = qMax(w->width(), kDefaultWidth);
    const double height = qMax(w->height(), kDefaultHeight);
    const QString value = QStringLiteral("%1-%2-%3-%4")
                              .arg(formatNumber(pos.x()), formatNumber(pos.y()), formatNumber(width), formatNumber(height));
    // There is one entry per display arrangement, so each arrangement restores its own geometry.
    prefs().setString(displayConfigurationId(), value);
}

std::optional<WindowPositionAndSize> _parseWindowInfo(const QString& text)
{
    // A "-" at the start or right after a separator is a minus sign.
    QStringList parts;
    QString current;
    for (const QChar ch : text) {
        // Example: "-10.0-20.0-1024.0-768.0" splits into "-10.0", "20.0", "1024.0", "768.0". In
        // "5.0--3.0-…" the second '-' follows a split, so it becomes a minus sign.
        if (ch == '-' && !current.isEmpty()) {
            parts << current;
            current.clear();
        } else {
            current += ch;
        }
    }
    parts << current;
    // Anything other than four finite numbers counts as unreadable, and the restore falls back to
    // the default geometry.
    if (parts.size() != 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(v[i]))
            return std::nullopt;
    }
    return WindowPositionAndSize{QPointF(v[0], v[1]), QSizeF(v[2], v[3])};
}

bool restoreWindowPositionAndSizeFromPrefs()
{
    const std::optional<QString> stored = prefs().getString(displayConfigurationId());
    // The start-minimised setting applies to both the stored and the default path.
    const bool startMinimized = prefs().getBool(kStartMinimizedKey).value_or(false);
    if (stored) {
        if (const auto info = _parseWindowInfo(*stored)) {
            _applyWindowPositionAndSize(startMinimized, info->position, info->size);
            // True only when a stored geometry was applied.
            return true;
        }
    }
    _applyDefaultWindowPositionAndSize(startMinimized);
    return false;
}

QSize defaultWindowSize()
{
    return {kDefaultWidth, kDefaultHeight};
}

void _applyWindowPositionAndSize(bool startMinimized, QPointF position, QSizeF size)
{
    QWidget* w = mainWindow();
    if (!w)
        return;
    // A restored window may shrink to 800 x 600, while the default path keeps 1024 x 768 as its
    // minimum.
    applyFirstShowOptions(w, size.toSize(), QSize(kRestoredMinWidth, kRestoredMinHeight));
    w->move(position.toPoint());
    showOrHide(w, startMinimized);
}

void _applyDefaultWindowPositionAndSize(bool startMinimized)
{
    QWidget* w = mainWindow();
    if (!w)
        return;
    applyFirstShowOptions(w, defaultWindowSize(), QSize(kDefaultWidth, kDefaultHeight));
    // Only the main window is centred on the primary screen; extra windows keep the place the
    // window manager gives them.
    if (isMainProcess()) {
        if (QScreen* s = QGuiApplication::primaryScreen())
            w->move(s->availableGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
    }
    showOrHide(w, startMinimized);
}

void hideToTray(QWidget* w)
{
    if (!w)
        return;
    // On the offscreen platform the window is hidden even without a tray; on other platforms with
    // no tray it is only minimised.
    if (QSystemTrayIcon::isSystemTrayAvailable() || QGuiApplication::platformName() == QLatin1String("offscreen"))
        w->hide();
    else
        w->showMinimized();
}

void closeWindow()
{
    // The event is queued before an extra window's process ends below.
    hooks().logEvent(QStringLiteral("on_close_window"),
                     {{QStringLiteral("isMainWindow"), isMainProcess()}, {QStringLiteral("forceDestroy"), false}});
    if (!isMainProcess()) {
        // The message carries this window's id, so the main process knows which client is leaving.
        if (CommClient* client = Global::commClient())
            client->sendMessage(QLatin1String(comm_message::kChildClosing) + QString::number(Global::windowId()));
        if (QWidget* w = mainWindow()) {
            w->hide();
            w->deleteLater();
        }
        // An extra window ends its process on close; only the main process stays behind in the
        // tray.
        hooks().exitApp(0);
        return;
    }
    // The main window never quits here: it makes sure a tray exists and then hides.
    hooks().setupTray(main_page::scaffoldContext());
    hideToTray(mainWindow());
}

QCoro::Task<bool> isLastWindow()
{
    if (isMainProcess()) {
        CommServer* server = Global::commServer();
        // In the main process this is the last window when there is no server or no client is
        // connected.
        co_return !server || server->getClients().isEmpty();
    }
    CommClient* client = Global::commClient();
    // An extra window without a connection answers false, so no notice is shown.
    if (!client || !client->isConnected())
        co_return false;
    try {
        const QString answer = co_await client->sendMessageAndReceiveResponse(
            QLatin1String(comm_message::kVisibleWindowCount));
        // The main process replies with the number of visible windows; only exactly "1" means this
        // is the last one.
        co_return answer == QLatin1String("1");
    } catch (const std::exception& e) {
        // The close must go on: without an answer, no notice.
        dprint::appLogWarning(QStringLiteral("Could not ask for the visible window count: ") + e.what());
        co_return false;
    }
}

QCoro::Task<bool> trayNotice(QObject* /*context*/)
{
    // Once the notice has been shown, it is never shown again.
    if (prefs().getBool(kTrayAlreadyWarnedKey).value_or(false))
        co_return true;
    if (co_await isLastWindow()) {
        const AppLocalizations& l10n = AppLocalizations::of();
        QList<ButtonAction> buttons;
        buttons.append(ButtonAction{l10n.ok(), {}, true});
        try {
            co_await dlg_util::showChoiceDialog(l10n.appRunningInBackgroundTitle(), l10n.runInBackgroundNotice(),
                                                std::move(buttons));
            // The flag is set only after the dialog returns, so a failed dialog leaves it unset
            // and the notice is tried again on the next close.
            prefs().setBool(kTrayAlreadyWarnedKey, true);
        } catch (const std::exception& e) {
            dprint::appLogWarning(QStringLiteral("Tray notice not shown: ") + e.what());
        }
    }
    co_return true;
}

void showMainWindow()
{
    if (!isMainProcess()) {
        // An extra window cannot show the main window itself, so it asks the main process over the
        // channel.
        if (CommClient* client = Global::commClient())
            client->sendMessage(QLatin1String(comm_message::kShowMainWindow));
        return;
    }
    QWidget* w = mainWindow();
    if (!w)
        return;
    // A minimised window is restored first; show alone would leave it minimised.
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}

void showAllWindow()
{
    // Only the main process has a server. It tells every client to show, then shows its own
    // window.
    if (CommServer* server = Global::commServer())
        server->broadcastMessage(QLatin1String(comm_message::kShowWindow));
    showMainWindow();
}

QCoro::Task<void> closeAppAndKillRclone(bool killRclone)
{
    // The daemon is stopped before the window is dropped and the exit hook ends the process.
    if (killRclone)
        co_await hooks().killRclone();
    if (QWidget* w = mainWindow()) {
        w->hide();
        w->deleteLater();
    }
    hooks().exitApp(0);
}

bool _launchStandaloneWindow(int windowId)
{
    QProcess process;
    process.setProgram(hooks().programPath());
    // The arguments are the marker, the new window id, the comm port and the key placeholder; the
    // real key goes only into the child's environment.
    process.setArguments({kClientWindowArg, QString::number(windowId), QString::number(Global::commPort()),
                          kKeyFromEnvironment});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kAuthKeyEnvVar, Global::commClientAuthKey());
    process.setProcessEnvironment(env);
    // The child reads its standard input from the null device, and startDetached lets it outlive
    // this process.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        dprint::appLogError(QStringLiteral("Error launching window (") + kClientWindowArg + QStringLiteral("): ") +
                            process.errorString());
        return false;
    }
    return true;
}

// Each call takes a new window id.
bool createClientWindow() { return _launchStandaloneWindow(Global::takeNextWindowId()); }

QString resolveClientAuthKey(const QString& argument)
{
    // Any argument other than the placeholder is taken as the key itself.
    if (argument != kKeyFromEnvironment)
        return argument;
    const QString key = qEnvironmentVariable(kAuthKeyEnvVar.toLatin1().constData());
    // Processes this window starts need not inherit it.
    qunsetenv(kAuthKeyEnvVar.toLatin1().constData());
    return key;
}

// Passes on what the comm client reports about reaching the running instance.
QCoro::Task<bool> activateCurrentApp() { co_return co_await CommClient::activateRunningInstance(); }

}  // namespace window
