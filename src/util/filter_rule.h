#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringMatcher>

#include <stdexcept>

// A filter line that cannot be turned into a regular expression.
class FilterFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One parsed filter line: its glob, the compiled expression and its sign.
//
// Matching an expression costs far more than comparing text, and most paths
// fail most rules, so every rule also carries plain text that any matching
// path must hold (all of it derived from the glob, none of it a guess): a
// start (rooted globs), one of several endings, and one piece anywhere.
// A path that lacks one of them is no match without asking the expression.
// For globs like "*.tmp" or "*.{jpg,png}" the ending alone decides.
struct FilterRule {
    QString pattern;
    QRegularExpression regex;
    bool include = false;

    QString literalPrefix;
    // Any one of them ends every matching path; empty: no such ending.
    QStringList literalSuffixes;
    QString requiredText;
    QStringMatcher requiredMatcher;  // of requiredText, its tables built once
    // The ending decides alone: the expression is never asked.
    bool suffixDecides = false;

    bool matches(const QString& path) const
    {
        if (!literalSuffixes.isEmpty()) {
            bool ends = false;
            for (const QString& suffix : literalSuffixes) {
                if (path.endsWith(suffix)) {
                    ends = true;
                    break;
                }
            }
            if (!ends)
                return false;
            if (suffixDecides)
                return true;
        }
        if (!literalPrefix.isEmpty() && !path.startsWith(literalPrefix))
            return false;
        if (!requiredText.isEmpty() && requiredMatcher.indexIn(path) < 0)
            return false;
        return regex.match(path).hasMatch();
    }

    // "+ pattern" or "- pattern".
    QString toString() const { return (include ? QStringLiteral("+ ") : QStringLiteral("- ")) + pattern; }
};
