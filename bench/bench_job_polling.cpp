// Following 200 rclone jobs on the real daemon: the UI thread's event loop
// must stay responsive. A 1 ms watchdog timer records the longest gap between
// its ticks while every job is polled to its end; a gap longer than the
// interval is time the loop spent blocked in one piece of polling work. The
// worst one must stay under 5 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <cstdio>
#include <functional>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/job_transfer_provider.h"
#include "db/database_provider.h"
#include "support/rclone_daemon.h"
#include "support/temp_home.h"
#include "util/provider.h"

using namespace std::chrono_literals;

namespace {

constexpr int kJobs = 200;

template <class T>
QCoro::Task<T> suspended(QCoro::Task<T> task)
{
    co_await QCoro::sleepFor(0ms);
    co_return co_await std::move(task);
}
QCoro::Task<void> suspendedVoid(QCoro::Task<void> task)
{
    co_await QCoro::sleepFor(0ms);
    co_await std::move(task);
}

// The longest gap between the ticks of a 1 ms timer, less the interval, while
// the loop runs until `until` holds; and whether it came to hold in time.
std::pair<bool, double> worstGapMs(const std::function<bool()>& until, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 worst = 0;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(1);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    watchdog.start();
    const bool done = QTest::qWaitFor(until, timeoutMs);
    watchdog.stop();
    return {done, std::max(0.0, double(worst) / 1e6 - 1.0)};
}

void BM_Follow200Jobs(benchmark::State& state)
{
    QTemporaryDir dbDir;
    database_provider::setDatabaseFilePathOverride(dbDir.filePath(QStringLiteral("talvora.db")));
    RcloneDaemon daemon;
    ConnectionController::instance().setSelectedConnection(
        ConnectionInfo({.isInternal = true,
                        .displayName = QStringLiteral("Embedded Rclone"),
                        .remoteAddress = daemon.url(),
                        .userName = daemon.user(),
                        .password = daemon.password(),
                        .os = QStringLiteral("linux")}));
    // Polls ten times faster than the program does, so the loop sees more
    // polling work per second than it ever will for real.
    JobStatusNotifier& notifier = job_status_provider::jobStatusProvider();
    JobStatusNotifier::Timing timing;
    timing.tick = 100ms;
    timing.fastPause = 10ms;
    timing.slowPause = 100ms;
    timing.statusInterval = 100ms;
    timing.publishDelay = 50ms;
    notifier.setTiming(timing);
    job_transfer_provider::jobTransferProvider();  // rows rebuilt at every change

    // The same watchdog on an idle loop first: what the machine itself adds
    // (scheduling on a busy host) is not polling work.
    const double idleMs = worstGapMs([] { return false; }, 3000).second;

    for (auto _ : state) {
        int ended = 0;
        QObject::connect(&notifier, &JobStatusNotifier::jobEnded, &notifier, [&] { ++ended; });
        for (int i = 0; i < kJobs; ++i) {
            QString abs;
            const QString src = QStringLiteral("data:") + daemon.newFolder(&abs);
            for (int f = 0; f < 3; ++f) {
                QFile file(abs + QStringLiteral("/f%1.bin").arg(f));
                file.open(QIODevice::WriteOnly);
                file.write(QByteArray(64 * 1024, 'x'));
            }
            const QString dst = QStringLiteral("data:") + daemon.newFolder();
            const qint64 id = QCoro::waitFor(suspended(API::syncCopyJob(src, dst, JobGroupType::copy)));
            QCoro::waitFor(suspendedVoid(
                notifier.addJobStatusFetch(id, {dst}, dst, JobGroupType::copy, src)));
        }

        const auto [done, worstBlockMs] = worstGapMs([&] { return ended >= kJobs; }, 600000);
        if (!done)
            state.SkipWithError("not every job ended");
        state.counters["jobs"] = kJobs;
        state.counters["worst_block_ms"] = worstBlockMs;
        state.counters["idle_worst_ms"] = idleMs;
        state.counters["limit_ms"] = 5;
        std::printf("worst event-loop block while following %d jobs: %.2f ms (limit 5 ms; "
                    "idle loop on this machine: %.2f ms)\n",
                    kJobs, worstBlockMs, idleMs);
    }
    provider::resetAll();
    database_provider::setDatabaseFilePathOverride({});
}
BENCHMARK(BM_Follow200Jobs)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pinOutboundTrafficToLoopback();
    TempHome home;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
