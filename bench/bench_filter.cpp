// The local filter deciding 100,000 paths against 50 rules (globs with "**",
// braces, character classes and one regular expression), as the preview of
// a job's exclude rules does for a large tree. One pass must stay within
// 300 ms; every rule is compiled once, when it is added.
#include <benchmark/benchmark.h>

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "util/rclone_filter.h"

namespace {

// Number of generated paths; every timed pass decides all of them.
constexpr int kPaths = 100000;
// The printed verdict compares this limit with the median pass, not the best one.
constexpr double kLimitMs = 300;

// Rules in the order they are handed to addRules; the include lines sit just before the final "-
// **".
QStringList rules()
{
    QStringList lines{
        "- *.tmp",
        "- *.temp",
        "- *.swp",
        "- *~",
        "- .DS_Store",
        "- [Tt]humbs.db",
        "- desktop.ini",
        "- *.{bak,old,orig}",
        "- *.[oa]",
        "- *.so",
        "- *.py[cod]",
        "- **/__pycache__/**",
        "- **/node_modules/**",
        "- /build/**",
        "- /dist/",
        "- **/.git/**",
        "- .svn/",
        "- **/target/**",
        "- *.class",
        "- *.{jar,war,ear}",
        "- *.log",
        "- logs/**",
        "- *.{gdoc,gsheet,gslides,gdraw}",
        "- *.{iso,img,dmg}",
        "- cache/",
        "- **/.cache/**",
        "- *.part",
        "- *.crdownload",
        "- ~$*",
        "- .~lock.*#",
        "- *.[Tt][Mm][Pp]",
        "- /private/**",
        "- **/secret*",
        "- *.key",
        "- *.pem",
        "- file?.dat",
        "- backup-20[0-9][0-9]-*.tar",
        "- **/tmp/*",
        "- {{.*\\.bak[0-9]+}}",
        "- *.{mp4,mkv,avi,mov}",
        "- photos/**/raw/*.{cr2,nef}",
        "- *.vmdk",
        "- *.lock",
        "- Icon\\r",
        "- .Trash-*/",
        "- *.sqlite-{wal,shm}",
        "- /scratch*/**",
        "+ /projects/**",
        "+ *.{txt,md,doc,docx,pdf}",
        "- **",
    };
    return lines;
}

// Path i takes its top folder from i % 8, its module from i % 97, its sub folder from i % 13 and
// its extension from i % 20. It gains node_modules/pkg/ when i is a multiple of 11 and raw/ when i
// is a multiple of 17. For i = 22 this gives /base/docs/module22/sub9/node_modules/pkg/file22.cpp.
QStringList paths()
{
    static const char* extensions[] = {"txt", "md", "cpp", "h", "jpg", "png", "log", "tmp", "pdf", "py",
                                       "pyc", "o", "docx", "bak", "bak3", "mp4", "json", "dat", "lock", "xml"};
    static const char* tops[] = {"projects", "home/user", "photos/2024", "build", "src", "media", "docs", "shared"};
    QStringList list;
    list.reserve(kPaths);
    for (int i = 0; i < kPaths; ++i) {
        QString path = QStringLiteral("/base/");
        path += QLatin1String(tops[i % 8]);
        path += QStringLiteral("/module%1/sub%2/").arg(i % 97).arg(i % 13);
        if (i % 11 == 0)
            path += QStringLiteral("node_modules/pkg/");
        if (i % 17 == 0)
            path += QStringLiteral("raw/");
        path += QStringLiteral("file%1.").arg(i);
        path += QLatin1String(extensions[i % 20]);
        list << path;
    }
    return list;
}

void BM_FilterPaths(benchmark::State& state)
{
    const QStringList lines = rules();
    const QStringList all = paths();

    // Adding the rules is timed once, outside the benchmark loop, and reported as compile_ms.
    const auto c0 = std::chrono::steady_clock::now();
    RcloneFilter filter;
    filter.addRules(lines);
    const double compileMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count();

    // The same rules matched by their expressions alone: the figure the
    // plain-text shortcuts are measured against, and a check that they never
    // change a verdict.
    RcloneFilter plain = filter;
    for (FilterRule& rule : plain.rules) {
        rule.literalPrefix.clear();
        rule.literalSuffixes.clear();
        rule.requiredText.clear();
        rule.suffixDecides = false;
    }
    // The stripped copy's verdicts are only stored during its timed pass, so that pass does
    // nothing but decide paths. The comparison with the full filter comes afterwards, outside that
    // timing.
    std::vector<bool> plainVerdicts;
    plainVerdicts.reserve(all.size());
    const auto p0 = std::chrono::steady_clock::now();
    for (const QString& path : all)
        plainVerdicts.push_back(plain.shouldExclude(path, QStringLiteral("/base"), false));
    const double plainMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p0).count();
    int plainExcluded = 0;
    int disagreements = 0;
    // Every path is decided once more by the full filter here, untimed; each mismatch adds one to
    // disagreements.
    for (qsizetype i = 0; i < all.size(); ++i) {
        plainExcluded += plainVerdicts[i] ? 1 : 0;
        disagreements += plainVerdicts[i] != filter.shouldExclude(all[i], QStringLiteral("/base"), false) ? 1 : 0;
    }

    std::vector<double> ms;
    int excluded = 0;
    for (auto _ : state) {
        // Reset on each pass, so the printed count is that of the last pass alone.
        excluded = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (const QString& path : all)
            excluded += filter.shouldExclude(path, QStringLiteral("/base"), false) ? 1 : 0;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(excluded);
    }
    // With ten passes, the median taken below is the sixth fastest (index 5), and front() is the
    // best.
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    state.counters["rules"] = double(filter.rules.size());
    state.counters["compile_ms"] = compileMs;
    state.counters["best_ms"] = ms.front();
    state.counters["median_ms"] = median;
    state.counters["limit_ms"] = kLimitMs;
    state.counters["expressions_only_ms"] = plainMs;
    std::printf("%d paths x %lld rules: best %.1f ms, median %.1f ms (limit %.0f ms) -> %s; "
                "%d excluded; rules compiled once in %.2f ms\n",
                kPaths, qlonglong(filter.rules.size()), ms.front(), median, kLimitMs,
                median <= kLimitMs ? "meets the target" : "MISSES the target", excluded, compileMs);
    std::printf("expressions alone (and the shortcuts' verdicts checked): %.1f ms, %d excluded, "
                "%d verdicts differ\n",
                plainMs, plainExcluded, disagreements);
    // Differing verdicts fail the benchmark even when the time meets the limit.
    if (disagreements != 0)
        state.SkipWithError("the shortcuts changed verdicts");
}
BENCHMARK(BM_FilterPaths)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
