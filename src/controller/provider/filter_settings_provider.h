#pragma once

#include <QList>
#include <QString>

#include "model/exclude_rule.h"
#include "model/filter_tree_node.h"
#include "util/provider.h"

// The compare filter's stored exclude rules, kept in the preference store
// under "excludedFilters" as one JSON text per rule. Created on first use,
// loading the stored rules at once.
class FilterSettingsNotifier : public StateNotifier<QList<ExcludeRule>> {
    Q_OBJECT
public:
    static inline const QString kPreferenceKey = QStringLiteral("excludedFilters");

    FilterSettingsNotifier();

    // Reads the stored rules afresh; a stored list with any unreadable entry
    // is ignored whole (logged) and the state stays. Returns the state.
    QList<ExcludeRule> loadFilters();
    void saveFilters();
    // Appends unless a rule of the same type and text is held already.
    void addFilter(const ExcludeRule& rule);
    void clearFilters();
    // An existRule (unchecked, size 0) for every checked node, depth first.
    static QList<ExcludeRule> extractCheckedFilters(const QList<FilterTreeNode>& nodes);
};

namespace filter_settings_provider {
FilterSettingsNotifier& filterSettingsProvider();
}  // namespace filter_settings_provider
