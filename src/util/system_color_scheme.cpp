/*
 * Decides whether the desktop prefers a dark look: the constructor records a palette-based guess,
 * subscribes to the portal's SettingChanged signal and sends one asynchronous Read of the
 * color-scheme key. Both paths go through unwrap() and setPortalValue(), which emits changed()
 * only when the value differs.
 */
#include "util/system_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on the method.
int unwrap(QVariant v)
{
    // Example: a Read reply holding a variant inside a variant is unwrapped twice; anything that
    // is not an integer gives -1.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : -1;
}
}  // namespace

// A window colour with lightness below 128 counts as dark.
SystemColorSchemeNotifier::SystemColorSchemeNotifier()
    // Read before the application's own palette replaces the platform's.
    : _paletteDark(QGuiApplication::palette().color(QPalette::Window).lightness() < 128)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    msg << kNamespace << kKey;
    // The Read waits at most 2000 ms; the watcher is a child of this object and is freed by
    // deleteLater() once answered.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            setPortalValue(unwrap(reply.arguments().constFirst()));
    });
}

// Only 1 and 2 decide; 0, -1 or any other number fall back to the palette guess.
bool SystemColorSchemeNotifier::isDark() const
{
    if (_portalValue == 1)
        return true;
    if (_portalValue == 2)
        return false;
    return _paletteDark;
}

void SystemColorSchemeNotifier::setPortalValue(int value)
{
    if (value == _portalValue)
        return;
    _portalValue = value;
    Q_EMIT changed();
}

void SystemColorSchemeNotifier::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    if (ns == kNamespace && key == kKey)
        setPortalValue(unwrap(value.variant()));
}

namespace system_color_scheme {
SystemColorSchemeNotifier& systemColorSchemeProvider() { return Provider<SystemColorSchemeNotifier>::instance(); }
}  // namespace system_color_scheme
