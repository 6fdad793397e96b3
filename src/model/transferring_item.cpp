/*
 * Converts a TransferringItem to and from a core/stats "transferring" element, a text form and a
 * hash. name and size use the require readers, so an element lacking either throws, while the
 * other members stay optional. toJson and toString write name, size and isWaiting directly because
 * those fields always hold a value.
 */
#include "model/transferring_item.h"

#include "model/json_field.h"

using namespace json_field;

TransferringItem TransferringItem::fromJson(const QJsonObject& json)
{
    TransferringItem t;
    t.bytes = optInteger(json, QStringLiteral("bytes"));
    t.eta = optInteger(json, QStringLiteral("eta"));
    t.group = optText(json, QStringLiteral("group"));
    t.name = requireText(json, QStringLiteral("name"));
    t.percentage = optInteger(json, QStringLiteral("percentage"));
    t.size = requireInteger(json, QStringLiteral("size"));
    t.speed = optReal(json, QStringLiteral("speed"));
    t.speedAvg = optReal(json, QStringLiteral("speedAvg"));
    // An absent isWaiting becomes false, so an element read without the key comes back from toJson
    // with "isWaiting": false.
    t.isWaiting = optBool(json, QStringLiteral("isWaiting")).value_or(false);
    return t;
}

QJsonObject TransferringItem::toJson() const
{
    return QJsonObject{
        {QStringLiteral("bytes"), toJsonValue(bytes)},
        {QStringLiteral("eta"), toJsonValue(eta)},
        {QStringLiteral("group"), toJsonValue(group)},
        {QStringLiteral("name"), name},
        {QStringLiteral("percentage"), toJsonValue(percentage)},
        {QStringLiteral("size"), qint64(size)},
        {QStringLiteral("speed"), toJsonValue(speed)},
        {QStringLiteral("speedAvg"), toJsonValue(speedAvg)},
        {QStringLiteral("isWaiting"), isWaiting},
    };
}

QString TransferringItem::toString() const
{
    // isWaiting is wrapped in an optional so that it goes through the same describe overload as
    // the optional flags.
    return textForm("TransferringItem", {
        {"bytes", describe(bytes)},
        {"eta", describe(eta)},
        {"group", describe(group)},
        {"name", name},
        {"percentage", describe(percentage)},
        {"size", QString::number(size)},
        {"speed", describe(speed)},
        {"speedAvg", describe(speedAvg)},
        {"isWaiting", describe(std::optional<bool>(isWaiting))},
    });
}

size_t qHash(const TransferringItem& t, size_t seed)
{
    // The hash takes the same fields that operator== compares.
    return hashAll(seed, t.bytes, t.eta, t.group, t.name, t.percentage, t.size, t.speed,
                   t.speedAvg, t.isWaiting);
}
