/*
 * Packs a short extension into a base-37 number, one digit per character, most significant first.
 */
#include "util/extension_codec.h"

#include <stdexcept>

namespace {

int digitValue(QChar c)
{
    // The padding space is digit 0; '0' to '9' are 1 to 10, and 'a' to 'z' are 11 to 36.
    if (c == QLatin1Char(' '))
        return 0;
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return 1 + (c.unicode() - '0');
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        return 11 + (c.unicode() - 'a');
    return -1;
}

}  // namespace

int ExtensionCodec::extToId(const QString& extension)
{
    // Example: "TXT" becomes " txt" with digits 0, 30, 34, 30, giving ((0*37+30)*37+34)*37+30 =
    // 42358. An empty extension gives 0.
    const QString text = extension.toLower().left(kMaxLength).rightJustified(kMaxLength, QLatin1Char(' '));
    int id = 0;
    for (QChar c : text) {
        const int value = digitValue(c);
        if (value < 0)
            throw std::invalid_argument(("Invalid character in extension: " + QString(c)).toStdString());
        id = id * kBase + value;
    }
    return id;
}

QString ExtensionCodec::extToIdString(const QString& extension)
{
    return QString::number(extToId(extension));
}
