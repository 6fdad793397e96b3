#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

// The installation id that usage data carries, and the request signatures.
namespace usage_signing {

inline const QString kInstallationIdKey = QStringLiteral("installation_id");

// The preference "installation_id": 8 lower-case hexadecimal digits, made
// on first need and kept for good. Throws std::runtime_error when a new id
// cannot be stored.
QCoro::Task<QString> getUniqueId();
// The same without suspending (the store is in memory).
QString uniqueIdNow();

// MD5 of the bytes, 32 lower-case hexadecimal characters.
QString generateSecurityHashUsingBytes(const QByteArray& bytes);

// MD5 over the non-empty values in ascending key order followed by the
// signing suffix (the setting usage_data_config::signingSuffix()).
QString generateSecurityHash(const QMap<QString, QString>& values);
QString generateSecurityHash(const QMap<QString, QString>& values, const QString& suffix);

}  // namespace usage_signing
