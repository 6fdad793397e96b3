// Folder listing: what turning an operations/list answer into FileItems
// costs next to parsing the same bytes with QJsonDocument alone, and what a
// whole listing through file_item_provider::fetchChildFileItems adds to a
// bare HTTP POST of the same request to the same daemon. The ratios are
// printed at the end (best and median of several interleaved runs).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/file_listing_reader.h"
#include "support/rclone_daemon.h"
#include "support/temp_home.h"

namespace {

// Entries in the synthetic answer used by the parse benchmarks.
constexpr int kAnswerEntries = 100000;
// Empty files created in the daemon's folder for the listing benchmarks.
constexpr int kFolderFiles = 50000;

// Compact, keys sorted: what QJsonDocument writes.
QByteArray makeCompactAnswer()
{
    // QJsonObject keeps its keys sorted, so the members come out in alphabetical order, whatever
    // order is written below.
    QJsonArray list;
    for (int i = 0; i < kAnswerEntries; ++i) {
        const QString name = QStringLiteral("file_%1.txt").arg(i);
        list.append(QJsonObject{{"Path", "some/folder/" + name},
                                {"Name", name},
                                {"Size", 1000 + i},
                                {"MimeType", "text/plain; charset=utf-8"},
                                {"ModTime", "2024-05-01T10:11:12.123456789+02:00"},
                                {"IsDir", false},
                                {"ID", QString::number(i)}});
    }
    return QJsonDocument(QJsonObject{{"list", list}}).toJson(QJsonDocument::Compact);
}

// The same entries laid out as the daemon writes them: indented with tabs,
// members in its order.
QByteArray makeIndentedAnswer()
{
    // Built by concatenation rather than through QJsonDocument, so the tabs and member order are
    // exactly as written. A comma follows every entry except the last; entry 0 has Size 1000 and
    // ID "0".
    QByteArray out = "{\n\t\"list\": [\n";
    for (int i = 0; i < kAnswerEntries; ++i) {
        const QByteArray name = "file_" + QByteArray::number(i) + ".txt";
        out += "\t\t{\n\t\t\t\"Path\": \"some/folder/" + name + "\",\n\t\t\t\"Name\": \"" + name
            + "\",\n\t\t\t\"Size\": " + QByteArray::number(1000 + i)
            + ",\n\t\t\t\"MimeType\": \"text/plain; charset=utf-8\",\n"
              "\t\t\t\"ModTime\": \"2024-05-01T10:11:12.123456789+02:00\",\n\t\t\t\"IsDir\": false,\n"
              "\t\t\t\"ID\": \""
            + QByteArray::number(i) + "\"\n\t\t}" + (i + 1 < kAnswerEntries ? ",\n" : "\n");
    }
    return out + "\t]\n}\n";
}

// Made on first use and kept; main calls both accessors before any benchmark runs, so building
// them is never timed.
const QByteArray& compactAnswer()
{
    static const QByteArray bytes = makeCompactAnswer();
    return bytes;
}

const QByteArray& indentedAnswer()
{
    static const QByteArray bytes = makeIndentedAnswer();
    return bytes;
}

// Parent folder handed to readListing for the synthetic answers; it is made once and reused by
// every run.
FileItemPtr answerFolder()
{
    static const FileItemPtr folder =
        std::make_shared<FileItem>(FileItem{.IsDir = true, .Path = "some/folder", .Remote = "r"});
    return folder;
}

// A failed parse is only reported on stderr; the run goes on and is still timed.
void parseOnly(const QByteArray& answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    if (!doc.isObject())
        std::fprintf(stderr, "the answer does not parse\n");
    benchmark::DoNotOptimize(doc.isObject());
}

// What fetchChildFileItems does with the bytes of a 200 answer.
void parseIntoItems(const QByteArray& answer)
{
    // A count other than kAnswerEntries is printed but does not stop or fail the run.
    const auto items = file_listing_reader::readListing(answer, answerFolder());
    if (items.size() != kAnswerEntries)
        std::fprintf(stderr, "read %lld entries\n", qlonglong(items.size()));
    benchmark::DoNotOptimize(items.size());
}

// ----- the daemon -----

QString gFolder;

// Sets up only once: a non-empty gFolder marks the work as done, so each daemon benchmark and main
// can call it freely. Opening each file for writing creates it empty, and the QFile closes it at
// the end of the loop body. The selected connection carries the daemon's address and credentials.
void prepareDaemon()
{
    if (!gFolder.isEmpty())
        return;
    auto& daemon = RcloneDaemon::shared();
    QString abs;
    gFolder = daemon.newFolder(&abs);
    for (int i = 0; i < kFolderFiles; ++i) {
        QFile file(abs + QStringLiteral("/file_%1.txt").arg(i));
        file.open(QIODevice::WriteOnly);
    }
    ConnectionController::instance().setSelectedConnection(
        ConnectionInfo({.displayName = QStringLiteral("bench"),
                        .remoteAddress = daemon.url(),
                        .userName = daemon.user(),
                        .password = daemon.password()}));
}

// Sends the list request by hand, with Basic authorisation from user:password in base64, a compact
// JSON body and options from buildOptions. It returns the raw bytes of the answer.
QCoro::Task<QByteArray> barePost()
{
    auto& daemon = RcloneDaemon::shared();
    // One client kept across calls, as the rc frame keeps its own: neither
    // side pays for a new client or connection per call.
    static QNetworkAccessManager* client = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkRequest request(QUrl(daemon.url() + "/operations/list"));
    request.setRawHeader("Authorization",
                         "Basic " + (daemon.user() + ":" + daemon.password()).toUtf8().toBase64());
    request.setRawHeader("Content-Type", "application/json");
    const QJsonObject body{{"fs", "data:"},
                           {"remote", gFolder},
                           {"opt", file_item_provider::buildOptions(false, false, std::nullopt)}};
    QNetworkReply* reply = client->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The co_await resumes once the reply has finished; deleteLater frees it after the answer has
    // been read.
    co_await reply;
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    co_return answer;
}

void listThroughDaemon()
{
    // Here the folder names its remote as "data", while the bare request passes fs "data:".
    const auto folder = std::make_shared<FileItem>(FileItem{.IsDir = true, .Path = gFolder, .Remote = "data"});
    const auto listing = QCoro::waitFor(file_item_provider::fetchChildFileItems(folder, false));
    // A wrong count is printed, not treated as a failure.
    if (listing.items.size() != kFolderFiles)
        std::fprintf(stderr, "listing returned %lld entries\n", qlonglong(listing.items.size()));
}

void postThroughDaemon()
{
    benchmark::DoNotOptimize(QCoro::waitFor(barePost()).size());
}

void BM_ParseJsonOnly(benchmark::State& state)
{
    // Argument 0 selects the compact answer and 1 the indented one, giving two cases for each
    // parse benchmark.
    const QByteArray& answer = state.range(0) ? indentedAnswer() : compactAnswer();
    for (auto _ : state)
        parseOnly(answer);
}
BENCHMARK(BM_ParseJsonOnly)->Unit(benchmark::kMillisecond)->ArgName("indented")->Arg(0)->Arg(1);

void BM_ParseIntoFileItems(benchmark::State& state)
{
    const QByteArray& answer = state.range(0) ? indentedAnswer() : compactAnswer();
    for (auto _ : state)
        parseIntoItems(answer);
}
BENCHMARK(BM_ParseIntoFileItems)->Unit(benchmark::kMillisecond)->ArgName("indented")->Arg(0)->Arg(1);

void BM_BareListPost(benchmark::State& state)
{
    prepareDaemon();
    for (auto _ : state)
        postThroughDaemon();
}
BENCHMARK(BM_BareListPost)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FetchChildFileItems(benchmark::State& state)
{
    prepareDaemon();
    for (auto _ : state)
        listThroughDaemon();
}
BENCHMARK(BM_FetchChildFileItems)->Unit(benchmark::kMillisecond)->Iterations(5);

struct Timing {
    double best;
    double median;
};

// Runs two pieces of work alternately, so that a burst of other work on the
// machine falls on both alike; the best run is the least disturbed.
std::pair<Timing, Timing> timeAlternately(const std::function<void()>& first,
                                          const std::function<void()>& second, int runs)
{
    // Needs at least one run, because summary reads the front of each sorted vector. With 9 runs
    // the median is the fifth fastest; with 11 it is the sixth.
    std::vector<double> a;
    std::vector<double> b;
    const auto time = [](const std::function<void()>& work, std::vector<double>& into) {
        QElapsedTimer clock;
        clock.start();
        work();
        into.push_back(clock.nsecsElapsed() / 1e6);
    };
    // In each run the first work is timed before the second, so the two alternate strictly.
    for (int i = 0; i < runs; ++i) {
        time(first, a);
        time(second, b);
    }
    const auto summary = [](std::vector<double>& ms) {
        std::sort(ms.begin(), ms.end());
        return Timing{ms.front(), ms[ms.size() / 2]};
    };
    return {summary(a), summary(b)};
}

// Prints the second timing over the first: a best of 150 ms against 100 ms prints 1.500. The limit
// is only printed next to the ratios.
void report(const char* what, const std::pair<Timing, Timing>& timings, double limit)
{
    const auto& [base, measured] = timings;
    std::printf("%s: best %.3f (%.1f ms / %.1f ms), median %.3f (%.1f ms / %.1f ms), limit %.1f\n",
                what, measured.best / base.best, measured.best, base.best,
                measured.median / base.median, measured.median, base.median, limit);
}

}  // namespace

int main(int argc, char** argv)
{
    pinOutboundTrafficToLoopback();
    TempHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Built once, outside every timing.
    compactAnswer();
    indentedAnswer();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Runs the setup even when the daemon benchmarks were filtered out, because the reports below
    // all use the daemon folder.
    prepareDaemon();
    // Each answer is compared by address with compactAnswer() to choose its label.
    for (const QByteArray* answer : {&compactAnswer(), &indentedAnswer()}) {
        const auto timings = timeAlternately([answer] { parseOnly(*answer); },
                                             [answer] { parseIntoItems(*answer); }, 9);
        report(answer == &compactAnswer() ? "FileItems / QJsonDocument parse, compact answer"
                                          : "FileItems / QJsonDocument parse, indented answer",
               timings, 1.5);
    }
    // The bare POST is the first work of each pair, so it is the base of this ratio.
    report("fetchChildFileItems / bare POST", timeAlternately(postThroughDaemon, listThroughDaemon, 11),
           1.2);
    // What the listing adds to the POST, measured on its own.
    const QByteArray daemonAnswer = QCoro::waitFor(barePost());
    const auto folder = std::make_shared<FileItem>(FileItem{.IsDir = true, .Path = gFolder, .Remote = "data"});
    const auto reading = timeAlternately([&] { QJsonDocument::fromJson(daemonAnswer); },
                                         [&] { file_listing_reader::readListing(daemonAnswer, folder); }, 9);
    // The size in MB is bytes divided by 10^6. reading.second holds the readListing figures, and
    // reading.first.best the QJsonDocument parse alone.
    std::printf("the daemon's answer (%.1f MB): reading it %.1f ms best, %.1f ms median "
                "(QJsonDocument parse alone %.1f ms)\n",
                daemonAnswer.size() / 1e6, reading.second.best, reading.second.median, reading.first.best);
    // The exit code is 0 whatever the ratios are.
    return 0;
}
