#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "model/connection_info.h"


class SecureSharedPreferences;
#include "util/provider.h"

// The saved external connections, the internal connection and the one
// selected connection of this window process, persisted in the encrypted
// preference store under "connections", "internalConnection" and
// "selectedConnection". Every rc request goes to the selection.
//
// changed() fires only at the end of a selection, once the remote list of the
// newly selected daemon has loaded.
class ConnectionController : public NotifierBase {
    Q_OBJECT
public:
    static inline const QString kConnectionsKey = QStringLiteral("connections");
    static inline const QString kInternalConnectionKey = QStringLiteral("internalConnection");
    static inline const QString kSelectedConnectionKey = QStringLiteral("selectedConnection");

    // Work that a selection starts on the daemon it selects. Each is started
    // without waiting; unset entries are skipped. The usage event goes to
    // UsageDataCollector unless replaced; the composition root wires the
    // remote list, backend list, mount options and scheduler as they exist.
    // setSelectionServices() replaces the entries it is given and keeps the
    // others, so each service can be wired where it is built.
    struct SelectionServices {
        std::function<QCoro::Task<bool>()> fetchAllRemoteDetails;
        std::function<void()> initProviders;
        std::function<void()> initMountController;
        std::function<void()> rescheduleTasks;
        std::function<void(const QString& event, bool isInternal)> logSelectionEvent;
    };

    // Tests a connection's daemon (core/version) and fills its os and
    // rcloneVersion; true when it answered 200. API::getVersion by default.
    using VersionCheck = std::function<QCoro::Task<bool>(std::shared_ptr<ConnectionInfo>)>;

    // The saved jobs of a connection, by display name (Job's operations by
    // default).
    struct JobStore {
        std::function<QCoro::Task<void>(const QString& oldName, const QString& newName)>
            updateConnectionName;
        std::function<QCoro::Task<void>(const QString& name)> deleteJobByConnectionName;
    };

    ConnectionController();
    ~ConnectionController() override;

    static ConnectionController& instance();

    void setSelectionServices(SelectionServices services);
    void setJobStore(JobStore store);
    void setVersionCheck(VersionCheck check);

    // Reloads all three values from the stores and selects the stored
    // selection again with every effect of a selection. Stored values that
    // do not read are logged and skipped.
    QCoro::Task<void> init();

    const QList<std::shared_ptr<ConnectionInfo>>& connections() const { return _connections; }
    std::shared_ptr<ConnectionInfo> selectedConnection() const { return _selectedConnection; }
    std::shared_ptr<ConnectionInfo> internalConnection() const { return _internalConnection; }

    // Selecting makes an object of its own (equal to the given one by value).
    // Returns once the version check, the store write and the reloads are
    // started. std::nullopt clears the selection.
    void setSelectedConnection(std::optional<ConnectionInfo> connection);

    QCoro::Task<void> setInternalConnection(ConnectionInfo connection);
    QCoro::Task<void> updateInternalConnectionInfo();

    QCoro::Task<void> addConnection(ConnectionInfo connection);
    QCoro::Task<void> editConnection(ConnectionInfo old, ConnectionInfo updated);
    QCoro::Task<void> removeConnection(ConnectionInfo connection);
    QCoro::Task<void> saveConnections();

    // "N/A" without a selection, else "<address>_(<os>)".
    QString selectedConnectionInfo() const;
    bool isWindows() const { return selectedOsIs(QStringLiteral("windows")); }
    bool isLinux() const { return selectedOsIs(QStringLiteral("linux")); }
    bool isMacOS() const { return selectedOsIs(QStringLiteral("macos")); }
    bool isIOS() const { return selectedOsIs(QStringLiteral("ios")); }
    bool isAndroid() const { return selectedOsIs(QStringLiteral("android")); }

Q_SIGNALS:
    // The version check started by a selection has finished (tests and the
    // connection manager wait on it).
    void selectionChecked(bool connected);

private:
    bool selectedOsIs(const QString& os) const;
    SecureSharedPreferences& prefs();
    void migratePlainValue(const QString& key);
    std::optional<QJsonValue> readStored(const QString& key);
    bool writeStored(const QString& key, const QString& text);
    void loadExternalConnections();
    QCoro::Task<void> loadInternalConnection();
    void loadSelectedConnection();
    QCoro::Task<void> saveInternalConnection(std::shared_ptr<ConnectionInfo> connection);
    bool shouldUpdateSelectedConnection() const;
    QCoro::Task<bool> checkVersion(std::shared_ptr<ConnectionInfo> connection);
    QCoro::Task<void> runSelectionCheck(std::shared_ptr<ConnectionInfo> connection);
    QCoro::Task<void> runRemoteReload();

    struct Private;
    std::unique_ptr<Private> d;
    QList<std::shared_ptr<ConnectionInfo>> _connections;
    std::shared_ptr<ConnectionInfo> _selectedConnection;
    std::shared_ptr<ConnectionInfo> _internalConnection;
};
