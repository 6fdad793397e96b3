/*
 * Decides edit by edit whether a schedule field may take new text. It runs a quick character
 * check, then lets texts still being typed through, then checks the whole comma list against a
 * grammar, and finally checks each item against the formatter's min and max.
 */
#include "util/custom_range_formatter.h"

#include <QRegularExpression>
#include <QStringList>

QString CustomRangeFormatter::formatEditUpdate(const QString& oldValue, const QString& newValue) const
{
    return accepts(newValue) ? newValue : oldValue;
}

bool CustomRangeFormatter::fits(const QString& number) const
{
    // The text must parse as an int and lie within [_min, _max] inclusive: for 0..59, "59" passes
    // while "60" and "" fail.
    bool ok = false;
    const int value = number.toInt(&ok);
    return ok && value >= _min && value <= _max;
}

bool CustomRangeFormatter::accepts(const QString& text) const
{
    // An empty field is allowed so the user can clear it.
    if (text.isEmpty())
        return true;
    static const QRegularExpression allowed(QStringLiteral("^[0-9,\\-/]*$"));
    if (!allowed.match(text).hasMatch())
        return false;
    if (text.endsWith(QLatin1Char('-')) || text.endsWith(QLatin1Char(',')) || text.endsWith(QLatin1Char('/')))
        return true;
    // Each item is a number, a-b or a-b/s. For 0..59, "5-70/2" passes this grammar but fails below
    // because its end 70 is out of range, so the old text stays.
    static const QRegularExpression list(
        QStringLiteral("^\\d+(-\\d+(/\\d+)?)?(,\\d+(-\\d+(/\\d+)?)?)*$"));
    if (!list.match(text).hasMatch())
        return false;
    for (const QString& item : text.split(QLatin1Char(','))) {
        if (item.isEmpty())
            continue;
        if (!item.contains(QLatin1Char('-'))) {
            if (!fits(item))
                return false;
            continue;
        }
        const QStringList bounds = item.split(QLatin1Char('-'));
        if (bounds.size() != 2)
            return false;
        bool startOk = false;
        bounds[0].toInt(&startOk);
        if (!startOk)
            return false;
        const QStringList endAndStep = bounds[1].split(QLatin1Char('/'));
        if (!endAndStep[0].isEmpty() && !fits(endAndStep[0]))
            return false;
        if (endAndStep.size() > 1) {
            bool stepOk = false;
            const int step = endAndStep[1].toInt(&stepOk);
            if (!stepOk || step < 1)
                return false;
        }
    }
    return true;
}
