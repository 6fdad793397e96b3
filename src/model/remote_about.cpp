#include "model/remote_about.h"

#include <QJsonValue>

#include "model/json_field.h"

namespace {

qint64 figure(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return -1;
    // Sizes beyond 2^53 still arrive as JSON numbers; a fraction means the
    // member is not what we take it for.
    if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
        throw json_field::JsonTypeError(
            QStringLiteral("\"%1\" is not an integer").arg(key).toStdString());
    return value.toInteger();
}

}  // namespace

RemoteAbout RemoteAbout::fromJson(const QJsonObject& json)
{
    figure(json, QStringLiteral("total"));
    RemoteAbout about;
    about.free = figure(json, QStringLiteral("free"));
    about.other = figure(json, QStringLiteral("other"));
    about.used = figure(json, QStringLiteral("used"));
    return about;
}
