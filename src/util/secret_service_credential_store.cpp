/*
 * Reads and deletes values kept in the desktop's Secret Service over the session D-Bus, each call
 * sent asynchronously with a 3-second timeout. Both operations first check that the service name
 * is owned, then search items by a fixed application attribute plus the key. read opens a plain
 * session, asks the first item found for its secret, closes the session and decodes the value as
 * UTF-8. remove deletes every item found.
 */
#include "util/secret_service_credential_store.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <QCoro/QCoroDBusPendingCall>

#include "util/dprint.h"

namespace {

constexpr int kCallTimeoutMs = 3000;
const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");

QCoro::Task<QDBusMessage> call(QDBusMessage message)
{
    // A timeout or bus error comes back as an error message, which every caller filters out by
    // checking for ReplyMessage.
    co_return co_await QDBusConnection::sessionBus().asyncCall(message, kCallTimeoutMs);
}

QCoro::Task<bool> serviceRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // NameHasOwner only reports whether the name is owned now; it does not start the service.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("NameHasOwner"));
    ask << kService;
    const QDBusMessage reply = co_await call(ask);
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        reply.arguments().first().toBool();
}

QList<QDBusObjectPath> pathList(const QVariant& value)
{
    QList<QDBusObjectPath> paths;
    // The reply's array may arrive still marshalled as a QDBusArgument or already converted, so
    // both forms are read.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = value.value<QDBusArgument>();
        arg >> paths;
    } else {
        paths = qdbus_cast<QList<QDBusObjectPath>>(value);
    }
    return paths;
}

// The unlocked items holding the key's value.
QCoro::Task<QList<QDBusObjectPath>> findItems(const QString& key)
{
    // The a{ss} type is registered once, on first use, so the attribute map can be sent as a D-Bus
    // dictionary.
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QMap<QString, QString> attributes{{QStringLiteral("application"), QStringLiteral("talvora")},
                                      {QStringLiteral("key"), key}};
    QDBusMessage search =
        QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface, QStringLiteral("SearchItems"));
    search << QVariant::fromValue(attributes);
    // Only the first of SearchItems' two path lists is read.
    const QDBusMessage reply = co_await call(search);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return {};
    co_return pathList(reply.arguments().first());
}

}  // namespace

SecretServiceCredentialStore& SecretServiceCredentialStore::instance()
{
    static SecretServiceCredentialStore store;
    return store;
}

QCoro::Task<std::optional<QString>> SecretServiceCredentialStore::read(const QString& key)
{
    if (!co_await serviceRunning())
        co_return std::nullopt;
    const QList<QDBusObjectPath> items = co_await findItems(key);
    if (items.isEmpty())
        co_return std::nullopt;

    QDBusMessage open =
        QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface, QStringLiteral("OpenSession"));
    // "plain" transfers the secret unencrypted, so the input is an empty variant; the reply's
    // second argument is the session's path.
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage session = co_await call(open);
    if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() < 2) {
        dprint::appLogWarning(QStringLiteral("The desktop's secret storage refused a session"));
        co_return std::nullopt;
    }
    const QDBusObjectPath sessionPath = session.arguments().at(1).value<QDBusObjectPath>();

    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, items.first().path(), kItemInterface, QStringLiteral("GetSecret"));
    get << QVariant::fromValue(sessionPath);
    const QDBusMessage secret = co_await call(get);

    QDBusMessage close = QDBusMessage::createMethodCall(kService, sessionPath.path(),
                                                       QStringLiteral("org.freedesktop.Secret.Session"),
                                                       QStringLiteral("Close"));
    // The close is sent without waiting and before the secret is checked, so the session is closed
    // on success and failure alike.
    QDBusConnection::sessionBus().send(close);

    if (secret.type() != QDBusMessage::ReplyMessage || secret.arguments().isEmpty() ||
        !secret.arguments().first().canConvert<QDBusArgument>())
        co_return std::nullopt;
    // (oayays): session, parameters, value, content type.
    const QDBusArgument arg = secret.arguments().first().value<QDBusArgument>();
    QDBusObjectPath secretSession;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
    arg.beginStructure();
    // The fields are positional, so parameters must be read to reach the value; parameters and
    // content type are not used otherwise.
    arg >> secretSession >> parameters >> value >> contentType;
    arg.endStructure();
    co_return QString::fromUtf8(value);
}

QCoro::Task<bool> SecretServiceCredentialStore::remove(const QString& key)
{
    if (!co_await serviceRunning())
        co_return false;
    const QList<QDBusObjectPath> items = co_await findItems(key);
    // With no matching items the loop never runs and the answer is true; one failed delete makes
    // it false, but the remaining items are still tried.
    bool ok = true;
    for (const QDBusObjectPath& item : items) {
        QDBusMessage del =
            QDBusMessage::createMethodCall(kService, item.path(), kItemInterface, QStringLiteral("Delete"));
        const QDBusMessage reply = co_await call(del);
        // A prompt other than "/" means the service wants the user to
        // confirm, which this never asks for: the item stays.
        ok = ok && reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
             reply.arguments().first().value<QDBusObjectPath>().path() == QLatin1String("/");
    }
    co_return ok;
}
