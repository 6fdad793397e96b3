#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "model/file_item.h"

// The one place that lists folders (rc operations/list) and tests whether a
// folder exists (rc operations/stat).
namespace file_item_provider {

// What a listing came to. A failed listing is never an empty folder: callers
// that compare or mount must look at `failed`.
struct FileListing {
    QList<FileItemPtr> items;
    bool failed = false;
    // The daemon said the folder does not exist (not retried).
    bool notFound = false;
    QString error;
};

struct ListOptions {
    bool filesOnly = false;
    std::optional<QString> hashType;
    int maxRetries = 3;
    // Answer from, and store into, the short-lived cache.
    bool useCache = false;
};

// Lists the children of `folder` (its Remote and Path name the folder).
// Failed attempts are retried with a growing pause; a folder that does not
// exist is not. Each attempt has a time limit.
QCoro::Task<FileListing> fetchChildFileItems(FileItemPtr folder, bool dirsOnly,
                                             ListOptions options = {});
// For callers that only want the items: a failed listing gives no items.
QCoro::Task<QList<FileItemPtr>> fetchChildFileItemList(FileItemPtr folder, bool dirsOnly,
                                                       ListOptions options = {});

// The folder `path` on `fs` (a remote name or a local root); null when the
// daemon does not report it as a folder or the request fails.
QCoro::Task<FileItemPtr> checkFolderExists(QString fs, QString path);

// The "opt" object of a listing.
QJsonObject buildOptions(bool dirsOnly, bool filesOnly, const std::optional<QString>& hashType);

// Timings, injectable for tests.
struct Timings {
    std::chrono::milliseconds firstPause{1000};
    std::chrono::milliseconds maxPause{5000};
    std::chrono::milliseconds attemptTimeout{120000};
    std::chrono::milliseconds cacheLifetime{3000};
};
const Timings& timings();
void setTimings(const Timings& timings);
void clearCache();

}  // namespace file_item_provider
