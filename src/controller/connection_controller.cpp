/*
 * Keeps the saved external connections, one internal connection and the selected connection, and
 * stores each of them as JSON text in the secure preference store. init first moves older values
 * out of the plain store, then loads the external list, loads the internal connection and awaits
 * its version check, and only then restores the selection. Selecting a connection clears
 * isConnected on the others, starts a version check and a remote reload without awaiting them,
 * stores the selection and calls the injected setup hooks. The version check, the job store calls
 * and the selection hooks are function objects in Private that callers can replace. Every
 * coroutine that suspends and then touches the controller again holds a QPointer and stops if the
 * controller has gone.
 */
#include "controller/connection_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QStringList>

#include <exception>

#include "controller/api.h"
#include "db/job.h"
#include "util/dprint.h"
#include "util/secure_shared_preferences.h"
#include "util/shared_preferences.h"
#include "util/usage_data_collector.h"

struct ConnectionController::Private {
    SelectionServices services;
    JobStore jobStore;
    VersionCheck versionCheck;
    // Set on the first call to prefs(); it points at the store's singleton instance and is not
    // owned here.
    SecureSharedPreferences* prefs = nullptr;
};

namespace {

// Any value that is not an array is written through toObject, so a value that is neither an array
// nor an object gives "{}".
QString jsonText(const QJsonValue& value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// "[{...}, {...}]" of the connections' log forms: never a password.
QString logList(const QList<std::shared_ptr<ConnectionInfo>>& connections)
{
    QStringList forms;
    for (const auto& connection : connections)
        forms << jsonText(connection->logJson());
    return QLatin1Char('[') + forms.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Returns nullopt only on a parse error; a parsed document that is not an array is returned as its
// object.
std::optional<QJsonValue> parseJson(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (doc.isArray())
        return QJsonValue(doc.array());
    return QJsonValue(doc.object());
}

// Returns null for a value that is not an object or that ConnectionInfo::fromJson rejects by
// throwing. key appears only in the log line, and callers skip the entry.
std::shared_ptr<ConnectionInfo> readConnection(const QJsonValue& value, const QString& key)
{
    if (!value.isObject()) {
        dprint::appLogError(QStringLiteral("Skipped a stored connection under \"") + key
                            + QStringLiteral("\": not a JSON object"));
        return nullptr;
    }
    try {
        return std::make_shared<ConnectionInfo>(ConnectionInfo::fromJson(value.toObject()));
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Skipped a stored connection under \"") + key
                            + QStringLiteral("\": ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

}  // namespace

// Installs the default version check, both job store calls and the selection event logger; the
// remote reload, provider, mount and reschedule hooks stay empty until setSelectionServices fills
// them.
ConnectionController::ConnectionController() : d(std::make_unique<Private>())
{
    d->versionCheck = [](std::shared_ptr<ConnectionInfo> connection) -> QCoro::Task<bool> {
        const GetVersionResult result = co_await API::getVersion(std::move(connection));
        co_return result.isWorking();
    };
    d->jobStore.updateConnectionName = [](const QString& oldName, const QString& newName) {
        return Job::updateConnectionName(oldName, newName);
    };
    d->jobStore.deleteJobByConnectionName = [](const QString& name) {
        return Job::deleteJobByConnectionName(name);
    };
    d->services.logSelectionEvent = [](const QString& event, bool isInternal) {
        // Queued before its first suspension; nothing to wait for.
        UsageDataCollector::instance().logEvent(event,
                                                QVariantMap{{QStringLiteral("is_internal"), isInternal}});
    };
}

ConnectionController::~ConnectionController() = default;

ConnectionController& ConnectionController::instance()
{
    return Provider<ConnectionController>::instance();
}

// Merges rather than replaces: only non-empty hooks overwrite the current ones, so passing an
// empty hook leaves the old one in place and a hook can never be cleared this way.
void ConnectionController::setSelectionServices(SelectionServices services)
{
    auto& current = d->services;
    if (services.fetchAllRemoteDetails)
        current.fetchAllRemoteDetails = std::move(services.fetchAllRemoteDetails);
    if (services.initProviders)
        current.initProviders = std::move(services.initProviders);
    if (services.initMountController)
        current.initMountController = std::move(services.initMountController);
    if (services.rescheduleTasks)
        current.rescheduleTasks = std::move(services.rescheduleTasks);
    if (services.logSelectionEvent)
        current.logSelectionEvent = std::move(services.logSelectionEvent);
}

// Replaces both calls at once. An empty call makes editConnection skip the job rename or
// removeConnection skip the job deletion.
void ConnectionController::setJobStore(JobStore store)
{
    d->jobStore = std::move(store);
}

void ConnectionController::setVersionCheck(VersionCheck check)
{
    // An empty check makes checkVersion answer false without any request.
    d->versionCheck = std::move(check);
}

SecureSharedPreferences& ConnectionController::prefs()
{
    if (!d->prefs)
        d->prefs = &SecureSharedPreferences::instance();
    return *d->prefs;
}

// ----- stored values -----

// Earlier versions kept these values in the plain store ("connections" as a
// list of JSON texts). Move them once; a value that does not read stays
// where it is, so nothing is lost.
void ConnectionController::migratePlainValue(const QString& key)
{
    SharedPreferences& plain = prefs().prefs();
    if (!plain.containsKey(key) || prefs().containsKey(key))
        return;
    QString text;
    // Example: the plain list ["{"a":1}", "{"b":2}"] becomes the single text [{"a":1},{"b":2}]. A
    // single item that is not a JSON object leaves the whole list where it is.
    if (key == kConnectionsKey) {
        const auto list = plain.getStringList(key);
        if (!list) {
            dprint::appLogError(QStringLiteral("Left the plain value \"") + key
                                + QStringLiteral("\" in place: not a list of texts"));
            return;
        }
        QJsonArray array;
        for (const QString& item : *list) {
            const auto value = parseJson(item);
            if (!value || !value->isObject()) {
                dprint::appLogError(QStringLiteral("Left the plain value \"") + key
                                    + QStringLiteral("\" in place: not valid JSON"));
                return;
            }
            array.append(*value);
        }
        text = jsonText(array);
    } else {
        const auto stored = plain.getString(key);
        if (!stored || !parseJson(*stored)) {
            dprint::appLogError(QStringLiteral("Left the plain value \"") + key
                                + QStringLiteral("\" in place: not valid JSON"));
            return;
        }
        text = *stored;
    }
    // The plain copy is removed only after the secure write succeeds.
    if (writeStored(key, text))
        plain.remove(key);
}

// Both an absent key and a text that is not JSON give nullopt, but only the bad text is logged.
std::optional<QJsonValue> ConnectionController::readStored(const QString& key)
{
    const auto text = prefs().getString(key);
    if (!text)
        return std::nullopt;
    const auto value = parseJson(*text);
    if (!value) {
        dprint::appLogError(QStringLiteral("Ignored the stored value \"") + key
                            + QStringLiteral("\": not valid JSON"));
        return std::nullopt;
    }
    return value;
}

// Only migratePlainValue acts on the result; the other callers here go on after a failed write.
bool ConnectionController::writeStored(const QString& key, const QString& text)
{
    if (prefs().setString(key, text))
        return true;
    dprint::appLogError(QStringLiteral("Could not store \"") + key + QLatin1Char('"'));
    return false;
}

// ----- loading -----

QCoro::Task<void> ConnectionController::init()
{
    QPointer<ConnectionController> self(this);
    // Binds the secure store before the migration reads through it.
    prefs();
    for (const QString& key : {kConnectionsKey, kInternalConnectionKey, kSelectedConnectionKey})
        migratePlainValue(key);
    loadExternalConnections();
    co_await loadInternalConnection();
    if (!self)
        co_return;
    loadSelectedConnection();
}

// Entries that do not read are skipped one by one. A stored value that is not an array leaves
// _connections as it was, while a readable array replaces it completely.
void ConnectionController::loadExternalConnections()
{
    const auto stored = readStored(kConnectionsKey);
    if (!stored)
        return;
    if (!stored->isArray()) {
        dprint::appLogError(QStringLiteral("Ignored the stored connections: not a JSON array"));
        return;
    }
    QList<std::shared_ptr<ConnectionInfo>> connections;
    for (const QJsonValue& value : stored->toArray()) {
        if (auto connection = readConnection(value, kConnectionsKey))
            connections.append(std::move(connection));
    }
    dprint::appLogDebug(QStringLiteral("connectionsStrList = ") + logList(connections));
    _connections = std::move(connections);
}

// The result of the version check is not kept here; isConnected is set only by runSelectionCheck.
QCoro::Task<void> ConnectionController::loadInternalConnection()
{
    const auto stored = readStored(kInternalConnectionKey);
    if (!stored)
        co_return;
    auto connection = readConnection(*stored, kInternalConnectionKey);
    if (!connection)
        co_return;
    dprint::appLogDebug(QStringLiteral("internalConnectionStr = ")
                        + jsonText(connection->logJson()));
    _internalConnection = connection;
    co_await checkVersion(connection);
}

// The stored selection is a value copy, so after selection it is a new object, never one of the
// _connections pointers, even when it equals one of them.
void ConnectionController::loadSelectedConnection()
{
    const auto stored = readStored(kSelectedConnectionKey);
    if (!stored)
        return;
    if (auto connection = readConnection(*stored, kSelectedConnectionKey))
        setSelectedConnection(*connection);
}

// ----- selection -----

void ConnectionController::setSelectedConnection(std::optional<ConnectionInfo> connection)
{
    // Always a new shared object, which is why the saved connections are compared by value below.
    _selectedConnection =
        connection ? std::make_shared<ConnectionInfo>(std::move(*connection)) : nullptr;
    // Each saved connection that differs from the selection is marked disconnected; an equal one
    // keeps its flag. The internal connection is always cleared.
    for (const auto& saved : _connections) {
        if (!_selectedConnection || *saved != *_selectedConnection)
            saved->isConnected = false;
    }
    if (_internalConnection)
        _internalConnection->isConnected = false;
    if (!_selectedConnection)
        return;

    const auto selected = _selectedConnection;
    if (d->services.logSelectionEvent)
        d->services.logSelectionEvent(QStringLiteral("connection_selected"), selected->isInternal);
    // Neither the check nor the reload is awaited; their results arrive through selectionChecked
    // and changed.
    runSelectionCheck(selected);
    writeStored(kSelectedConnectionKey, jsonText(selected->toJson()));
    runRemoteReload();
    if (d->services.initProviders)
        d->services.initProviders();
    if (d->services.initMountController)
        d->services.initMountController();
}

QCoro::Task<bool> ConnectionController::checkVersion(std::shared_ptr<ConnectionInfo> connection)
{
    if (!d->versionCheck)
        co_return false;
    // Copies the check before awaiting, so a setVersionCheck call during the wait does not destroy
    // the function that is still running.
    const VersionCheck check = d->versionCheck;
    co_return co_await check(std::move(connection));
}

QCoro::Task<void> ConnectionController::runSelectionCheck(std::shared_ptr<ConnectionInfo> connection)
{
    QPointer<ConnectionController> self(this);
    const bool connected = co_await checkVersion(connection);
    if (!self)
        co_return;
    // Selections overlap; an answer about a connection that is no longer
    // selected must not mark the current one.
    if (_selectedConnection == connection)
        connection->isConnected = connected;
    // Emitted even when the connection is no longer selected.
    Q_EMIT selectionChecked(connected);
}

// Does nothing without a fetch hook. Tasks are rescheduled and changed is emitted only when the
// fetch reports success and the controller still exists.
QCoro::Task<void> ConnectionController::runRemoteReload()
{
    if (!d->services.fetchAllRemoteDetails)
        co_return;
    QPointer<ConnectionController> self(this);
    const auto fetch = d->services.fetchAllRemoteDetails;
    const bool loaded = co_await fetch();
    if (!self || !loaded)
        co_return;
    if (d->services.rescheduleTasks)
        d->services.rescheduleTasks();
    Q_EMIT changed();
}

// ----- the internal connection -----

bool ConnectionController::shouldUpdateSelectedConnection() const
{
    if (!_selectedConnection || _selectedConnection->displayName.isEmpty())
        return true;
    return _selectedConnection->isInternal;
}

QCoro::Task<void> ConnectionController::saveInternalConnection(
    std::shared_ptr<ConnectionInfo> connection)
{
    // Replaces the internal connection and stores it without any version check.
    _internalConnection = connection;
    writeStored(kInternalConnectionKey, jsonText(connection->toJson()));
    co_return;
}

QCoro::Task<void> ConnectionController::setInternalConnection(ConnectionInfo connection)
{
    auto internal = std::make_shared<ConnectionInfo>(std::move(connection));
    co_await saveInternalConnection(internal);
    if (shouldUpdateSelectedConnection())
        setSelectedConnection(*internal);
}

// Checks a copy of the internal connection, so the check runs on a new object. Whether the
// internal connection was selected is decided by value before the wait, and only then is the copy
// stored and selected again.
QCoro::Task<void> ConnectionController::updateInternalConnectionInfo()
{
    if (!_internalConnection)
        co_return;
    QPointer<ConnectionController> self(this);
    auto refreshed = std::make_shared<ConnectionInfo>(ConnectionInfo::copy(*_internalConnection));
    const bool wasSelected = _selectedConnection && *_selectedConnection == *_internalConnection;
    co_await checkVersion(refreshed);
    if (!self)
        co_return;
    co_await saveInternalConnection(refreshed);
    if (wasSelected)
        setSelectedConnection(*refreshed);
}

// ----- saved external connections -----

QCoro::Task<void> ConnectionController::addConnection(ConnectionInfo connection)
{
    // Duplicates are not checked. The new connection is selected only when nothing is selected
    // yet.
    auto added = std::make_shared<ConnectionInfo>(std::move(connection));
    _connections.append(added);
    co_await saveConnections();
    if (!_selectedConnection)
        setSelectedConnection(*added);
}

QCoro::Task<void> ConnectionController::editConnection(ConnectionInfo old, ConnectionInfo updated)
{
    QPointer<ConnectionController> self(this);
    // Matches by value and acts on the first match; an unknown connection changes nothing, not
    // even the jobs.
    const auto found = std::find_if(_connections.begin(), _connections.end(),
                                    [&old](const auto& saved) { return *saved == old; });
    if (found == _connections.end())
        co_return;
    // The jobs follow the name before the list says so: a reader that sees
    // the new name finds its jobs.
    if (d->jobStore.updateConnectionName) {
        const auto rename = d->jobStore.updateConnectionName;
        co_await rename(old.displayName, updated.displayName);
        if (!self)
            co_return;
    }
    // Searched again because the list may change while the rename is awaited; if the old entry is
    // gone, the replacement is appended.
    const auto slot = std::find_if(_connections.begin(), _connections.end(),
                                   [&old](const auto& saved) { return *saved == old; });
    auto replacement = std::make_shared<ConnectionInfo>(std::move(updated));
    if (slot != _connections.end())
        *slot = replacement;
    else
        _connections.append(replacement);
    co_await saveConnections();
    // The selection is matched by the old display name, not by value.
    if (_selectedConnection && _selectedConnection->displayName == old.displayName)
        setSelectedConnection(*replacement);
}

QCoro::Task<void> ConnectionController::removeConnection(ConnectionInfo connection)
{
    QPointer<ConnectionController> self(this);
    const auto found = std::find_if(_connections.begin(), _connections.end(),
                                    [&connection](const auto& saved) { return *saved == connection; });
    // Deleting the jobs of a name that is not removed would take them from a
    // connection that stays.
    if (found == _connections.end())
        co_return;
    // Erased before the jobs are deleted, so a list saved during the wait no longer holds it.
    _connections.erase(found);
    if (d->jobStore.deleteJobByConnectionName) {
        const auto deleteJobs = d->jobStore.deleteJobByConnectionName;
        co_await deleteJobs(connection.displayName);
        if (!self)
            co_return;
    }
    co_await saveConnections();
    if (_selectedConnection && _selectedConnection->displayName == connection.displayName) {
        // setSelectedConnection returns early for nullopt without writing, so the stored selection
        // must be removed here.
        setSelectedConnection(std::nullopt);
        prefs().remove(kSelectedConnectionKey);
    }
}

QCoro::Task<void> ConnectionController::saveConnections()
{
    dprint::appLogDebug(QStringLiteral("saveConnections : connectionsStrList = ")
                        + logList(_connections));
    // The stored array holds each connection's full toJson form, while the debug line above uses
    // the log forms.
    QJsonArray array;
    for (const auto& connection : _connections)
        array.append(connection->toJson());
    writeStored(kConnectionsKey, jsonText(array));
    co_return;
}

// ----- reading the selection -----

QString ConnectionController::selectedConnectionInfo() const
{
    // Otherwise the result is the remote address, "_(", the OS text and ")", for example
    // "host_(os)".
    if (!_selectedConnection)
        return QStringLiteral("N/A");
    return _selectedConnection->remoteAddress + QStringLiteral("_(") + _selectedConnection->os()
           + QLatin1Char(')');
}

bool ConnectionController::selectedOsIs(const QString& os) const
{
    // False when nothing is selected.
    return _selectedConnection && _selectedConnection->os() == os;
}
