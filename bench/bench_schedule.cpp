// The run-time preview of a schedule: an every-minute schedule listed over
// 3 months (about 130,000 times) must take at most 250 ms, and a schedule
// that never matches (the 30th of February), searched for 100 years, at
// most 50 ms.
#include <benchmark/benchmark.h>

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "util/schedule_util.h"

namespace {

struct Figures {
    double best = 0;
    double median = 0;
    qsizetype count = 0;
};

template <class Call>
Figures measure(benchmark::State& state, Call call)
{
    std::vector<double> ms;
    qsizetype count = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QList<QDateTime> times = call();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        count = times.size();
        benchmark::DoNotOptimize(times);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], count};
}

void report(benchmark::State& state, const char* what, const Figures& f, double limitMs)
{
    state.counters["best_ms"] = f.best;
    state.counters["median_ms"] = f.median;
    state.counters["limit_ms"] = limitMs;
    state.counters["times"] = double(f.count);
    std::printf("%s: %lld times, best %.1f ms, median %.1f ms (limit %.0f ms) -> %s\n", what,
                qlonglong(f.count), f.best, f.median, limitMs,
                f.median <= limitMs ? "meets the target" : "MISSES the target");
}

// A fixed start in the middle of a month, so that every run walks the same
// calendar.
QDateTime start()
{
    return QDateTime(QDate(2026, 3, 14), QTime(10, 17, 30));
}

void BM_EveryMinuteThreeMonths(benchmark::State& state)
{
    const QDateTime now = start();
    const Figures f = measure(state, [&] {
        return schedule_util::getNextRunTimes(QString(), QString(), QString(), QString(), QString(), 3, 0, now);
    });
    report(state, "every minute over 3 months", f, 250);

    // The same wall-clock times as Qt::LocalTime values, the form the
    // preview built before: each one asks the C library for the zone.
    const QList<QDateTime> times =
        schedule_util::getNextRunTimes(QString(), QString(), QString(), QString(), QString(), 3, 0, now);
    const auto t0 = std::chrono::steady_clock::now();
    QList<QDateTime> local;
    local.reserve(times.size());
    for (const QDateTime& time : times)
        local << QDateTime(time.date(), time.time());
    const double localMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.counters["local_time_values_ms"] = localMs;
    std::printf("the same times built as local-time values: %.1f ms\n", localMs);
}
BENCHMARK(BM_EveryMinuteThreeMonths)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_NeverMatchingHundredYears(benchmark::State& state)
{
    const QDateTime now = start();
    const Figures f = measure(state, [&] {
        return schedule_util::getNextRunTimes(QStringLiteral("0"), QStringLiteral("12"), QString(),
                                              QStringLiteral("30"), QStringLiteral("2"), 3, 0, now);
    });
    report(state, "never matching, 100-year walk", f, 50);
}
BENCHMARK(BM_NeverMatchingHundredYears)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
