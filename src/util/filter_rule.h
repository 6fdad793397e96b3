#pragma once

#include <QRegularExpression>
#include <QString>

#include <stdexcept>

// A filter line that cannot be turned into a regular expression.
class FilterFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One parsed filter line: its glob, the compiled expression and its sign.
// literalSuffix is the plain text every matching path must end with (empty
// when the glob ends in a wildcard); it lets most paths skip the expression.
struct FilterRule {
    QString pattern;
    QRegularExpression regex;
    bool include = false;
    QString literalSuffix;

    bool matches(const QString& path) const
    {
        if (!literalSuffix.isEmpty() && !path.endsWith(literalSuffix))
            return false;
        return regex.match(path).hasMatch();
    }

    // "+ pattern" or "- pattern".
    QString toString() const { return (include ? QStringLiteral("+ ") : QStringLiteral("- ")) + pattern; }
};
