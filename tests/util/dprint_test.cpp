/*
 * Tests the application log through dprint: the history keeps only the newest 1000 records, appLog
 * turns a level name into a LogLevel, and an unknown name throws invalid_argument before anything
 * is recorded.
 */
#include <gtest/gtest.h>

#include "model/global.h"
#include "util/dprint.h"

TEST(AppLog, KeepsNewestThousandRecords)
{
    Global::logger().clear();
    // 1001 records push out record 0, so the history runs from "1" to "1000".
    for (int i = 0; i < 1001; ++i)
        dprint::appLogInfo(QString::number(i));
    const auto history = Global::logger().history();
    ASSERT_EQ(history.size(), 1000);
    EXPECT_EQ(history.first().message, "1");
    EXPECT_EQ(history.last().message, "1000");
}

TEST(AppLog, LevelsByName)
{
    Global::logger().clear();
    // Each name maps to the level of the same name, and records keep the order they were logged
    // in.
    for (const char* level : {"debug", "error", "warning", "info", "verbose", "critical"})
        dprint::appLog(QString::fromLatin1(level), QStringLiteral("x"));
    const auto history = Global::logger().history();
    ASSERT_EQ(history.size(), 6);
    EXPECT_EQ(history[0].level, dprint::LogLevel::debug);
    EXPECT_EQ(history[1].level, dprint::LogLevel::error);
    EXPECT_EQ(history[5].level, dprint::LogLevel::critical);
}

TEST(AppLog, UnknownLevelFailsAndLogsNothing)
{
    Global::logger().clear();
    try {
        dprint::appLog(QStringLiteral("trace"), QStringLiteral("x"));
        FAIL() << "expected an error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid log level: trace");
    }
    // The throw comes before any record is added, so the log stays empty.
    EXPECT_EQ(Global::logger().size(), 0);
}
