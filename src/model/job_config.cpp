/*
 * Converts one saved job's settings between their stored JSON text and the JobConfig fields, and
 * turns those fields into the options a run uses. fromJson parses the text and fills a
 * default-built JobConfig key by key. Its small readers leave a field untouched when the key is
 * absent or null and throw JsonTypeError when the key holds another type. toJson writes the same
 * keys back in a fixed order it builds by hand, encoding each key and value with QJsonDocument.
 * toSyncOptions copies each limit only when its enable flag is set, and copies the bisync flags
 * only for a bisync run.
 */
#include "model/job_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

#include "model/filter_tree_node.h"
#include "model/json_field.h"

namespace {

using json_field::JsonTypeError;

// Null counts as missing, so an explicit null in a document leaves the field's default in place,
// just as an absent key does.
bool isAbsent(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull();
}

// optText returns nothing for an absent or null key, so out keeps the value it already held; a key
// of another type throws from json_field.
void readText(const QJsonObject& object, const QString& key, QString& out)
{
    if (const std::optional<QString> value = json_field::optText(object, key))
        out = *value;
}

// Same pattern as readText: out changes only when the key holds a bool.
void readBool(const QJsonObject& object, const QString& key, bool& out)
{
    if (const std::optional<bool> value = json_field::optBool(object, key))
        out = *value;
}

// A count must be a whole number that fits: 4.5 transfers or 1e30 checkers
// from an edited file are refused rather than silently truncated.
void readInt(const QJsonObject& object, const QString& key, int& out)
{
    // json_field::toInteger truncates fractions, so it is not used here; this reader refuses them
    // instead.
    if (isAbsent(object, key))
        return;
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        throw JsonTypeError(("\"" + key + "\" is not an integer").toStdString());
    const double number = value.toDouble();
    // Example: 4.5 fails because floor gives 4, and 1e30 or an infinity passes the floor test but
    // fails the range test; the bounds are the limits of a 32-bit int.
    if (number != std::floor(number) || number < -2147483648.0 || number > 2147483647.0)
        throw JsonTypeError(("\"" + key + "\" is not an integer").toStdString());
    // The value is whole and within int range at this point, so the cast loses nothing.
    out = int(number);
}

// An absent or null key leaves out unchanged; every item must be a text, and toText throws at the
// first one that is not, naming the list's key.
void readList(const QJsonObject& object, const QString& key, QStringList& out)
{
    const std::optional<QJsonArray> array = json_field::optArray(object, key);
    if (!array)
        return;
    QStringList list;
    list.reserve(array->size());
    for (const QJsonValue& item : *array)
        list << json_field::toText(item, key);
    out = list;
}

// On reading, null is treated as absent, so an empty source or target written as null comes back
// as the empty default.
QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace

// Starts from the struct defaults, then enables the names that checkedLeafNames returns for
// defaultFilters().
JobConfig JobConfig::newJob()
{
    JobConfig config;
    config.excludeRulesEnabled = filter_tree_node::checkedLeafNames(filter_tree_node::defaultFilters());
    return config;
}

JobConfig JobConfig::fromJson(const QString& text)
{
    QJsonParseError error;
    // The text is converted to UTF-8 for the parser, and any parse failure is reported through
    // error, not through the return value.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonTypeError(("job document is not JSON: " + error.errorString()).toStdString());
    // Valid JSON whose top level is an array or a scalar is also refused.
    if (!document.isObject())
        throw JsonTypeError("job document is not a JSON object");
    const QJsonObject o = document.object();

    // This starts from the struct defaults, not from newJob, so a document without
    // "excludeRulesEnabled" gives an empty list rather than the catalogue's checked patterns.
    JobConfig c;
    readText(o, QStringLiteral("source"), c.source);
    readText(o, QStringLiteral("sourcePath"), c.sourcePath);
    readText(o, QStringLiteral("target"), c.target);
    readText(o, QStringLiteral("targetPath"), c.targetPath);
    readInt(o, QStringLiteral("syncDirection"), c.syncDirection);
    readBool(o, QStringLiteral("createEmptyDir"), c.createEmptyDir);
    readInt(o, QStringLiteral("transfers"), c.transfers);
    readInt(o, QStringLiteral("multiThreadStreams"), c.multiThreadStreams);
    readInt(o, QStringLiteral("numEqualityCheckers"), c.numEqualityCheckers);
    readBool(o, QStringLiteral("resyncEnabled"), c.resyncEnabled);
    readBool(o, QStringLiteral("checkSumEnabled"), c.checkSumEnabled);
    readBool(o, QStringLiteral("forceSync"), c.forceSync);
    readInt(o, QStringLiteral("retries"), c.retries);
    // The size, age and depth limits are stored as text, so a JSON number under any of these keys
    // throws.
    readText(o, QStringLiteral("maxSize"), c.maxSize);
    readBool(o, QStringLiteral("maxSizeEnabled"), c.maxSizeEnabled);
    readText(o, QStringLiteral("maxAge"), c.maxAge);
    readBool(o, QStringLiteral("maxAgeEnabled"), c.maxAgeEnabled);
    readText(o, QStringLiteral("maxDepth"), c.maxDepth);
    readBool(o, QStringLiteral("maxDepthEnabled"), c.maxDepthEnabled);
    readList(o, QStringLiteral("excludeRules"), c.excludeRules);
    readList(o, QStringLiteral("excludeRulesEnabled"), c.excludeRulesEnabled);
    readBool(o, QStringLiteral("enableScheduling"), c.enableScheduling);
    // The schedule fields come from the TaskSchedule base, and each one must be a text.
    readText(o, QStringLiteral("minutes"), c.minutes);
    readText(o, QStringLiteral("hours"), c.hours);
    readText(o, QStringLiteral("daysOfWeek"), c.daysOfWeek);
    readText(o, QStringLiteral("daysOfMonth"), c.daysOfMonth);
    readText(o, QStringLiteral("months"), c.months);
    return c;
}

QString JobConfig::toJson() const
{
    // QJsonObject sorts its keys, so the fixed order is written by hand; each
    // value is still encoded by QJsonDocument for correct escaping.
    const auto encode = [](const QJsonValue& value) {
        // QJsonDocument serialises only an array or an object, so the value is wrapped in a
        // one-element array and the brackets are then cut off. Example: the text a"b gives
        // ["a\"b"], and mid(1, size - 2) leaves "a\"b" with its escaping intact. Keys go through
        // the same lambda.
        QJsonArray holder{value};
        const QByteArray array = QJsonDocument(holder).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    };
    // The order of this list is the order of the stored text. Only source and target go through
    // textOrNull; every other text is written even when empty.
    const QList<std::pair<QString, QJsonValue>> entries{
        {QStringLiteral("source"), textOrNull(source)},
        {QStringLiteral("sourcePath"), sourcePath},
        {QStringLiteral("target"), textOrNull(target)},
        {QStringLiteral("targetPath"), targetPath},
        {QStringLiteral("syncDirection"), syncDirection},
        {QStringLiteral("createEmptyDir"), createEmptyDir},
        {QStringLiteral("transfers"), transfers},
        {QStringLiteral("multiThreadStreams"), multiThreadStreams},
        {QStringLiteral("numEqualityCheckers"), numEqualityCheckers},
        {QStringLiteral("resyncEnabled"), resyncEnabled},
        {QStringLiteral("checkSumEnabled"), checkSumEnabled},
        {QStringLiteral("forceSync"), forceSync},
        {QStringLiteral("retries"), retries},
        {QStringLiteral("maxSize"), maxSize},
        {QStringLiteral("maxSizeEnabled"), maxSizeEnabled},
        {QStringLiteral("maxAge"), maxAge},
        {QStringLiteral("maxAgeEnabled"), maxAgeEnabled},
        {QStringLiteral("maxDepth"), maxDepth},
        {QStringLiteral("maxDepthEnabled"), maxDepthEnabled},
        {QStringLiteral("excludeRules"), QJsonArray::fromStringList(excludeRules)},
        {QStringLiteral("excludeRulesEnabled"), QJsonArray::fromStringList(excludeRulesEnabled)},
        {QStringLiteral("enableScheduling"), enableScheduling},
        {QStringLiteral("minutes"), minutes},
        {QStringLiteral("hours"), hours},
        {QStringLiteral("daysOfWeek"), daysOfWeek},
        {QStringLiteral("daysOfMonth"), daysOfMonth},
        {QStringLiteral("months"), months},
    };
    // Entries are joined with commas and no whitespace, matching QJsonDocument's compact form.
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += encode(entries[i].first) + QLatin1Char(':') + encode(entries[i].second);
    }
    out += QLatin1Char('}');
    return out;
}

// Fields that are not copied keep whatever SyncJobOptions sets by default. Example: bisync true,
// resyncEnabled false and withResync true gives resync true; bisync false sets neither force nor
// resync, whatever the flags say.
SyncJobOptions JobConfig::toSyncOptions(bool bisync, bool withResync) const
{
    SyncJobOptions options;
    options.checkSum = checkSumEnabled;
    options.checkers = numEqualityCheckers;
    // The enabled list is passed on, not excludeRules.
    options.excludeRules = excludeRulesEnabled;
    options.createEmptySrcDirs = createEmptyDir;
    if (maxAgeEnabled)
        options.maxAge = maxAge;
    if (maxDepthEnabled)
        options.maxDepth = maxDepth;
    if (maxSizeEnabled)
        options.maxSize = maxSize;
    options.multiThreadStreams = multiThreadStreams;
    options.retries = retries;
    options.transfers = transfers;
    if (bisync) {
        options.force = forceSync;
        options.resync = resyncEnabled || withResync;
    }
    return options;
}

// Only U+0020 spaces are removed; tabs and other blanks stay. Example: "1, 2, 3" becomes "1,2,3".
QString JobConfig::compactField(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char(' '));
    return out;
}
