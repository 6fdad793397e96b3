/*
 * Lists a folder's children through the daemon's operations/list call and checks a single folder
 * with operations/stat. fetchChildFileItems can answer from a process-wide cache keyed by
 * connection, remote, path and the two filter flags. Each cache entry is stamped with a generation
 * number, so that only its own timer removes it. Failed list attempts are retried with a doubling
 * pause, except when the folder is reported missing, and a final failure is written to the API
 * call log. The timings live in one global that setTimings replaces; each call reads them when it
 * runs.
 */
#include "controller/provider/file_item_provider.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include "controller/api.h"
#include "controller/provider/api_call_log_provider.h"
#include "controller/provider/file_listing_reader.h"
#include "util/dprint.h"
#include "util/main_page_ref.h"

namespace file_item_provider {

namespace {

Timings gTimings;

struct CacheEntry {
    QList<FileItemPtr> items;
    QElapsedTimer age;
    quint64 generation = 0;

    // Compares against the current cacheLifetime, so shortening it with setTimings expires older
    // entries before their own timers fire.
    bool isExpired() const { return age.elapsed() > gTimings.cacheLifetime.count(); }
};

QHash<QString, CacheEntry>& fileItemCache()
{
    static QHash<QString, CacheEntry> cache;
    return cache;
}

// Only ever grows, and clearCache does not reset it, so a timer left from before a clear cannot
// remove a newer entry under the same key.
quint64 gGeneration = 0;

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The connection is part of the key: the same remote name on another daemon
// is another folder.
QString cacheKey(const FileItem& folder, bool dirsOnly, bool filesOnly)
{
    // Example: Remote "r", Path "a/b", dirsOnly true and filesOnly false give
    // "<serverUrl>|r:a/b:true:false"; a folder with no Remote leaves nothing between '|' and ':'.
    return RcTarget::selected().serverUrl + QLatin1Char('|') + folder.Remote.value_or(QString())
        + QLatin1Char(':') + folder.Path + QLatin1Char(':') + flag(dirsOnly) + QLatin1Char(':')
        + flag(filesOnly);
}

void store(const QString& key, const QList<FileItemPtr>& items)
{
    CacheEntry entry{items, {}, ++gGeneration};
    entry.age.start();
    const quint64 generation = entry.generation;
    fileItemCache().insert(key, std::move(entry));
    // Only this entry's own timer removes it: a newer listing stored under
    // the same key outlives the older timer.
    QTimer::singleShot(gTimings.cacheLifetime, [key, generation] {
        auto& cache = fileItemCache();
        const auto it = cache.constFind(key);
        if (it != cache.constEnd() && it->generation == generation)
            cache.erase(it);
    });
}

bool isNotFound(const RcReply& reply)
{
    // A 404 status, or a failed reply whose body says the directory is missing, counts as not
    // found and stops the retries.
    return reply.statusCode == 404
        || (reply.isFailed() && reply.bodyText().contains(QLatin1String("directory not found")));
}

RcCallOptions attemptOptions()
{
    RcCallOptions options;
    options.limitHeaderWait = true;
    // Each attempt waits at most attemptTimeout for the reply headers.
    options.headerWait = gTimings.attemptTimeout;
    return options;
}

// A listing reads the answer's bytes itself, without a document tree.
RcCallOptions listingOptions()
{
    RcCallOptions options = attemptOptions();
    options.decodeJson = false;
    return options;
}

}  // namespace

const Timings& timings()
{
    return gTimings;
}

void setTimings(const Timings& timings)
{
    gTimings = timings;
}

void clearCache()
{
    // Timers still pending then find no entry to erase.
    fileItemCache().clear();
}

QJsonObject buildOptions(bool dirsOnly, bool filesOnly, const std::optional<QString>& hashType)
{
    // showHash is true only when a hash type is requested.
    QJsonObject options{{QStringLiteral("showOrigIDs"), true},
                        {QStringLiteral("showHash"), hashType.has_value()}};
    if (dirsOnly)
        options.insert(QStringLiteral("dirsOnly"), true);
    if (filesOnly)
        options.insert(QStringLiteral("filesOnly"), true);
    if (hashType)
        options.insert(QStringLiteral("hashTypes"), QJsonArray{*hashType});
    return options;
}

QCoro::Task<FileListing> fetchChildFileItems(FileItemPtr folder, bool dirsOnly,
                                             ListOptions options)
{
    std::optional<QString> key;
    if (options.useCache) {
        key = cacheKey(*folder, dirsOnly, options.filesOnly);
        const auto& cache = fileItemCache();
        if (const auto it = cache.constFind(*key); it != cache.constEnd() && !it->isExpired()) {
            // A zero sleep suspends once through the event loop, so a cached answer arrives
            // asynchronously like a fetched one.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            co_return FileListing{it->items};
        }
    }
    // A folder without a Remote gives an empty listing that is not marked failed.
    if (!folder->Remote) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return FileListing{};
    }

    RcBody body{{QStringLiteral("fs"), API::prepareFs(*folder->Remote)},
                {QStringLiteral("remote"), folder->Path},
                {QStringLiteral("opt"), buildOptions(dirsOnly, options.filesOnly, options.hashType)}};
    // The target is captured once, so every retry goes to the same daemon even if the selection
    // changes in the meantime.
    const RcTarget target = RcTarget::selected();
    // Starts out failed; it is returned only when no attempt produced a listing.
    FileListing result{{}, true, false, QString()};
    std::chrono::milliseconds pause = gTimings.firstPause;
    int attempt = 0;
    // With maxRetries at zero or below, no request is sent and the failed listing comes back with
    // an empty error and no log entry.
    while (attempt < options.maxRetries) {
        RcReply reply = co_await API::callOn(target, QStringLiteral("operations/list"), body,
                                             listingOptions());
        if (reply.isSuccess()) {
            try {
                FileListing listing{file_listing_reader::readListing(reply.body, folder)};
                if (key)
                    store(*key, listing.items);
                co_return listing;
            } catch (const std::exception& e) {
                // A reply the reader cannot parse counts as a failed attempt and is retried.
                reply.error = QString::fromUtf8(e.what());
            }
        } else if (reply.isFailed()) {
            dprint::appLogDebug(QStringLiteral("responseString: ") + reply.bodyText());
            reply.error = QStringLiteral("Failed to load file items: ")
                + QString::number(reply.statusCode) + QStringLiteral(", ") + folder->Path;
        }
        dprint::appLogError(QStringLiteral("fetchChildFileItems - An error occurred: ")
                            + reply.error);
        result.error = reply.error;
        ++attempt;
        // Asking again will not make a missing folder appear.
        if (isNotFound(reply)) {
            result.notFound = true;
            break;
        }
        if (attempt >= options.maxRetries)
            break;
        co_await QCoro::sleepFor(pause);
        // With the defaults and three retries, the pauses are 1000 ms and then 2000 ms; a further
        // pause would be 4000 ms, and pauses never exceed 5000 ms.
        pause = std::min(pause * 2, gTimings.maxPause);
    }
    // This is reached only when every attempt failed for a reason other than not found.
    if (attempt > 0 && !result.notFound) {
        api_call_log_provider::addAPICallLog(
            main_page::globalRef(), QStringLiteral("ERROR"), QStringLiteral("File List"),
            OperationStatus::failed,
            QStringLiteral("Failed to fetch file items after ") + QString::number(options.maxRetries)
                + QStringLiteral(" attempts: ") + folder->Remote.value_or(QString())
                + QLatin1Char(':') + folder->Path);
    }
    if (attempt == 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return result;
}

QCoro::Task<QList<FileItemPtr>> fetchChildFileItemList(FileItemPtr folder, bool dirsOnly,
                                                       ListOptions options)
{
    const FileListing listing = co_await fetchChildFileItems(std::move(folder), dirsOnly, options);
    // A failed listing gives an empty list, so callers of this function cannot tell it from an
    // empty folder.
    co_return listing.failed ? QList<FileItemPtr>{} : listing.items;
}

QCoro::Task<FileItemPtr> checkFolderExists(QString fs, QString path)
{
    const RcBody body{{QStringLiteral("fs"), API::prepareFs(fs)},
                      {QStringLiteral("remote"), path},
                      {QStringLiteral("opt"), buildOptions(true, false, std::nullopt)}};
    const RcReply reply = co_await API::call(QStringLiteral("operations/stat"), body, attemptOptions());
    if (!reply.isSuccess())
        co_return FileItemPtr();
    const QJsonValue item = reply.object().value(QStringLiteral("item"));
    if (!item.isObject())
        co_return FileItemPtr();
    try {
        auto folder = std::make_shared<FileItem>(FileItem::fromJson(item.toObject()));
        // Falls back to Path, as entries read from a listing do.
        if (!folder->ID)
            folder->ID = folder->Path;
        folder->Remote = fs;
        co_return folder;
    } catch (const std::exception&) {
        // An exception from FileItem::fromJson also gives a null result.
        co_return FileItemPtr();
    }
}

}  // namespace file_item_provider
