/*
 * Reads and writes a connection's stored fields as JSON, copies it, and compares and hashes it on
 * those fields. fromJson reads each member through a type check that throws on a wrong type and
 * falls back to a default when the member is absent or null. toJson first pulls the dialog's
 * edited texts into the fields, while fieldsJson, logJson, toString and the hash only read them.
 * isConnected and the four text holders take part in none of the JSON, equality or hashing.
 */
#include "model/connection_info.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <stdexcept>

namespace {

// Maps absent and null alike to Undefined so callers take their fallback; a present value of
// another type, such as a number where text is expected, throws instead of being coerced.
QJsonValue member(const QJsonObject& json, const QString& key, QJsonValue::Type type)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return QJsonValue(QJsonValue::Undefined);
    if (value.type() != type)
        throw std::invalid_argument(
            QStringLiteral("Connection member \"%1\" has the wrong type").arg(key).toStdString());
    return value;
}

bool readBool(const QJsonObject& json, const QString& key, bool fallback)
{
    const QJsonValue value = member(json, key, QJsonValue::Bool);
    return value.isUndefined() ? fallback : value.toBool();
}

QString readString(const QJsonObject& json, const QString& key, const QString& fallback = {})
{
    const QJsonValue value = member(json, key, QJsonValue::String);
    return value.isUndefined() ? fallback : value.toString();
}

}  // namespace

// The holders are initialised from fields that were already moved in, which works only because
// they are declared after those fields; reordering the declarations would break that. isConnected
// stays false here.
ConnectionInfo::ConnectionInfo(Fields fields)
    : isInternal(fields.isInternal),
      disableSSLVerification(fields.disableSSLVerification),
      displayName(std::move(fields.displayName)),
      remoteAddress(std::move(fields.remoteAddress)),
      userName(std::move(fields.userName)),
      password(std::move(fields.password)),
      useAccount(fields.useAccount),
      rcloneVersion(std::move(fields.rcloneVersion)),
      displayNameController(displayName),
      remoteAddressController(remoteAddress),
      userNameController(userName),
      passwordController(password),
      _os(std::move(fields.os))
{
}

ConnectionInfo ConnectionInfo::fromJson(const QJsonObject& json)
{
    Fields fields;
    // Read once up front because it both becomes the name and decides isInternal.
    const QString displayName = readString(json, QStringLiteral("displayName"));
    // The embedded daemon's entry is internal whatever it says.
    fields.isInternal = readBool(json, QStringLiteral("isInternal"), false)
                        || displayName == kEmbeddedDisplayName;
    fields.disableSSLVerification = readBool(json, QStringLiteral("disableSSLVerification"), false);
    fields.displayName = displayName;
    // An absent or null address becomes the local default address, not an empty string.
    fields.remoteAddress =
        readString(json, QStringLiteral("remoteAddress"), kDefaultRemoteAddress);
    fields.userName = readString(json, QStringLiteral("userName"));
    fields.password = readString(json, QStringLiteral("password"));
    // useAccount defaults to true when missing, unlike the other two flags.
    fields.useAccount = readBool(json, QStringLiteral("useAccount"), true);
    fields.os = readString(json, QStringLiteral("os"));
    fields.rcloneVersion = readString(json, QStringLiteral("rcloneVersion"));
    return ConnectionInfo(std::move(fields));
}

// Mutates the object: afterwards the fields equal the holders, so equality and hashing see the
// edited values too.
QJsonObject ConnectionInfo::toJson()
{
    displayName = displayNameController;
    remoteAddress = remoteAddressController;
    userName = userNameController;
    password = passwordController;
    return fieldsJson();
}

QJsonObject ConnectionInfo::fieldsJson() const
{
    return QJsonObject{
        {QStringLiteral("isInternal"), isInternal},
        {QStringLiteral("disableSSLVerification"), disableSSLVerification},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("remoteAddress"), remoteAddress},
        {QStringLiteral("userName"), userName},
        {QStringLiteral("password"), password},
        {QStringLiteral("useAccount"), useAccount},
        {QStringLiteral("os"), _os},
        {QStringLiteral("rcloneVersion"), rcloneVersion},
    };
}

QJsonObject ConnectionInfo::logJson() const
{
    QJsonObject json = fieldsJson();
    // Built from fieldsJson and then stripped, so any field added there reaches the log unless it
    // is also removed here.
    json.remove(QStringLiteral("password"));
    return json;
}

// Going through Fields leaves isConnected false and rebuilds the holders from the stored fields,
// dropping any unsaved edits in other's holders.
ConnectionInfo ConnectionInfo::copy(const ConnectionInfo& other)
{
    return ConnectionInfo(Fields{
        .isInternal = other.isInternal,
        .disableSSLVerification = other.disableSSLVerification,
        .displayName = other.displayName,
        .remoteAddress = other.remoteAddress,
        .userName = other.userName,
        .password = other.password,
        .useAccount = other.useAccount,
        .os = other._os,
        .rcloneVersion = other.rcloneVersion,
    });
}

void ConnectionInfo::setOs(const QString& os)
{
    // Only the exact lowercase "darwin" is mapped; any other text, empty included, is stored
    // unchanged.
    _os = os == QLatin1String("darwin") ? QStringLiteral("macos") : os;
}

bool ConnectionInfo::operator==(const ConnectionInfo& other) const
{
    // Two connections that differ only in isConnected or in unsaved holder edits compare equal.
    return isInternal == other.isInternal
           && disableSSLVerification == other.disableSSLVerification
           && displayName == other.displayName && remoteAddress == other.remoteAddress
           && userName == other.userName && password == other.password
           && useAccount == other.useAccount && _os == other._os
           && rcloneVersion == other.rcloneVersion;
}

QString ConnectionInfo::toString() const
{
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("ConnectionInfo {isInternal: ") + flag(isInternal)
           + QStringLiteral(", disableSSLVerification: ") + flag(disableSSLVerification)
           + QStringLiteral(", displayName: ") + displayName
           + QStringLiteral(", remoteAddress: ") + remoteAddress
           + QStringLiteral(", userName: ") + userName
           + QStringLiteral(", useAccount: ") + flag(useAccount) + QStringLiteral(", os: ")
           + os() + QStringLiteral(", rcloneVersion: ") + rcloneVersion + QLatin1Char('}');
}

// Hashes the same nine fields that equality compares, so equal connections hash alike, as QHash
// and QSet require.
size_t qHash(const ConnectionInfo& info, size_t seed)
{
    return qHashMulti(seed, info.isInternal, info.disableSSLVerification, info.displayName,
                      info.remoteAddress, info.userName, info.password, info.useAccount,
                      info.os(), info.rcloneVersion);
}
