#pragma once

#include <QString>

// File extensions as numbers for the extension statistics of sync runs and
// comparisons: up to four characters in base 37 over " 0-9a-z", padded on
// the left with spaces, so values run from 0 to 37^4 - 1 (1874160).
class ExtensionCodec {
public:
    static constexpr int kMaxLength = 4;
    static constexpr int kBase = 37;

    // Lower-cased, cut to four characters. Throws std::invalid_argument
    // ("Invalid character in extension: <c>") outside the alphabet.
    static int extToId(const QString& extension);
    static QString extToIdString(const QString& extension);
};
