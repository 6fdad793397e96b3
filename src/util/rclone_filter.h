#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "util/filter_rule.h"

// Local evaluation of filter lines in rclone's filter-file syntax ("- glob"
// excludes, "+ glob" or a bare glob includes, "#" comments), without asking
// the daemon. Rules are tried in the order added and the first match
// decides, as rclone does; a path no rule matches is excluded exactly when
// at least one include rule exists.
class RcloneFilter {
public:
    QList<FilterRule> rules;
    bool hasIncludeRules = false;

    // Throws FilterFormatError for a bad glob; earlier lines stay added.
    void addRules(const QStringList& lines);
    void addRule(const QString& line);
    void clearRules();

    // The glob as a compiled expression over paths with a leading "/".
    // Throws FilterFormatError.
    static QRegularExpression globToRegExp(const QString& glob);
    // The expression text alone (no compilation); throws FilterFormatError.
    static QString globToPattern(const QString& glob);

    // Folders are never excluded. fullPath is taken relative to basePath
    // when it begins with it.
    bool shouldExclude(const QString& fullPath, const QString& basePath, bool isDir) const;

    // The path as rules see it: relative to base, normalised, leading "/".
    static QString relativePath(const QString& fullPath, const QString& basePath);
};
