// One rc call through the request frame against a real daemon: the cost the
// job polling pays up to 30 times a second per running job (calls share the
// thread's client and its open connections).
#include <QCoreApplication>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "support/rclone_daemon.h"
#include "support/temp_home.h"

namespace {

void selectDaemon()
{
    auto& daemon = RcloneDaemon::shared();
    ConnectionController::instance().setSelectedConnection(
        ConnectionInfo({.displayName = QStringLiteral("bench"),
                        .remoteAddress = daemon.url(),
                        .userName = daemon.user(),
                        .password = daemon.password()}));
}

void BM_CoreVersionCall(benchmark::State& state)
{
    selectDaemon();
    for (auto _ : state) {
        const RcReply reply = QCoro::waitFor(API::call(QStringLiteral("core/version")));
        if (!reply.isSuccess())
            state.SkipWithError("core/version failed");
    }
}
BENCHMARK(BM_CoreVersionCall)->Unit(benchmark::kMillisecond);

void BM_CoreStatsCall(benchmark::State& state)
{
    selectDaemon();
    for (auto _ : state) {
        const RcReply reply = QCoro::waitFor(
            API::call(QStringLiteral("core/stats"), RcBody{{"group", QStringLiteral("job/1")}}));
        benchmark::DoNotOptimize(reply.statusCode);
    }
}
BENCHMARK(BM_CoreStatsCall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    pinOutboundTrafficToLoopback();
    TempHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
