/*
 * Converts text with ANSI SGR colour escapes into TextSpan runs, each carrying the foreground and
 * background in force when it was cut. parse() runs a three-state scanner (plain text, after ESC,
 * inside a bracket sequence) and hands the numeric parameters of each sequence ending in 'm' to
 * handleCodes(). It cuts a span whenever the colours may change. The current colours and the span
 * list live in the object and persist across calls, and addText() appends spans without scanning.
 * The yellow, magenta and white codes map to different colours depending on the dark flag given at
 * construction.
 */
#include "util/ansi_parser.h"

const QColor AnsiParser::black = QColor::fromRgba(0xFF000000);
const QColor AnsiParser::white = QColor::fromRgba(0xFFFFFFFF);
const QColor AnsiParser::transparent = QColor::fromRgba(0x00000000);
const QColor AnsiParser::red = QColor::fromRgba(0xFFF44336);
const QColor AnsiParser::green = QColor::fromRgba(0xFF4CAF50);
const QColor AnsiParser::yellow = QColor::fromRgba(0xFFFFEB3B);
const QColor AnsiParser::orange = QColor::fromRgba(0xFFFF9800);
const QColor AnsiParser::blue = QColor::fromRgba(0xFF2196F3);
const QColor AnsiParser::purple = QColor::fromRgba(0xFF9C27B0);
const QColor AnsiParser::magenta = QColor::fromRgba(0xFFFF00FF);
const QColor AnsiParser::cyan = QColor::fromRgba(0xFF00BCD4);

// Starts as after an SGR reset: black text on a transparent background.
AnsiParser::AnsiParser(bool isDark)
    : _isDark(isDark), _foreground(black), _background(transparent)
{
}

void AnsiParser::parse(const QString& text)
{
    enum class State { text, escape, sequence };
    State state = State::text;
    QString plain;
    QString escape;
    QList<int> codes;
    // The parameter being accumulated; codes holds those already ended by ';'.
    int value = 0;

    // Cuts the pending plain text into a span with the colours in force now; it must run before
    // colours change so earlier text keeps its own colours.
    auto flush = [&] {
        if (!plain.isEmpty()) {
            _spans.append(createSpan(plain));
            plain.clear();
        }
    };

    for (const QChar ch : text) {
        switch (state) {
        case State::text:
            // Code 27 is ESC; the text collected so far waits in plain until the sequence ends.
            if (ch.unicode() == 27) {
                escape = ch;
                codes.clear();
                value = 0;
                state = State::escape;
            } else {
                plain += ch;
            }
            break;
        case State::escape:
            escape += ch;
            if (ch == u'[') {
                state = State::sequence;
            } else {
                // An ESC not followed by '[' is not treated as a sequence: both characters go back
                // into the text as they were.
                plain += escape;
                state = State::text;
            }
            break;
        case State::sequence:
            escape += ch;
            if (ch >= u'0' && ch <= u'9') {
                // Digits build a decimal number: "31" gives 3, then 3*10+1 = 31.
                value = value * 10 + (ch.unicode() - u'0');
            } else if (ch == u';') {
                codes.append(value);
                value = 0;
            } else {
                // Any other character ends the sequence; the flush runs in both branches, so text
                // before a non-'m' sequence becomes its own span even though the colours stay.
                flush();
                if (ch == u'm') {
                    // The last parameter has no ';' after it, so it is appended here: ESC "[1;31m"
                    // yields codes {1, 31}, and ESC "[m" yields {0}.
                    codes.append(value);
                    handleCodes(codes);
                } else {
                    // Sequences with any other final character are kept as literal text.
                    plain += escape;
                }
                state = State::text;
            }
            break;
        }
    }
    flush();
}

void AnsiParser::addText(const QString& text, const QColor& color)
{
    // An invalid default colour leaves the current foreground unchanged.
    if (color.isValid())
        _foreground = color;
    _spans.append(createSpan(text));
}

TextSpan AnsiParser::createSpan(const QString& text) const
{
    return {text, _foreground, _background};
}

void AnsiParser::handleCodes(const QList<int>& codes)
{
    // An empty list is treated as a reset; parse() itself always passes at least one code.
    const QList<int> effective = codes.isEmpty() ? QList<int>{0} : codes;
    // Codes are applied left to right, so later ones win: {31, 0} ends at black on transparent.
    for (int code : effective) {
        switch (code) {
        case 0:
            _foreground = black;
            _background = transparent;
            break;
        case 30: _foreground = black; break;
        case 31: _foreground = red; break;
        case 32: _foreground = green; break;
        case 33: _foreground = _isDark ? yellow : orange; break;
        case 34: _foreground = blue; break;
        case 35: _foreground = _isDark ? magenta : purple; break;
        case 36: _foreground = cyan; break;
        case 37: _foreground = _isDark ? white : black; break;
        case 39: _foreground = black; break;
        case 40: _background = transparent; break;
        case 41: _background = red; break;
        case 42: _background = green; break;
        case 43: _background = _isDark ? yellow : orange; break;
        case 44: _background = blue; break;
        case 45: _background = _isDark ? magenta : purple; break;
        case 46: _background = cyan; break;
        case 47: _background = _isDark ? white : black; break;
        case 49: _background = transparent; break;
        // Other codes, such as bold or the bright colours, change nothing.
        default: break;
        }
    }
}
