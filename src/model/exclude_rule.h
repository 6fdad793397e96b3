#pragma once

#include <QJsonObject>
#include <QString>

// Stored by the value's name, in this order.
enum class ExcludeRuleType { customRule, existRule, maxSize };

// One stored exclude rule of the compare filter. size is in mebibytes and
// only meaningful for maxSize (whose rule text is "maxSize").
struct ExcludeRule {
    ExcludeRuleType type = ExcludeRuleType::customRule;
    QString rule;
    bool isChecked = false;
    qint64 size = 0;

    bool operator==(const ExcludeRule&) const = default;

    // {"type", "rule", "isChecked", "size"}.
    QJsonObject toJson() const;
    // Requires all four keys with their types and a known type name; throws
    // json_field::JsonTypeError otherwise.
    static ExcludeRule fromJson(const QJsonObject& json);
    QString toString() const;

    static QString typeName(ExcludeRuleType type);
};
