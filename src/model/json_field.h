#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>
#include <stdexcept>

// Strict readers for the members of rc answers. rclone's answers are the
// program's outside input: a member of an unexpected type must fail the
// whole record instead of silently becoming 0 or an empty text.
namespace json_field {

// Raised for a missing required member or a member of the wrong JSON type.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Any JSON number; the integer part, truncated toward zero. rclone sends
// some counters as reals and some reals as integers, so both shapes count.
qint64 toInteger(const QJsonValue& value, const QString& key);
double toReal(const QJsonValue& value, const QString& key);
QString toText(const QJsonValue& value, const QString& key);
bool toBool(const QJsonValue& value, const QString& key);
QJsonObject toObject(const QJsonValue& value, const QString& key);
QJsonArray toArray(const QJsonValue& value, const QString& key);

// Required members: absent or null fails.
qint64 requireInteger(const QJsonObject& object, const QString& key);
QString requireText(const QJsonObject& object, const QString& key);
bool requireBool(const QJsonObject& object, const QString& key);
QJsonObject requireObject(const QJsonObject& object, const QString& key);

// Optional members: absent or null gives nothing.
std::optional<qint64> optInteger(const QJsonObject& object, const QString& key);
std::optional<double> optReal(const QJsonObject& object, const QString& key);
std::optional<QString> optText(const QJsonObject& object, const QString& key);
std::optional<bool> optBool(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> optObject(const QJsonObject& object, const QString& key);
std::optional<QJsonArray> optArray(const QJsonObject& object, const QString& key);

// Writing back: nothing becomes null.
template <class T>
QJsonValue toJsonValue(const std::optional<T>& value)
{
    if (!value)
        return QJsonValue(QJsonValue::Null);
    if constexpr (std::is_same_v<T, qint64>)
        return QJsonValue(qint64(*value));
    else
        return QJsonValue(*value);
}

// The value as the records' text forms show it: "null" for nothing.
QString describe(const std::optional<qint64>& value);
QString describe(const std::optional<double>& value);
QString describe(const std::optional<QString>& value);
QString describe(const std::optional<bool>& value);
QString describe(const std::optional<QJsonObject>& value);

// "Name(field: value, field: value)".
QString textForm(const char* record,
                 std::initializer_list<std::pair<const char*, QString>> fields);

}  // namespace json_field

namespace json_field {

// Hashing that agrees with the records' field-by-field equality; an absent
// value hashes apart from every present one.
template <class T>
size_t hashValue(const T& value)
{
    return qHash(value);
}

template <class T>
size_t hashValue(const std::optional<T>& value)
{
    return value ? qHash(*value) * 2 + 1 : 0;
}

template <class... Ts>
size_t hashAll(size_t seed, const Ts&... values)
{
    size_t h = seed;
    ((h = (h * 1000003u) ^ hashValue(values)), ...);
    return h;
}

}  // namespace json_field
