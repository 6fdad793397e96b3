#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"
#include "db/mount.h"
#include "model/connection_info.h"
#include "util/local_notification_stream.h"
#include "util/tray_menu.h"
#include "view/main_page_panel_handle.h"

class AppLogView;
class MainPage;
class MainPageTitleBar;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QTimer;
class QVBoxLayout;
class QWidget;

// The state and the logic of the main page: its layout and rebuilds, the
// start-up connection test and loads, the delayed start-up tasks of the main
// window process, the tray actions, notification taps, keyboard handler and
// the quit flow. Lives exactly as long as its MainPage.
class _MainPageState : public QObject {
    Q_OBJECT
public:
    static inline const QString kPanelCountKey = QStringLiteral("panelCount");
    static inline const QString kLastUpdateCheckKey = QStringLiteral("lastUpdateCheck");
    static inline const QString kKillRcloneWithAppKey = QStringLiteral("qelto.killRcloneWithApp");
    static constexpr double kInitialJobsAreaHeight = 240;

    // The delays of the start-up tasks, measured from the page's first turn of
    // the event loop; tests shorten them.
    struct Timing {
        std::chrono::milliseconds trayDelay{1000};
        std::chrono::milliseconds autoMountDelay{2000};
        std::chrono::milliseconds nasDialogDelay{10000};
        std::chrono::milliseconds updateCheckDelay{300000};
        // Between the starts of two automatic mounts.
        std::chrono::milliseconds autoMountGap{1000};
        std::chrono::milliseconds telemetryInterval{86400000};
        // How often the no-connection view re-reads the application log.
        std::chrono::milliseconds logRefreshInterval{1000};
        // Lets "terminate" leave the sockets before the process ends.
        std::chrono::milliseconds terminateFlushDelay{200};
    };

    // The collaborators of other parts the page calls, each with its real
    // default; tests replace single entries.
    struct Services {
        std::function<void(QObject* context)> setupTray;
        std::function<QCoro::Task<bool>(Mount mount)> mountRemote;
        std::function<QCoro::Task<bool>(std::optional<QString> mountPoint)> unmountRemote;
        std::function<QCoro::Task<void>()> checkForUpdates;
        std::function<QCoro::Task<void>()> sendStartupEvent;
        // Opens a folder in the system's file browser; false when it could not.
        std::function<bool(const QUrl& url)> openUrl;
        std::function<QDateTime()> now;
    };

    // Read when a page is made; reset with the providers.
    static Timing& timing();
    static Services& services();
    static Services defaultServices();

    explicit _MainPageState(MainPage* page);
    ~_MainPageState() override;

    // ----- fields -----
    int panelCount = 1;
    double jobsAreaHeight = kInitialJobsAreaHeight;
    // The selected connection the page last saw: the very object, so that
    // the version check filling in its system does not count as a change.
    std::shared_ptr<ConnectionInfo> currentConnection;
    std::optional<QDateTime> lastUpdateCheck;

    // ----- start-up -----
    void initState();
    void dispose();
    void loadSettings();
    void loadPanelCount();
    void initLocalNotification();
    QCoro::Task<void> initializeControllers();
    QCoro::Task<bool> testSelectedConnection();
    void showNoConnectionDialog();
    void startDelayedTasks();
    void _runTrayTask();
    QCoro::Task<void> _autoMount();
    QCoro::Task<void> _showNasDialog();
    QCoro::Task<void> checkForMonthlyUpdate();

    // ----- building -----
    void build();
    void buildMainView();
    QWidget* buildCommonTitleBar();
    void buildMainViewContent();
    QWidget* buildResizeHandle();
    QWidget* createDivider();
    void buildMainViewNoConnection();
    QWidget* _buildDragToResizeEdge(Qt::Edges edges, QSize size);
    QString showCurrentConnectionInfo() const;

    // ----- operations other parts call -----
    void togglePanelCount();
    void updateExplorerLayout();
    void openSourceAndDestinationRemote(const QString& source, const QString& destination);
    void moveTabBetweenPanels(const MovedTab& tab, int targetPanel, int dropIndex);
    // One movement of a drag on the jobs area's handle (dy > 0: downwards).
    void dragJobsArea(double dy);
    // The jobs area's new height for one movement, none when it is ignored.
    static std::optional<double> nextJobsAreaHeight(double height, double dy, double windowHeight);

    // ----- tray, notifications, keys and quit -----
    QCoro::Task<void> onTrayMenuItemClick(TrayMenuItem item);
    void _handleOpenRemote(const QString& key);
    QCoro::Task<void> _handleMountRemote(QString key);
    void _openMountedFolder(const std::optional<QString>& mountPoint);
    QCoro::Task<void> onNotificationResponse(NotificationResponse response);
    void showJobGroupInfoDialog(QObject* context, const std::optional<DbJobGroupInfo>& group,
                                const std::optional<QList<DbTransferredItem>>& items);
    static QString formatBytes(qint64 bytes);
    // Never consumes the key.
    bool onKeyEvent(QKeyEvent* event);
    QCoro::Task<bool> processMainAppQuit();
    QString _prepareDialogContent(bool killRclone) const;

    MainPage* page() const { return _page; }
    QWidget* mainView() const { return _mainView; }
    QWidget* noConnectionView() const { return _noConnectionView; }
    QWidget* panelWidget(int index) const;
    QWidget* jobsAreaWidget() const { return _jobsArea; }
    QString statusText() const;

Q_SIGNALS:
    void built();
    // The start-up test of the selected connection has finished.
    void connectionTested(bool passed);
    // The loads after a passed test have finished; loaded is false when one failed.
    void controllersInitialized(bool loaded);
    void noConnectionDialogShown();
    // "tray", "autoMount", "nasDialog", "updateCheck" when its delay is over.
    void delayedTaskStarted(const QString& task);
    void delayedTaskFinished(const QString& task);
    void quitFinished(bool result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeMainWindow();
    QCoro::Task<void> _closeWindowFlow();
    void showPendingAlert();
    void checkConnectionChange();
    void updatePanels();
    void updateMainMenu();
    void updateStatusBar();
    void applyJobsAreaHeight();
    QCoro::Task<bool> _unmountSavedMounts();
    QCoro::Task<bool> _anyWindowHasJobsRunning();
    QCoro::Task<bool> _runQuitSteps(bool killRclone);

    MainPage* _page;
    Timing _timing;
    QVBoxLayout* _frameLayout = nullptr;
    QPointer<QWidget> _mainView;
    QPointer<QWidget> _noConnectionView;
    QPointer<AppLogView> _logView;
    QPointer<QWidget> _menuHolder;
    QPointer<QWidget> _menu;
    QPointer<QHBoxLayout> _panelsRow;
    QPointer<QWidget> _panels[2];
    QPointer<QWidget> _divider;
    QPointer<QWidget> _jobsArea;
    QPointer<QLabel> _versionLabel;
    QPointer<QLabel> _connectionLabel;
    QPointer<QLabel> _noConnectionVersionLabel;
    QPointer<QTimer> _telemetryTimer;
    bool _initialized = false;
    bool _disposed = false;
    bool _delayedTasksStarted = false;
    bool _alertScheduled = false;
    bool _closing = false;
    bool _quitting = false;
    bool _keyFilterInstalled = false;
};
