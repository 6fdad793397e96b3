/*
 * Tests SpeedCalculator by feeding it byte totals at fixed millisecond offsets from one start
 * time. The tests show no samples during the first 3 s, at most one sample per second, a sliding
 * window of sample times, and a speed blended as 0.2 times the newest rate plus 0.8 times the
 * previous speed.
 */
#include <gtest/gtest.h>

#include "util/speed_calculator.h"

namespace {
const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0));
QDateTime at(qint64 ms)
{
    return kStart.addMSecs(ms);
}
}  // namespace

TEST(SpeedCalculatorTest, WarmUpAndSampleSpacing)
{
    SpeedCalculator calc;
    calc.start(kStart);
    struct Step {
        qint64 ms;
        qint64 total;
        int samples;
    };
    // Each step gives the elapsed milliseconds, the running byte total and the sample count
    // expected after the update; the updates at 500 and 2900 ms come before the first sample at
    // 3000 ms.
    const Step steps[] = {
        {500, 100, 0},   {2900, 200, 0},  // warm-up
        {3000, 300, 1},                   // first sample
        {3500, 400, 1},                   // under 1 s after the last: skipped
        {4000, 800, 2},
    };
    for (const Step& s : steps) {
        calc.update(s.total, at(s.ms));
        EXPECT_EQ(calc.timeSamplesMs().size(), s.samples) << s.ms;
        // The last total follows every update, including the one at 3500 ms that adds no sample.
        EXPECT_EQ(calc.lastTotalBytes(), s.total);
    }
    // 500 bytes over 1 s, blended into 0.
    EXPECT_DOUBLE_EQ(calc.speed, 0.2 * 500.0);
    // Samples store the running totals at sample time, not the bytes added in each interval.
    EXPECT_EQ(calc.byteSamples(), (QList<qint64>{300, 800}));
}

TEST(SpeedCalculatorTest, WindowKeepsTenSeconds)
{
    SpeedCalculator calc;
    calc.start(kStart);
    double expected = 0;
    for (int s = 3; s <= 18; ++s) {
        calc.update(qint64(s) * 1000, at(qint64(s) * 1000));
        // Each step adds 1000 bytes in 1000 ms, so every rate is 1000 B/s; the blend starts once
        // two samples give a first interval.
        if (calc.timeSamplesMs().size() >= 2)
            expected = 1000.0 * 0.2 + expected * 0.8;
    }
    // 16 samples, one a second: a span of exactly 10 s is kept, so eleven.
    ASSERT_EQ(calc.timeSamplesMs().size(), 11);
    // Sample times are milliseconds after kStart, so the oldest kept sample is at 8000 and the
    // newest at 18000.
    EXPECT_EQ(calc.timeSamplesMs().first(), 8000);
    EXPECT_EQ(calc.timeSamplesMs().last(), 18000);
    EXPECT_NEAR(calc.speed, expected, 1e-9);
}

TEST(SpeedCalculatorTest, StartResetsEverything)
{
    SpeedCalculator calc;
    calc.start(kStart);
    calc.update(10, at(3000));
    calc.update(5000, at(4000));
    EXPECT_GT(calc.speed, 0);
    calc.start(at(10000));
    EXPECT_EQ(calc.speed, 0);
    EXPECT_EQ(calc.lastTotalBytes(), 0);
    EXPECT_TRUE(calc.byteSamples().isEmpty());
    // The warm-up counts from the new start, so an update 1000 ms after it adds no sample.
    calc.update(50, at(11000));  // warm-up again
    EXPECT_TRUE(calc.timeSamplesMs().isEmpty());
}
