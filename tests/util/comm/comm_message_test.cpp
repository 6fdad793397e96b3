/*
 * Checks the line-framing helpers without a socket: LineBuffer joins chunks into trimmed,
 * non-empty lines and stops for good after a line longer than kMaxLineLength; frame keeps one
 * message on one line; keysEqual compares keys exactly, length included.
 */
#include <gtest/gtest.h>

#include "util/comm_message.h"

namespace {

TEST(CommMessage, LineBufferSplitsAndJoinsChunks)
{
    struct Case {
        QList<QByteArray> chunks;
        QStringList lines;
    };
    // In row three the spaces and \r around answer:3 are trimmed and the blank lines dropped; in
    // row four, text with no final newline is held back and not returned.
    const QList<Case> cases = {
        {{"show_window\nterminate\n"}, {"show_window", "terminate"}},
        {{"show_", "window\n"}, {"show_window"}},
        {{"  answer:3 \r\n", "\n\n"}, {"answer:3"}},
        {{"terminate"}, {}},
    };
    for (const Case& c : cases) {
        comm_message::LineBuffer buffer;
        QStringList lines;
        for (const QByteArray& chunk : c.chunks)
            lines += buffer.feed(chunk);
        EXPECT_EQ(lines, c.lines) << c.chunks.join("|").toStdString();
        EXPECT_FALSE(buffer.overflowed());
    }
}

TEST(CommMessage, LineBufferStopsAtOversizedLine)
{
    comm_message::LineBuffer buffer;
    // One byte over the limit with no newline is enough to overflow; after that even a well-formed
    // line yields nothing.
    EXPECT_TRUE(buffer.feed(QByteArray(comm_message::kMaxLineLength + 1, 'x')).isEmpty());
    EXPECT_TRUE(buffer.overflowed());
    EXPECT_TRUE(buffer.feed("terminate\n").isEmpty());
}

TEST(CommMessage, FrameKeepsOneMessageOnOneLine)
{
    EXPECT_EQ(comm_message::frame("terminate"), QByteArray("terminate\n"));
    // Each \n and \r becomes a space, so "a\nb\r" gives "a b " followed by the single terminating
    // newline.
    EXPECT_EQ(comm_message::frame("a\nb\r"), QByteArray("a b \n"));
}

TEST(CommMessage, KeysEqual)
{
    EXPECT_TRUE(comm_message::keysEqual("abc", "abc"));
    EXPECT_FALSE(comm_message::keysEqual("abc", "abd"));
    EXPECT_FALSE(comm_message::keysEqual("abc", "abcd"));
    EXPECT_FALSE(comm_message::keysEqual("", "abc"));
}

}  // namespace
