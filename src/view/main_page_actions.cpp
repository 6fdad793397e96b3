// The main page's answers to the tray menu, to notification taps and to
// keys, and the quit flow.
#include "view/main_page_state.h"

#include <QKeyEvent>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include "controller/connection_controller.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "l10n/app_localizations.h"
#include "model/global.h"
#include "util/comm_message.h"
#include "util/comm_server.h"
#include "util/dlg_util.h"
#include "util/dprint.h"
#include "util/shared_preferences.h"
#include "util/usage_data_collector.h"
#include "util/window.h"
#include "view/main_page.h"
#include "view/main_page_globals.h"

namespace {

const QString kUnmountAll = QStringLiteral("unmount-all");
const QString kNewMount = QStringLiteral("new-mount");
const QString kMounted = QStringLiteral("mounted");

// The key with its prefix and the "-" after it removed.
QString argumentOf(const QString& key, const QString& prefix)
{
    // For prefix "p" and key "p-x" this returns "x". A key no longer than the prefix plus one
    // gives an empty string, which the mount handler treats as nothing to do.
    return key.mid(prefix.size() + 1);
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

// ---------------------------------------------------------------------------
// Tray

QCoro::Task<void> _MainPageState::onTrayMenuItemClick(TrayMenuItem item)
{
    const QString key = item.key;
    dprint::appLogDebug(QStringLiteral("onTrayMenuItemClick: ") + key);
    // Show and exit are matched exactly, open and mount by prefix; any other key is only logged.
    if (key == tray_menu::kShowWindow) {
        window::showAllWindow();
    } else if (key == tray_menu::kExitApp) {
        processMainAppQuit();
    } else if (key.startsWith(tray_menu::kOpenRemotePrefix)) {
        _handleOpenRemote(key);
    } else if (key.startsWith(tray_menu::kMountRemotePrefix)) {
        co_await _handleMountRemote(key);
    }
}

void _MainPageState::_handleOpenRemote(const QString& key)
{
    const QString remoteName = argumentOf(key, tray_menu::kOpenRemotePrefix);
    auto& keys = main_page::explorerPanelKeys();
    // A panel that already shows a tab for this remote wins: that tab is selected and the search
    // stops.
    for (ExplorerPanelKey& panelKey : keys) {
        ExplorerPanelHandle* panel = panelKey.currentState();
        if (panel && panel->isRemoteTabOpen(remoteName)) {
            panel->selectOrAddTabUsingRemoteName(remoteName);
            window::showMainWindow();
            return;
        }
    }
    // Otherwise the tab goes to the last panel. One panel gives index 0 and two give 1, and the
    // clamp keeps counts of 0 or more than 2 inside the first two keys.
    const int last = main_page::globalPanelCount() - 1;
    // With no state behind that key, no tab is added, but the window is still shown.
    if (ExplorerPanelHandle* panel = keys[size_t(std::clamp(last, 0, 1))].currentState())
        panel->addTab(remoteName, true);
    window::showMainWindow();
}

QCoro::Task<void> _MainPageState::_handleMountRemote(QString key)
{
    const QString argument = argumentOf(key, tray_menu::kMountRemotePrefix);
    if (argument.isEmpty())
        co_return;
    if (argument == kUnmountAll) {
        co_await _unmountSavedMounts();
        co_return;
    }
    if (argument == kNewMount) {
        window::showMainWindow();
        if (ExplorerPanelHandle* panel = main_page::explorerPanelKeys()[0].currentState())
            panel->showMountDialog();
        co_return;
    }
    // Any other argument must be a decimal saved-mount id: "42" looks up mount 42, while "abc" is
    // logged and dropped.
    bool isNumber = false;
    const qint64 id = argument.toLongLong(&isNumber, 10);
    if (!isNumber) {
        dprint::appLogDebug(QStringLiteral("Tray: no saved mount has the id ") + argument);
        co_return;
    }
    try {
        const std::optional<Mount> mount = co_await Mount::getMount(id);
        if (!mount)
            co_return;
        // The action toggles the mount: one already marked mounted is unmounted, any other is
        // mounted.
        if (mount->status.valueOr(QString()) == kMounted) {
            co_await services().unmountRemote(mount->mountPoint.value());
            co_return;
        }
        // self becomes null if the state is destroyed while mountRemote is pending. The folder
        // opens only if the state still exists, the mount succeeded and the selected connection is
        // internal.
        QPointer<_MainPageState> self(this);
        const bool mounted = co_await services().mountRemote(*mount);
        const std::shared_ptr<ConnectionInfo> selected = ConnectionController::instance().selectedConnection();
        if (self && mounted && selected && selected->isInternal)
            _openMountedFolder(mount->mountPoint.value());
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Tray mount action failed: ") + errorText(e));
    }
}

QCoro::Task<bool> _MainPageState::_unmountSavedMounts()
{
    QList<Mount> mounts;
    try {
        mounts = co_await Mount::getAll();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Unmount all: the saved mounts could not be read: ") + errorText(e));
        co_return false;
    }
    // Every mounted entry is tried even after a failure. The result is true only when each unmount
    // reported success and none threw; it is false when the list cannot be read.
    bool all = true;
    for (const Mount& mount : mounts) {
        if (mount.status.valueOr(QString()) != kMounted)
            continue;
        try {
            // all is placed after the call so that && never skips an unmount once an earlier one
            // has failed.
            all = co_await services().unmountRemote(mount.mountPoint.value()) && all;
        } catch (const std::exception& e) {
            dprint::appLogError(QStringLiteral("Unmount failed: ") + errorText(e));
            all = false;
        }
    }
    co_return all;
}

void _MainPageState::_openMountedFolder(const std::optional<QString>& mountPoint)
{
    // An empty mount point does nothing.
    if (!mountPoint)
        return;
    QString path = *mountPoint;
    // A bare drive letter names the drive's current folder, not its root.
    if (path.size() == 2 && path[1] == QLatin1Char(':'))
        path += QLatin1Char('\\');
    const QUrl url = QUrl::fromLocalFile(path);
    // A failed launch is only logged; the caller is not told.
    if (!services().openUrl(url))
        dprint::appLogError(QStringLiteral("Could not launch ") + url.toString());
}

// ---------------------------------------------------------------------------
// Notification taps

QCoro::Task<void> _MainPageState::onNotificationResponse(NotificationResponse response)
{
    // Only the syncDetails action or actions starting with "job/" open details, and only with a
    // non-empty payload, which is read as the job group id string.
    const bool detailsAction = response.actionId == QLatin1String("syncDetails") ||
                               response.actionId.startsWith(QLatin1String("job/"));
    if (response.actionId.isEmpty() || !detailsAction || response.payload.isEmpty())
        co_return;
    QPointer<_MainPageState> self(this);
    std::optional<DbJobGroupInfo> group;
    std::optional<QList<DbTransferredItem>> items;
    try {
        // Items are read only when the group exists. On a read error, the dialog still opens with
        // whatever was read before it.
        group = co_await DbJobGroupInfo::getByJobGroupIdString(response.payload);
        if (group)
            items = co_await group->getTransferredItems();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Job details could not be read: ") + errorText(e));
    }
    // The dialog is skipped if the state was destroyed or disposed during the reads.
    if (!self || _disposed)
        co_return;
    showJobGroupInfoDialog(_page, group, items);
}

// ---------------------------------------------------------------------------
// Keys

bool _MainPageState::onKeyEvent(QKeyEvent* event)
{
    main_page::KeyTargets& targets = main_page::keyTargets();
    // The Ctrl state comes from the registered getter when there is one, otherwise from the shared
    // flag.
    const auto ctrlHeld = [&targets] { return targets.ctrlKeyDown ? targets.ctrlKeyDown() : main_page::isCtrlKeyHeld; };
    // ctrlBefore is sampled before this event updates the flags, so Ctrl's own press does not
    // count. The Cmd getter is asked only when Ctrl reads as not held.
    bool ctrlBefore = ctrlHeld();
    if (!ctrlBefore && targets.cmdKeyDown)
        ctrlBefore = targets.cmdKeyDown();

    // Repeats are dropped before anything else, so holding Ctrl+C fires copy once.
    if (event->isAutoRepeat())
        return false;
    const bool down = event->type() == QEvent::KeyPress;
    if (!down && event->type() != QEvent::KeyRelease)
        return false;
    const int key = event->key();
    if (key == Qt::Key_Control) {
        main_page::isCtrlKeyHeld = down;
        if (targets.setCtrlKeyDown)
            targets.setCtrlKeyDown(down);
    } else if (key == Qt::Key_Shift) {
        main_page::isShiftKeyHeld = down;
        if (targets.setShiftKeyDown)
            targets.setShiftKeyDown(down);
    }
    // A release only updates the modifier flags.
    if (!down)
        return false;

    auto call = [](const std::function<void()>& f) {
        if (f)
            f();
    };
    // Ctrl+C, X or V first resets the clipboard key flags and then sets the matching one; Escape
    // clears the clipboard as well as the flags.
    if ((key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_V) && ctrlBefore) {
        call(targets.resetClipboardKeys);
        call(key == Qt::Key_C ? targets.setCopyPressed
                              : key == Qt::Key_X ? targets.setCutPressed : targets.setPastePressed);
    } else if (key == Qt::Key_Escape) {
        call(targets.clearClipboard);
        call(targets.resetClipboardKeys);
    }
    // Ctrl+W reads the updated Ctrl state. The close runs from a zero-delay timer, so it happens
    // after this handler has returned.
    if (key == Qt::Key_W && ctrlHeld())
        QTimer::singleShot(0, this, &_MainPageState::closeMainWindow);
    // The result is false in every case, so each key event continues to other handlers.
    return false;
}

// ---------------------------------------------------------------------------
// Quit

QString _MainPageState::_prepareDialogContent(bool killRclone) const
{
    const AppLocalizations& l10n = AppLocalizations::of();
    // The warning text depends on whether quitting also stops the running transfers.
    return killRclone ? l10n.confirmQuitAppAndCancelAllActiveTransfers() : l10n.confirmCloseAppWhenJobsRunning();
}

QCoro::Task<bool> _MainPageState::processMainAppQuit()
{
    // A second exit while the first still asks would stack a second dialog.
    if (_quitting)
        co_return false;
    _quitting = true;
    QPointer<_MainPageState> self(this);
    // Usage data is logged and sent before the jobs question, even if the user then cancels.
    UsageDataCollector& usage = UsageDataCollector::instance();
    co_await usage.logEvent(QStringLiteral("on_process_main_app_quit"));
    co_await usage.sendDataOnClose();

    bool result = true;
    try {
        // With no stored preference, quitting kills rclone.
        const bool killRclone = SharedPreferences::instance().getBool(kKillRcloneWithAppKey).value_or(true);
        result = co_await _runQuitSteps(killRclone);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Quit stopped: ") + errorText(e));
        // A quit step that throws still reports true.
        result = true;
    }
    // The flag is cleared and quitFinished emitted only while the state still exists. After a
    // cancel, the result is false and the next exit request asks again.
    if (self) {
        _quitting = false;
        Q_EMIT quitFinished(result);
    }
    co_return result;
}

QCoro::Task<bool> _MainPageState::_anyWindowHasJobsRunning()
{
    CommServer* server = Global::commServer();
    // With no server, no other window can be asked, so the answer is false.
    if (!server)
        co_return false;
    // One question at a time; a window that stays silent answers "unknown"
    // once the server's question time limit is over.
    for (int client : server->getClients()) {
        try {
            const QString answer =
                co_await server->sendMessageAndReceiveResponse(client, QLatin1String(comm_message::kHasJobsRunning));
            // Only the exact answer "yes" counts. Any other answer or an exception moves on to the
            // next client.
            if (answer == QLatin1String("yes"))
                co_return true;
        } catch (const std::exception& e) {
            dprint::appLog(QStringLiteral("error"), errorText(e));
        }
    }
    co_return false;
}

QCoro::Task<bool> _MainPageState::_runQuitSteps(bool killRclone)
{
    // The local job stats are checked first; other windows are asked only when no jobs run here.
    bool jobsRunning = job_stats_by_job_id_provider::coreStatsProvider().hasJobsRunning();
    dprint::appLogDebug(QStringLiteral("jobsRunning = ") + (jobsRunning ? QStringLiteral("true") : QStringLiteral("false")));
    if (!jobsRunning)
        jobsRunning = co_await _anyWindowHasJobsRunning();
    if (jobsRunning) {
        const AppLocalizations& l10n = AppLocalizations::of();
        QList<ButtonAction> buttons;
        buttons.append(ButtonAction{l10n.ok(), {}, true});
        buttons.append(ButtonAction{l10n.cancel(), {}, false});
        const bool confirmed = co_await dlg_util::showChoiceDialog(l10n.appRunningInBackgroundTitle(),
                                                                   _prepareDialogContent(killRclone), buttons);
        // A cancel returns false before any window is told to terminate.
        if (!confirmed)
            co_return false;
    }
    if (CommServer* server = Global::commServer()) {
        // Clients are counted before the broadcast, so the flush delay is waited only when some
        // window could receive the message.
        const bool anyWindow = !server->getClients().isEmpty();
        server->broadcastMessage(QLatin1String(comm_message::kTerminate));
        // The message sits in the sockets' buffers until the event loop
        // turns; the process must not end before it has left.
        if (anyWindow)
            co_await QCoro::sleepFor(_timing.terminateFlushDelay);
    }
    // The app closes only after confirmation or when no jobs are running, with killRclone passed
    // through.
    co_await window::closeAppAndKillRclone(killRclone);
    co_return true;
}
