#pragma once

#include <QString>

// The input rule of a schedule field: decides whether an edit is kept (the
// new text is returned) or refused (the old text is returned). Texts still
// being typed (ending in "-", "," or "/") pass; the bounds apply to single
// values and to a range's end.
class CustomRangeFormatter {
public:
    CustomRangeFormatter(int min, int max) : _min(min), _max(max) {}

    QString formatEditUpdate(const QString& oldValue, const QString& newValue) const;
    bool accepts(const QString& text) const;

private:
    bool fits(const QString& number) const;

    int _min;
    int _max;
};
