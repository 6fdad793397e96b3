#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One node of an exclusion filter tree: a category (with children) or a
// glob pattern (without). Views work on deep copies of the catalogue.
struct FilterTreeNode {
    QString name;
    bool isChecked = false;
    bool isCustom = false;
    bool isIndeterminate = false;
    QList<FilterTreeNode> children;

    // Same name, checked and custom flags, not indeterminate, children copied.
    FilterTreeNode deepCopy() const;

    bool operator==(const FilterTreeNode&) const = default;
};

namespace filter_tree_node {

// The six categories of the default catalogue, built once; read-only.
const QList<FilterTreeNode>& defaultFilters();

// The names of the checked nodes without children, breadth first over the
// roots and then their children: the patterns a job keeps enabled.
QStringList checkedLeafNames(const QList<FilterTreeNode>& roots);

}  // namespace filter_tree_node
