#pragma once

#include <QDateTime>
#include <QList>

// A smoothed transfer speed from running byte totals. Samples are taken at
// most once a second after a warm-up; the rate over the last window of
// samples is blended into the estimate with an exponential smoothing factor,
// so a single slow or fast second moves it only a little.
class SpeedCalculator {
public:
    static constexpr qint64 kWarmUpMs = 3000;
    static constexpr qint64 kWindowMs = 10000;
    static constexpr qint64 kMinSampleGapMs = 1000;
    static constexpr double kSmoothing = 0.2;

    SpeedCalculator();

    // Begins a new batch of transfers at `time`.
    void start(const QDateTime& time = QDateTime::currentDateTime());
    // The running total of bytes since start, as of `now`.
    void update(qint64 totalBytes, const QDateTime& now = QDateTime::currentDateTime());

    // Bytes per second.
    double speed = 0;

    qint64 lastTotalBytes() const { return _lastTotal; }
    const QList<qint64>& byteSamples() const { return _bytes; }
    const QList<qint64>& timeSamplesMs() const { return _times; }

private:
    QDateTime _startTime;
    qint64 _lastTotal = 0;
    QList<qint64> _bytes;
    QList<qint64> _times;
};
