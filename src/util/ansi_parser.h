#pragma once

#include <QColor>
#include <QList>
#include <QString>

// A run of text with one text colour and one background colour.
struct TextSpan {
    QString text;
    QColor foreground;
    QColor background;
    bool operator==(const TextSpan&) const = default;
};

// Turns text carrying ANSI SGR colour escapes (rclone's output) into coloured
// spans. The colours reached at the end of one parse() carry over to the next.
class AnsiParser {
public:
    static const QColor black, white, transparent, red, green, yellow, orange, blue, purple,
        magenta, cyan;

    explicit AnsiParser(bool isDark);

    void parse(const QString& text);
    // A given colour becomes the foreground and stays for later text.
    void addText(const QString& text, const QColor& color = QColor());
    TextSpan createSpan(const QString& text) const;
    void handleCodes(const QList<int>& codes);

    bool isDark() const { return _isDark; }
    QColor foreground() const { return _foreground; }
    QColor background() const { return _background; }
    const QList<TextSpan>& spans() const { return _spans; }

private:
    bool _isDark;
    QColor _foreground;
    QColor _background;
    QList<TextSpan> _spans;
};
