/*
 * Table-driven checks of AnsiParser. Each case parses one string with the light or dark palette
 * and compares the resulting spans' text, foreground and background. The later tests check that
 * colour state carries over between parse calls and that addText sets it.
 */
#include <gtest/gtest.h>

#include "util/ansi_parser.h"

namespace {

// The single escape character (code 27) that begins each sequence.
const QString ESC = QString(QChar(27));

struct Expected {
    QString text;
    QColor fg;
    QColor bg;
};

struct Case {
    const char* name;
    bool dark;
    QString input;
    QList<Expected> spans;
};

}  // namespace

TEST(AnsiParser, Table)
{
    using P = AnsiParser;
    // The cases show these rules. 33 and 35 map to different colours on dark and light. 39, 40,
    // 49, 0 and an empty code restore the defaults. Bold and 256-colour codes leave the colour
    // unchanged. A sequence cut off at the end is dropped. An escape not followed by "[" stays as
    // text. An unknown final letter starts a new span that keeps the sequence as text.
    const QList<Case> cases = {
        {"plain", false, "abc", {{"abc", P::black, P::transparent}}},
        {"red then reset", false, ESC + "[31mred " + ESC + "[0mplain",
         {{"red ", P::red, P::transparent}, {"plain", P::black, P::transparent}}},
        {"empty code resets", false, ESC + "[31ma" + ESC + "[mb",
         {{"a", P::red, P::transparent}, {"b", P::black, P::transparent}}},
        {"bold ignored", false, ESC + "[1;31mx", {{"x", P::red, P::transparent}}},
        {"yellow on dark", true, ESC + "[33mx", {{"x", P::yellow, P::transparent}}},
        {"orange on light", false, ESC + "[33mx", {{"x", P::orange, P::transparent}}},
        {"magenta on dark", true, ESC + "[35mx", {{"x", P::magenta, P::transparent}}},
        {"purple on light", false, ESC + "[35mx", {{"x", P::purple, P::transparent}}},
        {"white on dark", true, ESC + "[37mx", {{"x", P::white, P::transparent}}},
        {"39 restores black", false, ESC + "[31ma" + ESC + "[39mb",
         {{"a", P::red, P::transparent}, {"b", P::black, P::transparent}}},
        {"backgrounds", false, ESC + "[44mx " + ESC + "[49my",
         {{"x ", P::black, P::blue}, {"y", P::black, P::transparent}}},
        {"40 is transparent", false, ESC + "[41ma" + ESC + "[40mb",
         {{"a", P::black, P::red}, {"b", P::black, P::transparent}}},
        {"256 colours ignored", false, ESC + "[31ma" + ESC + "[38;5;196mx",
         {{"a", P::red, P::transparent}, {"x", P::red, P::transparent}}},
        {"open sequence at end dropped", false, "ab" + ESC + "[", {{"ab", P::black, P::transparent}}},
        {"escape not followed by [ stays text", false, "a" + ESC + "(Bb",
         {{"a" + ESC + "(Bb", P::black, P::transparent}}},
        {"unknown final keeps its text", false, "a" + ESC + "[2Kb",
         {{"a", P::black, P::transparent}, {ESC + "[2Kb", P::black, P::transparent}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnsiParser parser(c.dark);
        parser.parse(c.input);
        // A count mismatch ends the test here, so the indexing below stays in range.
        ASSERT_EQ(parser.spans().size(), c.spans.size());
        for (int i = 0; i < c.spans.size(); ++i) {
            EXPECT_EQ(parser.spans()[i].text, c.spans[i].text);
            EXPECT_EQ(parser.spans()[i].foreground, c.spans[i].fg) << i;
            EXPECT_EQ(parser.spans()[i].background, c.spans[i].bg) << i;
        }
    }
}

TEST(AnsiParser, ColoursCarryOverBetweenCalls)
{
    AnsiParser parser(false);
    // Green set in the first call still applies to text in the second.
    parser.parse(ESC + "[32mone");
    parser.parse("two");
    ASSERT_EQ(parser.spans().size(), 2);
    EXPECT_EQ(parser.spans()[1].foreground, AnsiParser::green);
}

TEST(AnsiParser, AddTextSetsForeground)
{
    AnsiParser parser(false);
    // addText does not interpret the escape. Its colour becomes the current foreground for the
    // next parse.
    parser.addText(ESC + "[31mraw", AnsiParser::blue);
    parser.parse("next");
    ASSERT_EQ(parser.spans().size(), 2);
    EXPECT_EQ(parser.spans()[0].text, ESC + "[31mraw");
    EXPECT_EQ(parser.spans()[1].foreground, AnsiParser::blue);
}
