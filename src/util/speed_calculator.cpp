/*
 * Turns running byte totals into a smoothed bytes-per-second figure: start() clears the samples
 * and speed, and each update() may add one sample and blend the window's rate into speed.
 */
#include "util/speed_calculator.h"

SpeedCalculator::SpeedCalculator()
{
    start();
}

void SpeedCalculator::start(const QDateTime& time)
{
    _startTime = time;
    _lastTotal = 0;
    _bytes.clear();
    _times.clear();
    speed = 0;
}

void SpeedCalculator::update(qint64 totalBytes, const QDateTime& now)
{
    _lastTotal = totalBytes;
    const qint64 elapsed = _startTime.msecsTo(now);
    // Totals that arrive before the warm-up are remembered but never sampled.
    if (elapsed < kWarmUpMs)
        return;
    if (!_times.isEmpty() && elapsed - _times.last() < kMinSampleGapMs)
        return;
    _bytes.append(totalBytes);
    _times.append(elapsed);
    while (_times.last() - _times.first() > kWindowMs) {
        _times.removeFirst();
        _bytes.removeFirst();
    }
    if (_times.size() < 2)
        return;
    const qint64 spanMs = _times.last() - _times.first();
    const double rate =
        spanMs > 0 ? double(_bytes.last() - _bytes.first()) / (double(spanMs) / 1000.0) : 0.0;
    // Example: with speed 1000 and a window rate of 2000, the new speed is 0.2 * 2000 + 0.8 * 1000
    // = 1200.
    speed = rate * kSmoothing + speed * (1.0 - kSmoothing);
}
