#include "controller/connection_controller.h"

struct ConnectionController::Private {
    SelectionServices services;
    JobStore jobStore;
};

ConnectionController::ConnectionController() : d(std::make_unique<Private>()) {}

ConnectionController::~ConnectionController() = default;

ConnectionController& ConnectionController::instance()
{
    return Provider<ConnectionController>::instance();
}

void ConnectionController::setSelectionServices(SelectionServices services)
{
    d->services = std::move(services);
}

void ConnectionController::setJobStore(JobStore store)
{
    d->jobStore = std::move(store);
}

QCoro::Task<void> ConnectionController::init()
{
    co_return;
}

void ConnectionController::setSelectedConnection(std::optional<ConnectionInfo> connection)
{
    _selectedConnection =
        connection ? std::make_shared<ConnectionInfo>(std::move(*connection)) : nullptr;
}

QCoro::Task<void> ConnectionController::setInternalConnection(ConnectionInfo connection)
{
    _internalConnection = std::make_shared<ConnectionInfo>(std::move(connection));
    co_return;
}

QCoro::Task<void> ConnectionController::updateInternalConnectionInfo()
{
    co_return;
}

QCoro::Task<void> ConnectionController::addConnection(ConnectionInfo connection)
{
    _connections.append(std::make_shared<ConnectionInfo>(std::move(connection)));
    co_return;
}

QCoro::Task<void> ConnectionController::editConnection(ConnectionInfo, ConnectionInfo)
{
    co_return;
}

QCoro::Task<void> ConnectionController::removeConnection(ConnectionInfo)
{
    co_return;
}

QCoro::Task<void> ConnectionController::saveConnections()
{
    co_return;
}

QString ConnectionController::selectedConnectionInfo() const
{
    if (!_selectedConnection)
        return QStringLiteral("N/A");
    return _selectedConnection->remoteAddress + QStringLiteral("_(") + _selectedConnection->os()
           + QLatin1Char(')');
}

bool ConnectionController::selectedOsIs(const QString& os) const
{
    return _selectedConnection && _selectedConnection->os() == os;
}
