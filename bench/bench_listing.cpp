// Folder listing: what turning an operations/list answer into FileItems adds
// to parsing the JSON, and what a whole listing through
// file_item_provider::fetchChildFileItems adds to a bare HTTP POST of the
// same request. Both ratios are printed at the end.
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

#include <cstdio>
#include <functional>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/provider/file_item_provider.h"
#include "support/rclone_daemon.h"
#include "support/temp_home.h"

namespace {

constexpr int kAnswerEntries = 100000;
constexpr int kFolderFiles = 50000;

QByteArray makeAnswer()
{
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

const QByteArray& answer()
{
    static const QByteArray bytes = makeAnswer();
    return bytes;
}

FileItemPtr answerFolder()
{
    static const FileItemPtr folder =
        std::make_shared<FileItem>(FileItem{.IsDir = true, .Path = "some/folder", .Remote = "r"});
    return folder;
}

void parseOnly()
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer());
    benchmark::DoNotOptimize(doc.isObject());
}

void parseIntoItems()
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer());
    const auto items = file_item_provider::readListing(doc.object(), answerFolder());
    benchmark::DoNotOptimize(items.size());
}

// ----- the daemon -----

QString gFolder;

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

QCoro::Task<qsizetype> barePost()
{
    auto& daemon = RcloneDaemon::shared();
    QNetworkAccessManager client;
    QNetworkRequest request(QUrl(daemon.url() + "/operations/list"));
    request.setRawHeader("Authorization",
                         "Basic " + (daemon.user() + ":" + daemon.password()).toUtf8().toBase64());
    request.setRawHeader("Content-Type", "application/json");
    const QJsonObject body{{"fs", "data:"},
                           {"remote", gFolder},
                           {"opt", file_item_provider::buildOptions(false, false, std::nullopt)}};
    QNetworkReply* reply = client.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    co_await reply;
    const qsizetype size = reply->readAll().size();
    reply->deleteLater();
    co_return size;
}

void listThroughDaemon()
{
    const auto folder = std::make_shared<FileItem>(FileItem{.IsDir = true, .Path = gFolder, .Remote = "data"});
    const auto listing = QCoro::waitFor(file_item_provider::fetchChildFileItems(folder, false));
    if (listing.items.size() != kFolderFiles)
        std::fprintf(stderr, "listing returned %lld entries\n", qlonglong(listing.items.size()));
}

void postThroughDaemon()
{
    benchmark::DoNotOptimize(QCoro::waitFor(barePost()));
}

void BM_ParseJsonOnly(benchmark::State& state)
{
    for (auto _ : state)
        parseOnly();
}
BENCHMARK(BM_ParseJsonOnly)->Unit(benchmark::kMillisecond);

void BM_ParseIntoFileItems(benchmark::State& state)
{
    for (auto _ : state)
        parseIntoItems();
}
BENCHMARK(BM_ParseIntoFileItems)->Unit(benchmark::kMillisecond);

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

// The fastest of several runs: the least disturbed by other work.
double fastestMs(const std::function<void()>& work, int runs)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    pinOutboundTrafficToLoopback();
    TempHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    prepareDaemon();
    const double parse = fastestMs(parseOnly, 7);
    const double items = fastestMs(parseIntoItems, 7);
    const double post = fastestMs(postThroughDaemon, 5);
    const double listing = fastestMs(listThroughDaemon, 5);
    std::printf("parse into FileItems / QJsonDocument parse: %.3f (%.1f ms / %.1f ms, limit 1.5)\n",
                items / parse, items, parse);
    std::printf("fetchChildFileItems / bare POST: %.3f (%.1f ms / %.1f ms, limit 1.2)\n",
                listing / post, listing, post);
    return 0;
}
