// rc operations on files and folders.
#include "controller/api.h"

#include <QJsonArray>

#include <stdexcept>

#include "controller/api_job_call.h"
#include "util/dprint.h"
#include "util/rclone_path.h"

using api_job_call::compactJson;

namespace {

// Renders a flag as the words true or false for the debug lines; createDirectoryJob uses it for
// its async argument.
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Writes the full request body as JSON to the debug log, after the summary line each caller logs
// first.
void logBody(const RcBody& body)
{
    dprint::appLogDebug(QString::fromUtf8(body.toJson()));
}

// Builds the body shared by operations/copyfile and operations/movefile. Each remote and path pair
// goes through rclone_path::getFsPath, and its two parts become the fs and relative-path members
// on that side. The async flag goes out as rclone's _async member, which asks the daemon to start
// a background job and answer with its id instead of waiting for the transfer.
RcBody copyOrMoveBody(const QString& srcRemote, const QString& srcPath, const QString& dstRemote,
                      const QString& dstPath, bool async)
{
    const auto [srcFs, srcRel] = rclone_path::getFsPath(srcRemote, srcPath);
    const auto [dstFs, dstRel] = rclone_path::getFsPath(dstRemote, dstPath);
    return RcBody{{QStringLiteral("srcFs"), srcFs},
                  {QStringLiteral("srcRemote"), srcRel},
                  {QStringLiteral("dstFs"), dstFs},
                  {QStringLiteral("dstRemote"), dstRel},
                  {QStringLiteral("_async"), async}};
}

// Builds the summary debug line from the arguments as the caller passed them, before getFsPath
// splits them, so the log shows the names that were chosen.
QString copyOrMoveLine(const QString& endpoint, const QString& srcRemote, const QString& srcPath,
                       const QString& dstRemote, const QString& dstPath)
{
    return QStringLiteral(">>> API: ") + endpoint + QStringLiteral(": srcRemote=") + srcRemote
           + QStringLiteral(", srcPath=") + srcPath + QStringLiteral(", dstRemote=") + dstRemote
           + QStringLiteral(", dstPath=") + dstPath;
}

}  // namespace

// Only this operation sets the too-many-open-files rule, so when start meets that error it reports
// it through API::reportTooManyOpenFiles instead of logging a plain exception. The result is
// whatever api_job_call::start returns: a non-negative job id, or -1 on any failure.
QCoro::Task<qint64> API::copyFileJob(QString srcRemote, QString srcPath, QString dstRemote,
                                     QString dstPath, bool async, JobGroupType kind)
{
    const QString endpoint = QStringLiteral("operations/copyfile");
    dprint::appLogDebug(copyOrMoveLine(endpoint, srcRemote, srcPath, dstRemote, dstPath));
    const RcBody body = copyOrMoveBody(srcRemote, srcPath, dstRemote, dstPath, async);
    logBody(body);
    const api_job_call::Texts texts{QStringLiteral("copyFileJob"), QStringLiteral("Failed to copy file"),
         job_group_type::displayText(kind), true};
    co_return co_await api_job_call::start(endpoint, body, texts);
}

// Moves always run as background jobs (_async true). Unlike copyFileJob, a too-many-open-files
// error here is logged as an ordinary exception.
QCoro::Task<qint64> API::moveFileJob(QString srcRemote, QString srcPath, QString dstRemote,
                                     QString dstPath, JobGroupType kind)
{
    const QString endpoint = QStringLiteral("operations/movefile");
    dprint::appLogDebug(copyOrMoveLine(endpoint, srcRemote, srcPath, dstRemote, dstPath));
    const RcBody body = copyOrMoveBody(srcRemote, srcPath, dstRemote, dstPath, true);
    logBody(body);
    const api_job_call::Texts texts{QStringLiteral("moveFileJob"), QStringLiteral("Failed to move file"),
         job_group_type::displayText(kind)};
    co_return co_await api_job_call::start(endpoint, body, texts);
}

// The directory path goes out unchanged as the remote member; only fs passes through prepareFs.
// The call log's job type comes from kind via job_group_type::displayText.
QCoro::Task<qint64> API::createDirectoryJob(QString fs, QString path, JobGroupType kind,
                                            bool async)
{
    dprint::appLogDebug(QStringLiteral(">>> API: createDirectoryJob: fs=") + fs
                        + QStringLiteral(", remote=") + path + QStringLiteral(", async=")
                        + flag(async));
    const RcBody body{{QStringLiteral("fs"), prepareFs(fs)},
               {QStringLiteral("remote"), path},
               {QStringLiteral("_async"), async}};
    const api_job_call::Texts texts{QStringLiteral("createDirectoryJob"), QStringLiteral("Failed to create directory"),
         job_group_type::displayText(kind)};
    co_return co_await api_job_call::start(QStringLiteral("operations/mkdir"), body, texts);
}

// Runs operations/rmdir with _async false, so the daemon answers only after the removal ends. The
// call log's job type is always Delete, whatever started the request.
QCoro::Task<qint64> API::deleteEmptyDirectoryJob(QString fs, QString path)
{
    dprint::appLogDebug(QStringLiteral(">>> API: deleteEmptyDirectoryJob: fs=") + fs
                        + QStringLiteral(", remote=") + path);
    const RcBody body{{QStringLiteral("fs"), prepareFs(fs)},
               {QStringLiteral("remote"), path},
               {QStringLiteral("_async"), false}};
    const api_job_call::Texts texts{QStringLiteral("deleteEmptyDirectoryJob"), QStringLiteral("Failed to delete directory"),
         QStringLiteral("Delete")};
    co_return co_await api_job_call::start(QStringLiteral("operations/rmdir"), body, texts);
}

// Uses operations/purge, which removes the directory with all its contents, and starts it as a
// background job.
QCoro::Task<qint64> API::deleteDirectoryJob(QString fs, QString path)
{
    dprint::appLogDebug(QStringLiteral(">>> API: deleteDirectoryJob: fs=") + fs
                        + QStringLiteral(", remote=") + path);
    const RcBody body{{QStringLiteral("fs"), prepareFs(fs)},
               {QStringLiteral("remote"), path},
               {QStringLiteral("_async"), true}};
    const api_job_call::Texts texts{QStringLiteral("deleteDirectoryJob"), QStringLiteral("Failed to delete directory"),
         QStringLiteral("Delete")};
    co_return co_await api_job_call::start(QStringLiteral("operations/purge"), body, texts);
}

// Turns one path into an rclone filter rule that matches exactly that path from the fs root.
// Leading slashes are dropped and a single one is put back. Each glob sign among backslash, *, ?,
// [, ], { and } gets a backslash before it so it is matched literally. Example: "//a/b*.txt"
// becomes "/a/b\*.txt".
QString API::exactPathRule(const QString& path)
{
    QString rule = QStringLiteral("/");
    QString rest = path;
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    for (const QChar c : rest) {
        if (QStringLiteral("\\*?[]{}").contains(c))
            rule += QLatin1Char('\\');
        rule += c;
    }
    return rule;
}

// Gives the MaxDepth rclone needs to reach files directly inside the folder: the folder's segment
// count plus one. Traced: "" or "/" gives 1, "docs" gives 2, "a/b/" gives 3. A path with any
// forward slash is split on forward slashes only; backslashes are counted only when no forward
// slash is present.
int API::deleteDepth(const QString& folderPath)
{
    // Counted on the trimmed path: "/docs/" reaches as deep as "docs".
    QString trimmed = folderPath;
    while (trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1Char('\\')))
        trimmed.remove(0, 1);
    while (trimmed.endsWith(QLatin1Char('/')) || trimmed.endsWith(QLatin1Char('\\')))
        trimmed.chop(1);
    if (trimmed.isEmpty())
        return 1;
    if (trimmed.contains(QLatin1Char('/')))
        return int(trimmed.split(QLatin1Char('/')).size()) + 1;
    if (trimmed.contains(QLatin1Char('\\')))
        return int(trimmed.split(QLatin1Char('\\')).size()) + 1;
    return 2;
}

QCoro::Task<qint64> API::deleteMultipleFilesJob(QString fs, QString folderPath,
                                                QStringList filePaths)
{
    // An empty list sends no request and yields 0, but it still suspends once so the coroutine
    // finishes from the event loop, as it would after a real request.
    if (filePaths.isEmpty()) {
        co_await api_job_call::suspendOnce();
        co_return 0;
    }
    dprint::appLogDebug(QStringLiteral(">>> API: deleteMultipleFilesJob: fs=") + fs
                        + QStringLiteral(", path=") + folderPath + QStringLiteral(", files=")
                        + QString::number(filePaths.size()));
    // Each rule is anchored at the fs root, so a file of the same name in
    // another folder never matches; the depth keeps rclone from walking
    // deeper than the chosen files.
    QJsonArray rules;
    // Each file path is taken relative to the fs root, not to folderPath; folderPath only sets the
    // depth.
    for (const QString& path : filePaths)
        rules.append(exactPathRule(path));
    // The remote member is empty so the walk starts at the fs root, and the include rules limit
    // the delete to the listed paths.
    const RcBody body{{QStringLiteral("fs"), prepareFs(fs)},
               {QStringLiteral("remote"), QString()},
               {QStringLiteral("_config"),
                QJsonObject{{QStringLiteral("MaxDepth"), deleteDepth(folderPath)}}},
               {QStringLiteral("_async"), true},
               {QStringLiteral("_filter"), QJsonObject{{QStringLiteral("IncludeRule"), rules}}}};
    const api_job_call::Texts texts{QStringLiteral("deleteMultipleFilesJob"), QStringLiteral("Failed to delete files"),
         QStringLiteral("Delete")};
    co_return co_await api_job_call::start(QStringLiteral("operations/delete"), body, texts);
}

// Has three kinds of result: the link text on success; an empty string when the request fails or
// the url member is not text; and std::nullopt only when the answer has no url or a null one.
QCoro::Task<std::optional<QString>> API::getPublicLink(QString fs, QString path)
{
    dprint::appLogDebug(QStringLiteral(">>> API: getPublicLink for remote: ") + fs
                        + QStringLiteral(", path: ") + path);
    const RcBody body{{QStringLiteral("fs"), prepareFs(fs)}, {QStringLiteral("remote"), path}};
    const RcReply reply = co_await call(QStringLiteral("operations/publiclink"), body);
    if (!reply.isSuccess()) {
        logFailure(QStringLiteral("Failed to fetch public link for ") + fs,
                   QStringLiteral("getPublicLink"), reply);
        co_return QString();
    }
    const QJsonValue url = reply.object().value(QStringLiteral("url"));
    // A missing or null url is the one case reported as std::nullopt, letting callers tell an
    // absent link from a failed fetch.
    if (url.isUndefined() || url.isNull()) {
        dprint::appLogError(QStringLiteral("No public link found in the response for ") + fs);
        co_return std::nullopt;
    }
    if (!url.isString()) {
        dprint::appLogError(QStringLiteral("getPublicLink - Error: \"url\" is not a text"));
        co_return QString();
    }
    co_return url.toString();
}

// Asks job/stop to stop the job with this id. It returns true only when the daemon answers with
// success, and false after logging through logFailure otherwise.
QCoro::Task<bool> API::cancelJob(qint64 jobId)
{
    dprint::appLogDebug(QStringLiteral(">>> API: cancelJob: jobId=") + QString::number(jobId));
    const RcBody body{{QStringLiteral("jobid"), jobId}};
    const RcReply reply = co_await call(QStringLiteral("job/stop"), body);
    if (!reply.isSuccess()) {
        logFailure(QStringLiteral("Failed to cancel job"), QStringLiteral("cancelJob"), reply);
        co_return false;
    }
    dprint::appLogDebug(QStringLiteral("Job ") + QString::number(jobId)
                        + QStringLiteral(" cancelled"));
    co_return true;
}
