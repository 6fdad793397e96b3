// Following 200 rclone jobs on the real daemon: the UI thread's event loop
// must stay responsive. A 1 ms watchdog timer records the longest gap between
// its ticks while every job is polled to its end; a gap longer than the
// interval is time the loop spent blocked in one piece of polling work. The
// worst one must stay under 5 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <ctime>
#include <functional>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/job_transfer_provider.h"
#include "db/database_provider.h"
#include "support/rclone_daemon.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "util/provider.h"

using namespace std::chrono_literals;

namespace {

constexpr int kJobs = 200;

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Times every event the loop hands out at its outer level (in CPU time, the
// loop's own work), so the report can name the slowest one (receiver class
// and event type) next to the worst gap.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!_recording || _depth > 0)
            return QApplication::notify(receiver, event);
        ++_depth;
        const QByteArray name = receiver->metaObject()->className();
        const int type = int(event->type());
        const qint64 cpuStart = threadCpuNs();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 ns = threadCpuNs() - cpuStart;
        --_depth;
        if (ns > 1000000)
            ++_overOneMs;
        if (ns > _worstNs) {
            _worstNs = ns;
            _worstWhat = name + " event " + QByteArray::number(type);
        }
        return handled;
    }

    void startRecording()
    {
        _recording = true;
        _worstNs = 0;
        _overOneMs = 0;
        _worstWhat.clear();
    }
    void stopRecording() { _recording = false; }
    double worstMs() const { return double(_worstNs) / 1e6; }
    QByteArray worstWhat() const { return _worstWhat; }
    int eventsOverOneMs() const { return _overOneMs; }

private:
    bool _recording = false;
    int _depth = 0;
    qint64 _worstNs = 0;
    int _overOneMs = 0;
    QByteArray _worstWhat;
};

TimingApplication* timingApp()
{
    return static_cast<TimingApplication*>(QCoreApplication::instance());
}

struct Gaps {
    bool done = false;
    double worstMs = 0;     // wall time, less the interval
    double worstCpuMs = 0;  // most CPU time of this thread within one gap
};

// The longest gap between the ticks of a 1 ms timer, less the interval,
// while the loop runs until `until` holds; and whether it came to hold in
// time. The loop is a plain event loop, as the program's own: a wait that
// sleeps between its passes (QTest::qWaitFor sleeps 10 ms) would be measured
// as a block. The CPU time spent within a gap tells the loop's own
// work apart from time a busy host kept the thread off a core.
Gaps worstGaps(const std::function<bool()>& until, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 lastCpu = threadCpuNs();
    qint64 worst = 0;
    qint64 worstCpu = 0;
    Gaps gaps;
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(1);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        worst = std::max(worst, now - last);
        worstCpu = std::max(worstCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
        if (until()) {
            gaps.done = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    watchdog.start();
    loop.exec();
    watchdog.stop();
    gaps.worstMs = std::max(0.0, double(worst) / 1e6 - 1.0);
    gaps.worstCpuMs = double(worstCpu) / 1e6;
    return gaps;
}

void BM_Follow200Jobs(benchmark::State& state)
{
    QTemporaryDir dbDir;
    database_provider::setDatabaseFilePathOverride(dbDir.filePath(QStringLiteral("talvora.db")));
    RcloneDaemon daemon;
    ConnectionController::instance().setSelectedConnection(daemon.connection(true));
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
    const Gaps idle = worstGaps([] { return false; }, 3000);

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
            const qint64 id = test_support::run(API::syncCopyJob(src, dst, JobGroupType::copy));
            test_support::run(notifier.addJobStatusFetch(id, {dst}, dst, JobGroupType::copy, src));
        }

        timingApp()->startRecording();
        const Gaps gaps = worstGaps([&] { return ended >= kJobs; }, 600000);
        timingApp()->stopRecording();
        if (!gaps.done)
            state.SkipWithError("not every job ended");
        state.counters["jobs"] = kJobs;
        state.counters["worst_block_ms"] = gaps.worstMs;
        state.counters["worst_block_cpu_ms"] = gaps.worstCpuMs;
        state.counters["idle_worst_ms"] = idle.worstMs;
        state.counters["limit_ms"] = 5;
        std::printf("worst event-loop block while following %d jobs: %.2f ms (limit 5 ms; "
                    "idle loop on this machine: %.2f ms)\n",
                    kJobs, gaps.worstMs, idle.worstMs);
        std::printf("most CPU time of this thread between two ticks: %.2f ms (idle loop: %.2f ms)\n",
                    gaps.worstCpuMs, idle.worstCpuMs);
        state.counters["worst_event_cpu_ms"] = timingApp()->worstMs();
        std::printf("slowest single event (thread CPU time): %.2f ms (%s); events over 1 ms: %d\n",
                    timingApp()->worstMs(), timingApp()->worstWhat().constData(),
                    timingApp()->eventsOverOneMs());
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
    TimingApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
