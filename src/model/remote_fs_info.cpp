/*
 * Parses rc operations/fsinfo into RemoteFsInfo. It keeps the feature flags and hash names, and
 * only type-checks Name, Root, String, Precision and MetadataInfo. The check helpers build
 * nothing; each exists to throw json_field::JsonTypeError on a wrongly typed member. toString
 * prints the two kept members, showing null for either when it is absent.
 */
#include "model/remote_fs_info.h"

#include "model/json_field.h"

namespace {

void checkOptionalText(const QJsonObject& object, const QString& key)
{
    // The result is discarded; the call is made only for its type check.
    json_field::optText(object, key);
}

void checkMetadataItem(const QJsonValue& value, const QString& key)
{
    const QJsonObject item = json_field::toObject(value, key);
    // Each item must be an object, and its Help, Type and Example members must be text when
    // present. The metadata key serves as the member name in any error.
    for (const char* member : {"Help", "Type", "Example"})
        checkOptionalText(item, QString::fromLatin1(member));
}

void checkMetadataInfo(const QJsonObject& info)
{
    if (const auto system = json_field::optObject(info, QStringLiteral("System"))) {
        for (auto it = system->begin(); it != system->end(); ++it)
            checkMetadataItem(it.value(), it.key());
    }
    checkOptionalText(info, QStringLiteral("Help"));
}

}  // namespace

RemoteFsInfo RemoteFsInfo::fromJson(const QJsonObject& json)
{
    RemoteFsInfo info;
    if (const auto features = json_field::optObject(json, QStringLiteral("Features"))) {
        QMap<QString, bool> map;
        for (auto it = features->begin(); it != features->end(); ++it)
            map.insert(it.key(), json_field::toBool(it.value(), it.key()));
        info.features = std::move(map);
    }
    if (const auto hashes = json_field::optArray(json, QStringLiteral("Hashes"))) {
        QStringList list;
        for (const QJsonValue& hash : *hashes)
            list.append(json_field::toText(hash, QStringLiteral("Hashes")));
        info.hashes = std::move(list);
    }
    // These members are checked for type only; their values are not kept.
    for (const char* member : {"Name", "Root", "String"})
        checkOptionalText(json, QString::fromLatin1(member));
    const QJsonValue precision = json.value(QStringLiteral("Precision"));
    // An absent or null Precision passes. Otherwise it must be a whole JSON number, so 1 passes
    // while 1.5 or "1" throws.
    if (!precision.isUndefined() && !precision.isNull()
        && (!precision.isDouble() || precision.toDouble() != double(precision.toInteger())))
        throw json_field::JsonTypeError("\"Precision\" is not an integer");
    if (const auto metadata = json_field::optObject(json, QStringLiteral("MetadataInfo")))
        checkMetadataInfo(*metadata);
    return info;
}

QString RemoteFsInfo::toString() const
{
    QStringList featureTexts;
    if (features)
        for (auto it = features->begin(); it != features->end(); ++it)
            featureTexts << it.key() + QStringLiteral(": ") + (it.value() ? QStringLiteral("true") : QStringLiteral("false"));
    // Features print in key order, as {Copy: true, Move: false}.
    return json_field::textForm(
        "RemoteFsInfo",
        {{"features", features ? QLatin1Char('{') + featureTexts.join(QStringLiteral(", ")) + QLatin1Char('}')
                               : QStringLiteral("null")},
         {"hashes", hashes ? QLatin1Char('[') + hashes->join(QStringLiteral(", ")) + QLatin1Char(']')
                           : QStringLiteral("null")}});
}
