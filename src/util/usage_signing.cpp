/*
 * Provides the installation id kept in the plain preferences, made once and shared by every window
 * process. Also builds MD5 request signatures over values joined in key order with the configured
 * signing suffix.
 */
#include "util/usage_signing.h"

#include <QCryptographicHash>
#include <QUuid>

#include <stdexcept>

#include "util/shared_preferences.h"
#include "util/usage_data_config.h"

namespace usage_signing {

QString uniqueIdNow()
{
    SharedPreferences& prefs = SharedPreferences::instance();
    const QString stored = prefs.getString(kInstallationIdKey).value_or(QString());
    // A stored id is returned as it is; only a missing or empty one leads to a new id.
    if (!stored.isEmpty())
        return stored;
    // The first 8 characters of a brace-less UUID string are lower-case hexadecimal digits.
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    // Two window processes starting together must agree on one id.
    const std::optional<QString> kept = prefs.setStringIfAbsent(kInstallationIdKey, fresh);
    // The value that ends up stored is what is returned, so a concurrent process's id is used in
    // place of fresh when it got there first.
    if (!kept || kept->isEmpty())
        throw std::runtime_error("Failed to store the installation id");
    return *kept;
}

QCoro::Task<QString> getUniqueId()
{
    co_return uniqueIdNow();
}

QString generateSecurityHashUsingBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString generateSecurityHash(const QMap<QString, QString>& values, const QString& suffix)
{
    // QMap iterates in ascending key order, which is the order the receiver
    // signs in.
    QString text;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Empty values add nothing: values {a:"x", b:"", c:"y"} with suffix "s" hash the text
        // "xys".
        if (!it.value().isEmpty())
            text += it.value();
    }
    text += suffix;
    return generateSecurityHashUsingBytes(text.toUtf8());
}

QString generateSecurityHash(const QMap<QString, QString>& values)
{
    return generateSecurityHash(values, usage_data_config::signingSuffix());
}

}  // namespace usage_signing
