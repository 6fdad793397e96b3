/*
 * Holds the compare filter's exclude rules as notifier state and mirrors them to the shared
 * preference store as a list of compact JSON texts, one per rule. The constructor loads the stored
 * list at once. addFilter changes only the state, saveFilters writes the whole state back, and
 * clearFilters empties the state and removes the stored key.
 */
#include "controller/provider/filter_settings_provider.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <stdexcept>

#include "util/dprint.h"
#include "util/shared_preferences.h"

FilterSettingsNotifier::FilterSettingsNotifier()
{
    loadFilters();
}

QList<ExcludeRule> FilterSettingsNotifier::loadFilters()
{
    const std::optional<QStringList> stored = SharedPreferences::instance().getStringList(kPreferenceKey);
    QList<ExcludeRule> rules;
    try {
        // A missing key reads as an empty list, so the state becomes empty rather than staying as
        // it was.
        for (const QString& text : stored.value_or(QStringList{})) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                throw std::invalid_argument("stored exclude rule is not a JSON object");
            rules << ExcludeRule::fromJson(document.object());
        }
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Error loading filters: ") + QString::fromUtf8(e.what()));
        return _state;
    }
    setState(rules);
    return _state;
}

void FilterSettingsNotifier::saveFilters()
{
    QStringList texts;
    texts.reserve(_state.size());
    for (const ExcludeRule& rule : _state)
        texts << QString::fromUtf8(QJsonDocument(rule.toJson()).toJson(QJsonDocument::Compact));
    if (!SharedPreferences::instance().setStringList(kPreferenceKey, texts))
        dprint::appLogError(QStringLiteral("Error saving filters"));
}

void FilterSettingsNotifier::addFilter(const ExcludeRule& rule)
{
    // Only type and rule text are compared, so a rule that differs from a held one in its other
    // fields is still dropped.
    for (const ExcludeRule& held : _state) {
        if (held.type == rule.type && held.rule == rule.rule)
            return;
    }
    QList<ExcludeRule> next = _state;
    next << rule;
    setState(next);
}

void FilterSettingsNotifier::clearFilters()
{
    setState({});
    SharedPreferences::instance().remove(kPreferenceKey);
}

QList<ExcludeRule> FilterSettingsNotifier::extractCheckedFilters(const QList<FilterTreeNode>& nodes)
{
    QList<ExcludeRule> rules;
    // Each node is added before its children, and children of unchecked nodes are still visited: a
    // checked P with a checked child C gives [P, C].
    const std::function<void(const QList<FilterTreeNode>&)> walk = [&](const QList<FilterTreeNode>& level) {
        for (const FilterTreeNode& node : level) {
            if (node.isChecked)
                rules << ExcludeRule{ExcludeRuleType::existRule, node.name, false, 0};
            walk(node.children);
        }
    };
    walk(nodes);
    return rules;
}

namespace filter_settings_provider {
FilterSettingsNotifier& filterSettingsProvider()
{
    return Provider<FilterSettingsNotifier>::instance();
}
}  // namespace filter_settings_provider
