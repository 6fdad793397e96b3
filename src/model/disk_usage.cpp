/*
 * Converts disk usage to and from JSON, formats it as text and hashes it over the folder and every
 * info entry.
 */
#include "model/disk_usage.h"

#include <QStringList>

#include "model/json_field.h"

using namespace json_field;

DiskUsage DiskUsage::fromJson(const QJsonObject& json)
{
    DiskUsage d;
    d.dir = requireText(json, QStringLiteral("dir"));
    const QJsonObject info = requireObject(json, QStringLiteral("info"));
    // Each info value goes through toInteger with the label info.<key>, e.g. info.Free.
    for (auto it = info.begin(); it != info.end(); ++it)
        d.info.insert(it.key(), toInteger(it.value(), QStringLiteral("info.") + it.key()));
    return d;
}

QJsonObject DiskUsage::toJson() const
{
    QJsonObject info;
    for (auto it = this->info.begin(); it != this->info.end(); ++it)
        info.insert(it.key(), qint64(it.value()));
    return QJsonObject{{QStringLiteral("dir"), dir}, {QStringLiteral("info"), info}};
}

QString DiskUsage::toString() const
{
    QStringList parts;
    for (auto it = info.begin(); it != info.end(); ++it)
        parts.append(it.key() + QStringLiteral(": ") + QString::number(it.value()));
    return textForm("DiskUsage", {
        {"dir", dir},
        {"info", QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}')},
    });
}

size_t qHash(const DiskUsage& d, size_t seed)
{
    size_t h = hashAll(seed, d.dir);
    // QMap iterates in key order, so equal maps feed their keys and values in the same sequence
    // and hash alike.
    for (auto it = d.info.begin(); it != d.info.end(); ++it)
        h = hashAll(h, it.key(), it.value());
    return h;
}
