/*
 * Implements the strict readers for JSON members. Each to* reader checks the JSON type and throws
 * JsonTypeError naming the key, the type expected and the type found. The require* readers apply a
 * to* reader to the member directly, so an absent member fails as "absent" and a null one as
 * "null". The opt* readers return nothing for absent or null before any type check. describe and
 * textForm build the records' text forms.
 */
#include "model/json_field.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace json_field {

namespace {

const char* typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "a bool";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a text";
    case QJsonValue::Array: return "a list";
    case QJsonValue::Object: return "a map";
    // QJsonValue::Undefined, which a missing key gives, falls here.
    default: return "absent";
    }
}

[[noreturn]] void fail(const QString& key, const char* expected, const QJsonValue& value)
{
    // Example: "id" holding "7" gives: type error: "id" must be a number, not a text.
    throw JsonTypeError(QStringLiteral("type error: \"%1\" must be %2, not %3")
                            .arg(key, QLatin1String(expected), QLatin1String(typeName(value)))
                            .toStdString());
}

bool missing(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

// An optional member read with one of the to* readers below.
template <class T>
std::optional<T> readOptional(const QJsonObject& object, const QString& key,
                              T (*read)(const QJsonValue&, const QString&))
{
    const QJsonValue v = object.value(key);
    if (missing(v))
        return std::nullopt;
    return read(v, key);
}

}  // namespace

qint64 toInteger(const QJsonValue& value, const QString& key)
{
    if (!value.isDouble())
        fail(key, "a number", value);
    // Integers beyond 2^53 survive only through the integer path.
    const QVariant exact = value.toVariant();
    // Values held as doubles, such as 4.5 or 1e30, take the truncation path below.
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    // Truncation is toward zero, so -2.7 gives -2. The upper test uses >= because double(max)
    // rounds up to 2^63, which does not fit; 1e30 fails here.
    const double d = std::trunc(value.toDouble());
    if (!std::isfinite(d) || d < double(std::numeric_limits<qint64>::min())
        || d >= double(std::numeric_limits<qint64>::max()))
        fail(key, "a number in range", value);
    return qint64(d);
}

double toReal(const QJsonValue& value, const QString& key)
{
    if (!value.isDouble())
        fail(key, "a number", value);
    // Integers are accepted too, as any JSON number is a double here.
    return value.toDouble();
}

QString toText(const QJsonValue& value, const QString& key)
{
    if (!value.isString())
        fail(key, "a text", value);
    return value.toString();
}

bool toBool(const QJsonValue& value, const QString& key)
{
    if (!value.isBool())
        fail(key, "a bool", value);
    return value.toBool();
}

QJsonObject toObject(const QJsonValue& value, const QString& key)
{
    if (!value.isObject())
        fail(key, "a map", value);
    return value.toObject();
}

QJsonArray toArray(const QJsonValue& value, const QString& key)
{
    if (!value.isArray())
        fail(key, "a list", value);
    return value.toArray();
}

qint64 requireInteger(const QJsonObject& object, const QString& key)
{
    // A missing key gives an undefined value, so the type check fails and reports it as absent.
    return toInteger(object.value(key), key);
}

QString requireText(const QJsonObject& object, const QString& key)
{
    return toText(object.value(key), key);
}

bool requireBool(const QJsonObject& object, const QString& key)
{
    return toBool(object.value(key), key);
}

QJsonObject requireObject(const QJsonObject& object, const QString& key)
{
    return toObject(object.value(key), key);
}

std::optional<qint64> optInteger(const QJsonObject& object, const QString& key)
{
    return readOptional(object, key, toInteger);
}

std::optional<double> optReal(const QJsonObject& object, const QString& key)
{
    return readOptional(object, key, toReal);
}

std::optional<QString> optText(const QJsonObject& object, const QString& key)
{
    return readOptional(object, key, toText);
}

std::optional<bool> optBool(const QJsonObject& object, const QString& key)
{
    return readOptional(object, key, toBool);
}

std::optional<QJsonObject> optObject(const QJsonObject& object, const QString& key)
{
    return readOptional(object, key, toObject);
}

std::optional<QJsonArray> optArray(const QJsonObject& object, const QString& key)
{
    return readOptional(object, key, toArray);
}

QString describe(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString describe(const std::optional<double>& value)
{
    // Seventeen significant digits are enough to print any double without loss.
    return value ? QString::number(*value, 'g', 17) : QStringLiteral("null");
}

QString describe(const std::optional<QString>& value)
{
    // A present text "null" prints the same as an absent one.
    return value ? *value : QStringLiteral("null");
}

QString describe(const std::optional<bool>& value)
{
    if (!value)
        return QStringLiteral("null");
    return *value ? QStringLiteral("true") : QStringLiteral("false");
}

QString describe(const std::optional<QJsonObject>& value)
{
    if (!value)
        return QStringLiteral("null");
    return QString::fromUtf8(QJsonDocument(*value).toJson(QJsonDocument::Compact));
}

// Example: record "JobStatus" with field id "5" gives "JobStatus(id: 5)".
QString textForm(const char* record,
                 std::initializer_list<std::pair<const char*, QString>> fields)
{
    QStringList parts;
    for (const auto& [name, value] : fields)
        parts.append(QLatin1String(name) + QStringLiteral(": ") + value);
    return QLatin1String(record) + QLatin1Char('(') + parts.join(QStringLiteral(", "))
           + QLatin1Char(')');
}

}  // namespace json_field
