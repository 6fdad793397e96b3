/*
 * Turns a byte count into text using 1024 as the step between units, with the precision chosen by
 * unit.
 */
#include "util/file_size_formatter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

QString FileSizeFormatter::readableFileSize(double size)
{
    if (std::isnan(size))
        return QStringLiteral("0 B");
    // Negative sizes come back as a bare number without a unit: -3 gives "-3" and -1.5 gives
    // "-1.5".
    if (size < 0)
        return size == std::trunc(size) ? QString::number(qint64(size)) : QString::number(size);
    if (size == 0)
        return QStringLiteral("0 B");
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    constexpr int kLast = int(std::size(kUnits)) - 1;
    // The unit is the floor of log base 1024, clamped to PB. For example, 1536 gives index 1 and
    // value 1.5, shown as "2 KB" after rounding, while 1.5 MiB gives "1.5 MB".
    int index = size < 1 ? 0 : int(std::floor(std::log(size) / std::log(1024.0)));
    index = std::clamp(index, 0, kLast);
    const double value = size / std::pow(1024.0, index);
    QString number;
    if (index >= 2) {
        const double rounded = std::round(value * 10.0) / 10.0;
        number = QString::number(rounded, 'f', 1);
        // Drops a trailing ".0", so 2 MiB reads "2 MB".
        if (number.endsWith(QLatin1String(".0")))
            number.chop(2);
    } else if (size < 1) {
        number = QString::number(value, 'g', 2);
    } else {
        number = QString::number(std::llround(value));
    }
    return number + QLatin1Char(' ') + QLatin1String(kUnits[index]);
}
