// Rebuilding the jobs-area rows: 50 groups, one of them expanded with 20,000
// files. The rows are rebuilt at every change of the group list, which can
// come about ten times a second per running job; it must stay within 20 ms.
#include <benchmark/benchmark.h>

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "controller/provider/job_transfer_provider.h"

namespace {

QList<std::shared_ptr<JobGroupInfo>> makeGroups()
{
    const QDateTime start = QDateTime::currentDateTime();
    QList<std::shared_ptr<JobGroupInfo>> groups;
    for (int g = 0; g < 50; ++g) {
        auto group = std::make_shared<JobGroupInfo>(
            JobGroupInfo::groupName(g), QStringLiteral("data:source/folder"), QString(),
            QStringLiteral("data:destination/folder"), QString(), JobGroupType::copy,
            start.addSecs(-g), true);
        group->expanded = g == 0;
        const int files = g == 0 ? 20000 : 20;
        for (int f = 0; f < files; ++f) {
            TransferredItem item;
            item.name = QStringLiteral("source/folder/sub%1/file%2.dat").arg(f % 50).arg(f);
            item.size = 4096;
            item.bytes = 4096;
            item.checked = false;
            item.error = QString();
            item.started_at = start.addMSecs(f).toString(Qt::ISODateWithMs);
            item.completed_at = start.addMSecs(f + 250).toString(Qt::ISODateWithMs);
            item.group = group->jobGroupIdString;
            group->transferredItems.put(item);
        }
        // A few files still in transfer.
        for (int f = 0; f < 4; ++f) {
            TransferredItem item;
            item.name = QStringLiteral("source/folder/busy%1.dat").arg(f);
            item.size = 1 << 20;
            item.bytes = 1 << 19;
            item.started_at = start.toString(Qt::ISODateWithMs);
            item.completed_at = start.addSecs(1).toString(Qt::ISODateWithMs);
            group->addTransferredItem(item);
        }
        groups.append(group);
    }
    return groups;
}

void BM_RebuildJobRows(benchmark::State& state)
{
    const auto groups = makeGroups();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QList<TransferJob> rows = JobTransferNotifier::_buildCombinedList(groups);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(rows);
    }
    // The first rebuild also maps the memory the later ones reuse; the
    // machine is shared, so a single run can also lose its processor for a
    // while. The median is the figure held to the limit, the worst is shown.
    state.counters["first_ms"] = ms.front();
    state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["limit_ms"] = 20;
}
BENCHMARK(BM_RebuildJobRows)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
