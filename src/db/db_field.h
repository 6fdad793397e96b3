#pragma once

#include <QString>

#include <optional>
#include <utility>

// One column of a stored record: a value that may be absent ("unset", left
// out of every write) or set, where a set value may be null (written as NULL).
template <class T>
class DbField {
public:
    DbField() = default;

    bool isSet() const { return _set; }
    // True when unset or set to null.
    bool isNull() const { return !_value.has_value(); }
    bool hasValue() const { return _value.has_value(); }
    // Empty when unset or null.
    const std::optional<T>& value() const { return _value; }
    T valueOr(T fallback) const { return _value ? *_value : std::move(fallback); }

    void set(std::optional<T> value)
    {
        _set = true;
        _value = std::move(value);
    }
    void setNull() { set(std::nullopt); }
    void unset()
    {
        _set = false;
        _value.reset();
    }

    DbField& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }
    DbField& operator=(std::nullopt_t)
    {
        setNull();
        return *this;
    }

    bool operator==(const DbField&) const = default;

private:
    bool _set = false;
    std::optional<T> _value;
};

namespace db_field {

// The value as a record prints it: "<unset>", "null" or the value.
template <class T>
QString valueText(const DbField<T>& field)
{
    if (!field.isSet())
        return QStringLiteral("<unset>");
    if (field.isNull())
        return QStringLiteral("null");
    if constexpr (std::is_same_v<T, QString>)
        return *field.value();
    else if constexpr (std::is_same_v<T, bool>)
        return *field.value() ? QStringLiteral("true") : QStringLiteral("false");
    else
        return QString::number(*field.value());
}

// "<column>: <value>", the printed form of one field.
template <class T>
QString describe(const char* column, const DbField<T>& field)
{
    return QLatin1String(column) + QStringLiteral(": ") + valueText(field);
}

}  // namespace db_field
