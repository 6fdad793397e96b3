/*
 * Converts exclude rules to and from JSON, storing the type by its name. fromJson maps the stored
 * name back by matching it against typeName of each entry in kTypes. It then checks the other
 * three members' types and throws JsonTypeError on the first mismatch.
 */
#include "model/exclude_rule.h"

#include <QJsonValue>

#include <array>
#include <cmath>

#include "model/json_field.h"

namespace {

// Lists every enumerator, so fromJson can match any name that typeName produces; a new type must
// be added here to be readable.
constexpr std::array kTypes{ExcludeRuleType::customRule, ExcludeRuleType::existRule,
                            ExcludeRuleType::maxSize};

}  // namespace

QString ExcludeRule::typeName(ExcludeRuleType type)
{
    switch (type) {
    case ExcludeRuleType::customRule:
        return QStringLiteral("customRule");
    case ExcludeRuleType::existRule:
        return QStringLiteral("existRule");
    case ExcludeRuleType::maxSize:
        return QStringLiteral("maxSize");
    }
    return {};
}

QJsonObject ExcludeRule::toJson() const
{
    return QJsonObject{{QStringLiteral("type"), typeName(type)},
                       {QStringLiteral("rule"), rule},
                       {QStringLiteral("isChecked"), isChecked},
                       {QStringLiteral("size"), size}};
}

ExcludeRule ExcludeRule::fromJson(const QJsonObject& json)
{
    using json_field::JsonTypeError;
    const QString name = json_field::requireText(json, QStringLiteral("type"));
    ExcludeRule rule;
    bool known = false;
    // Linear search over the three names that stops at the first match.
    for (ExcludeRuleType type : kTypes) {
        if (typeName(type) == name) {
            rule.type = type;
            known = true;
            break;
        }
    }
    if (!known)
        throw JsonTypeError(("unknown exclude rule type: " + name).toStdString());
    rule.rule = json_field::requireText(json, QStringLiteral("rule"));
    const QJsonValue checked = json.value(QStringLiteral("isChecked"));
    if (!checked.isBool())
        throw JsonTypeError("\"isChecked\" is not a bool");
    rule.isChecked = checked.toBool();
    const QJsonValue size = json.value(QStringLiteral("size"));
    // Accepts only numbers with no fraction: 100 passes, 1.5 fails, and a numeric text such as
    // "100" fails the isDouble check.
    if (!size.isDouble() || size.toDouble() != std::floor(size.toDouble()))
        throw JsonTypeError("\"size\" is not an integer");
    rule.size = size.toInteger();
    return rule;
}

QString ExcludeRule::toString() const
{
    // The three-argument arg fills %1 to %3 in one pass, so % markers inside the rule text are not
    // substituted again; the next arg then fills %4 with size.
    return QStringLiteral("ExcludeRule(type: %1, rule: %2, isChecked: %3, size: %4)")
        .arg(typeName(type), rule, isChecked ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(size);
}
