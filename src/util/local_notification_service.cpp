/*
 * Talks to the freedesktop notification service over a private session-bus connection. initialize
 * opens it and subscribes to the ActionInvoked and NotificationClosed signals. show sends Notify
 * and remembers each accepted notification under the server's id, and the two slots turn clicks
 * into responded signals carrying this process's id and payload. The capability list is fetched
 * once and decides whether the body is escaped and whether the button is sent. When the bus is
 * missing or Notify fails, the registered fallback shows the text, and only its newest
 * notification can be answered through reportFallbackClick.
 */
#include "util/local_notification_service.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroDBusPendingReply>

#include <stdexcept>

#include "model/global.h"
#include "util/dprint.h"

namespace {

// Numbers the connection names, so a second service object in the process gets a name of its own
// rather than the first one's connection.
int connectionCounter = 0;

}  // namespace

LocalNotificationService::LocalNotificationService() = default;

LocalNotificationService::~LocalNotificationService()
{
    if (_bus)
        QDBusConnection::disconnectFromBus(_connectionName);
}

bool LocalNotificationService::initialize(const NotificationSettings& settings)
{
    // Only the first call takes effect; later calls report whether that first connection
    // succeeded, whatever settings they pass.
    if (_initialized)
        return _bus.has_value();
    _initialized = true;
    _settings = settings;
    // A connection of our own: it follows DBUS_SESSION_BUS_ADDRESS as it is
    // now, and closing it cannot disturb other users of the session bus.
    _connectionName = QStringLiteral("talvora-notifications-%1").arg(++connectionCounter);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, _connectionName);
    if (!bus.isConnected()) {
        dprint::appLogWarning(QStringLiteral("Desktop notifications unavailable: ") + bus.lastError().message());
        // Drops the failed connection under this name. _bus stays empty, so show goes straight to
        // the fallback.
        QDBusConnection::disconnectFromBus(_connectionName);
        return false;
    }
    _bus = bus;
    _bus->connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    _bus->connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    return true;
}

QCoro::Task<QStringList> LocalNotificationService::capabilities()
{
    // Cached only after a successful reply. The empty list from a missing bus or an error is not
    // cached, so a later call asks again.
    if (_capabilities)
        co_return *_capabilities;
    if (!_bus)
        co_return QStringList();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> reply = co_await _bus->asyncCall(call);
    if (reply.isError())
        co_return QStringList();
    _capabilities = reply.value();
    co_return *_capabilities;
}

QString LocalNotificationService::iconPath()
{
    // The PNG is rendered once and reused while the file exists, and rendered again if the file
    // was deleted. An empty result means no image hint is sent.
    if (!_iconPath.isEmpty() && QFile::exists(_iconPath))
        return _iconPath;
    const QString path = QDir(Global::tempFolder()).filePath(QStringLiteral("notification_icon.png"));
    QSvgRenderer renderer(QStringLiteral(":/images/app_icon.svg"));
    if (!renderer.isValid())
        return {};
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    if (!image.save(path, "PNG"))
        return {};
    _iconPath = path;
    return _iconPath;
}

QCoro::Task<int> LocalNotificationService::show(NotificationRequest request)
{
    // The id is taken before any await, so it stays unique when notifications are shown
    // concurrently; it is used up even when show throws.
    const int id = _nextId++;
    QString failure = QStringLiteral("no desktop notification service");
    if (_bus) {
        const QStringList caps = co_await capabilities();
        // File and remote names reach the body; a desktop that renders
        // markup must see them as text.
        const QString body = caps.contains(QStringLiteral("body-markup")) ? request.body.toHtmlEscaped()
                                                                          : request.body;
        QStringList actions;
        // The action list pairs key and label: ["syncDetails", "See details"] gives one button
        // whose key comes back in ActionInvoked.
        if (!request.actionId.isEmpty() && caps.contains(QStringLiteral("actions")))
            actions << request.actionId << request.actionLabel;
        QVariantMap hints;
        if (!_settings.desktopEntry.isEmpty())
            hints.insert(QStringLiteral("desktop-entry"), _settings.desktopEntry);
        const QString icon = iconPath();
        if (!icon.isEmpty())
            hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(icon).toString());

        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // Notify's arguments in order: app name, replaces-id 0 for a new notification, empty icon
        // name, summary, body, actions, hints, and timeout -1 for the server's default.
        call << _settings.appName << uint(0) << QString() << request.title << body << actions << hints
             << int(-1);
        QDBusPendingReply<uint> reply = co_await _bus->asyncCall(call);
        if (!reply.isError()) {
            _shown.insert(reply.value(), Shown{id, request.payload, request.actionId});
            co_return id;
        }
        failure = reply.error().message();
    }
    // The fallback gets the unescaped body. Its entry replaces any earlier one in _lastFallback,
    // so only the newest fallback notification can be clicked.
    if (_fallback && _fallback(request.title, request.body)) {
        _lastFallback = Shown{id, request.payload, request.actionId};
        co_return id;
    }
    throw std::runtime_error(("Failed to show notification: " + failure).toStdString());
}

void LocalNotificationService::reportFallbackClick()
{
    if (!_lastFallback)
        return;
    const Shown shown = *_lastFallback;
    // Reset before emitting, so a second click, or a listener that calls back in, answers nothing.
    _lastFallback.reset();
    Q_EMIT responded(NotificationResponse{shown.id, shown.actionId, shown.payload, {}});
}

void LocalNotificationService::onActionInvoked(uint serverId, const QString& actionKey)
{
    const auto it = _shown.constFind(serverId);
    if (it == _shown.cend())
        return;  // another program's notification
    // The entry stays in _shown after a click, so another click on the same notification answers
    // again until NotificationClosed removes it.
    const Shown shown = *it;
    // A click on the notification itself arrives as the "default" action.
    const QString actionId = actionKey == QLatin1String("default") ? QString() : actionKey;
    Q_EMIT responded(NotificationResponse{shown.id, actionId, shown.payload, {}});
}

void LocalNotificationService::onNotificationClosed(uint serverId, uint)
{
    // Removing on close keeps _shown from growing, and later signals for that server id are
    // ignored.
    _shown.remove(serverId);
}
