// rc syncs: as rc jobs, or as an rclone command whose output is returned.
#include "controller/api.h"

#include <QJsonArray>

#include <stdexcept>
#include <variant>

#include "controller/api_job_call.h"
#include "util/dprint.h"
#include "util/json_util.h"

using api_job_call::compactJson;

namespace {

// Writes the whole request body, as its JSON text, to the debug log after the prefix; every caller
// here passes an empty prefix except the bisync job.
void logBody(const QString& prefix, const RcBody& body)
{
    dprint::appLogDebug(prefix + QString::fromUtf8(body.toJson()));
}

// A job that cannot even be described (a bad form value) fails like a
// request: logged, written to the call log with the dialog, -1.
QCoro::Task<qint64> rejectJob(QString operationName, QString jobType, QString error)
{
    co_await api_job_call::suspendOnce();
    RcReply reply;
    reply.error = std::move(error);
    // The reply holds nothing but the error text, so the exception log and the "Sync" call log
    // entry both show the form value's message, and no rc request is ever sent.
    API::logException(operationName, reply);
    API::addCallLog(reply, jobType, true);
    co_return -1;
}

// The sync's "_config", or why it cannot be described.
std::variant<QJsonObject, QString> configOrError(const SyncJobOptions& options)
{
    // In the code shown, syncConfig throws std::invalid_argument only for a maximum depth that is
    // not a whole number. Turning that into the QString alternative lets the job coroutines reject
    // the job without an exception escaping them.
    try {
        return API::syncConfig(options);
    } catch (const std::invalid_argument& e) {
        return QString::fromStdString(e.what());
    }
}

// The final rc answer that ends a streamed command's body. rclone answers
// 200 before the command runs, so only this object tells success from
// failure: "{}" when the command succeeded, an object with "error" (and the
// command's exit status) when it failed. A body that ends in anything else
// was cut short.
struct CommandEnd {
    // Empty when the command succeeded; otherwise the text reported as the failure and appended to
    // the output.
    std::optional<QString> failure;
    int status = 0;  // the command's exit status when the answer names one
};

// Splits the body into its JSON texts and judges only the last one. Example: a body of two log
// lines followed by {} gives no failure and status 0; a body ending in {"error":"x","status":3}
// gives failure "x" and status 3; an empty body gives a failure with status 0.
CommandEnd commandEnd(const QString& body)
{
    const QStringList objects = json_util::extractJsonStrings(body);
    if (objects.isEmpty())
        return {QStringLiteral("the command ended without an answer")};
    // A last text that is not a JSON object gives an empty QJsonObject, which has no "error" and
    // so reads as success.
    const QJsonObject last = QJsonDocument::fromJson(objects.last().toUtf8()).object();
    // An absent or non-integer "status" counts as 0.
    const int status = last.value(QStringLiteral("status")).toInt(0);
    // An object with "level" is one of the command's own JSON log lines (both commands pass
    // --use-json-log=true), so the final answer never followed it.
    if (last.contains(QStringLiteral("level")))
        return {QStringLiteral("the command ended without an answer"), status};
    const QJsonValue error = last.value(QStringLiteral("error"));
    // An absent, null or empty "error" means the command succeeded.
    if (error.isUndefined() || error.isNull() || error.toString().isEmpty())
        return {std::nullopt, status};
    return {error.isString() ? error.toString() : compactJson(last), status};
}

// The failure as one more log line of the command's own form, so readers of
// the output find it with rclone's error lines.
QString withFailureLine(const QString& body, const QString& failure)
{
    // Example: body "a" and failure "x" give "a\n{"level":"error","msg":"x"}\n".
    const QJsonObject line{{QStringLiteral("level"), QStringLiteral("error")},
                           {QStringLiteral("msg"), failure}};
    QString text = body;
    // Puts the added line on its own line; an empty body gets no leading newline.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text + compactJson(line) + QLatin1Char('\n');
}

// failedText is passed to logFailed and logFailure; operationName starts the error log line and is
// also passed to logFailure.
struct CommandTexts {
    QString operationName;
    QString failedText;
    bool callLog = false;  // "Sync" entries with the dialog
};

// Runs core/command and returns its output text. A request that fails outright gives an empty
// string; a request that succeeds has its last JSON object checked by commandEnd, and a failed
// command is logged and returned with a failure line appended.
QCoro::Task<QString> runCommand(RcBody body, CommandTexts texts)
{
    // The body streams while the command runs; the answer may begin late.
    RcCallOptions options;
    options.limitHeaderWait = false;
    // The streamed body is many JSON texts in a row, not one object.
    options.requireObject = false;
    RcReply reply = co_await API::call(QStringLiteral("core/command"), std::move(body), options);
    // A 200 with no network error that is still an exception is only the streamed body failing to
    // parse as a single JSON value. It is turned back into a success so that its text is examined
    // below.
    if (reply.isException() && reply.statusCode == 200
        && reply.networkError == QNetworkReply::NoError) {
        // Not JSON as a whole: the streamed log lines and the final answer.
        reply.outcome = OperationStatus::success;
        reply.error.clear();
    }
    if (reply.isSuccess()) {
        const QString output = reply.bodyText();
        const CommandEnd end = commandEnd(output);
        if (const auto& failure = end.failure) {
            RcReply failed = reply;
            failed.outcome = OperationStatus::failed;
            // The call log gets the command's exit status as its status code when the answer names
            // one, else 500. Example: "status":2 gives 2, and an answer with no status gives 500.
            failed.statusCode = end.status > 0 ? end.status : 500;
            API::logFailed(texts.failedText, failed);
            dprint::appLogError(texts.operationName + QStringLiteral(" - Error: ") + *failure);
            if (texts.callLog)
                API::addCallLog(failed, QStringLiteral("Sync"), true);
            // The caller still gets the full output with the failure as its last line, not an
            // empty string.
            co_return withFailureLine(output, *failure);
        }
        if (texts.callLog)
            API::addCallLog(reply, QStringLiteral("Sync"), true, QString());
        co_return output;
    }
    // Empty text is returned only here: on success, commandEnd finds at least one object, and a
    // failure always has a line appended.
    API::logFailure(texts.failedText, texts.operationName, reply);
    if (texts.callLog)
        API::addCallLog(reply, QStringLiteral("Sync"), true);
    co_return QString();
}

}  // namespace

// Builds the rc "_config" object from the job options. Example: a maximum depth of " 3 " becomes
// the number 3, while "3.5" or "" throws std::invalid_argument with the text shown to the user.
QJsonObject API::syncConfig(const SyncJobOptions& options)
{
    QJsonObject config{{QStringLiteral("Transfers"), options.transfers},
                       {QStringLiteral("Checkers"), options.checkers},
                       {QStringLiteral("MultiThreadStreams"), options.multiThreadStreams},
                       {QStringLiteral("Retries"), options.retries},
                       {QStringLiteral("CheckSum"), options.checkSum}};
    if (options.maxDepth) {
        // rclone refuses the depth as a JSON string.
        bool ok = false;
        const int depth = options.maxDepth->trimmed().toInt(&ok);
        if (!ok)
            throw std::invalid_argument(
                ("Maximum depth is not a whole number: " + *options.maxDepth).toStdString());
        config.insert(QStringLiteral("MaxDepth"), depth);
    }
    return config;
}

// Builds the rc "_filter" object. The maximum size gets an "M" suffix ("10" becomes "10M"), the
// maximum age is passed as it is, and "ExcludeRule" is always present, as an empty array when
// there are no rules.
QJsonObject API::syncFilter(const SyncJobOptions& options)
{
    QJsonObject filter;
    if (options.maxAge)
        filter.insert(QStringLiteral("MaxAge"), *options.maxAge);
    if (options.maxSize)
        filter.insert(QStringLiteral("MaxSize"), *options.maxSize + QLatin1Char('M'));
    filter.insert(QStringLiteral("ExcludeRule"), QJsonArray::fromStringList(options.excludeRules));
    return filter;
}

// The command line counterpart of syncConfig and syncFilter, with the two paths first. The maximum
// depth is passed as text without the whole-number check, and --resync and --force are added only
// for bisync.
QStringList API::syncCommandArguments(const QString& srcFs, const QString& dstFs,
                                      const SyncCommandOptions& options)
{
    // --use-json-log=true is what lets commandEnd tell rclone's log lines, which carry "level",
    // from the final answer.
    QStringList args{srcFs,
                     dstFs,
                     QStringLiteral("--transfers=") + QString::number(options.transfers),
                     QStringLiteral("--multi-thread-streams=")
                         + QString::number(options.multiThreadStreams),
                     QStringLiteral("--checkers=") + QString::number(options.checkers),
                     QStringLiteral("--retries=") + QString::number(options.retries),
                     QStringLiteral("--use-json-log=true"),
                     QStringLiteral("--log-level=NOTICE")};
    if (!options.configPath.isEmpty())
        args << QStringLiteral("--config=") + options.configPath;
    if (options.dryRun)
        args << QStringLiteral("--dry-run");
    if (options.isBisync && options.resync)
        args << QStringLiteral("--resync");
    if (options.checkSum)
        args << QStringLiteral("--checksum");
    if (options.isBisync && options.force)
        args << QStringLiteral("--force");
    if (options.createEmptySrcDirs)
        args << QStringLiteral("--create-empty-src-dirs");
    if (options.maxAge)
        args << QStringLiteral("--max-age=") + *options.maxAge;
    if (options.maxDepth)
        args << QStringLiteral("--max-depth=") + *options.maxDepth;
    if (options.maxSize)
        args << QStringLiteral("--max-size=") + *options.maxSize + QLatin1Char('M');
    // One --exclude argument for each rule, in order; for example, rules "*.tmp" and "cache/" give
    // two arguments.
    for (const QString& rule : options.excludeRules)
        args << QStringLiteral("--exclude=") + rule;
    return args;
}

// Starts an asynchronous sync/copy rc job that always creates empty source directories; kind only
// supplies the job type text for the logs and the call log.
QCoro::Task<qint64> API::syncCopyJob(QString srcFs, QString dstFs, JobGroupType kind)
{
    const QString jobType = job_group_type::displayText(kind);
    dprint::appLogDebug(QStringLiteral(">>> API: sync/copy: src=") + srcFs
                        + QStringLiteral(", dst=") + dstFs + QStringLiteral(", job type=")
                        + jobType);
    const RcBody body{{QStringLiteral("srcFs"), srcFs},
                      {QStringLiteral("dstFs"), dstFs},
                      {QStringLiteral("createEmptySrcDirs"), true},
                      {QStringLiteral("_async"), true}};
    logBody(QString(), body);
    const api_job_call::Texts texts{QStringLiteral("syncCopyJob"), QStringLiteral("Failed to sync/copy"), jobType};
    co_return co_await api_job_call::start(QStringLiteral("sync/copy"), body, texts);
}

// Like syncCopyJob, but sync/move also deletes the empty source directories left behind, and the
// debug line omits the job type.
QCoro::Task<qint64> API::syncMoveJob(QString srcFs, QString dstFs, JobGroupType kind)
{
    dprint::appLogDebug(QStringLiteral(">>> API: sync/move: src=") + srcFs
                        + QStringLiteral(", dst=") + dstFs);
    const RcBody body{{QStringLiteral("srcFs"), srcFs},
                      {QStringLiteral("dstFs"), dstFs},
                      {QStringLiteral("createEmptySrcDirs"), true},
                      {QStringLiteral("deleteEmptySrcDirs"), true},
                      {QStringLiteral("_async"), true}};
    logBody(QString(), body);
    const api_job_call::Texts texts{QStringLiteral("syncMoveJob"), QStringLiteral("Failed to sync/move"),
         job_group_type::displayText(kind)};
    co_return co_await api_job_call::start(QStringLiteral("sync/move"), body, texts);
}

// An invalid maximum depth rejects the job before any request is sent; otherwise the options
// become the body's "_config" and "_filter".
QCoro::Task<qint64> API::syncSyncJob(QString srcFs, QString dstFs, SyncJobOptions options)
{
    dprint::appLogDebug(QStringLiteral(">>> API: sync/sync: src=") + srcFs
                        + QStringLiteral(", dst=") + dstFs);
    const auto config = configOrError(options);
    if (const QString* invalid = std::get_if<QString>(&config))
        co_return co_await rejectJob(QStringLiteral("syncSyncJob"), QStringLiteral("Sync"), *invalid);
    const RcBody body{{QStringLiteral("srcFs"), srcFs},
                      {QStringLiteral("dstFs"), dstFs},
                      {QStringLiteral("createEmptySrcDirs"), options.createEmptySrcDirs},
                      {QStringLiteral("_async"), true},
                      {QStringLiteral("_config"), std::get<QJsonObject>(config)},
                      {QStringLiteral("_filter"), syncFilter(options)}};
    logBody(QString(), body);
    const api_job_call::Texts texts{QStringLiteral("syncSyncJob"), QStringLiteral("Failed to sync/sync"),
         QStringLiteral("Sync")};
    co_return co_await api_job_call::start(QStringLiteral("sync/sync"), body, texts);
}

// The bisync job takes path1 and path2 rather than srcFs and dstFs, and sends checkSync as a
// string, not a boolean.
QCoro::Task<qint64> API::syncBisyncJob(QString path1, QString path2, SyncJobOptions options)
{
    dprint::appLogDebug(QStringLiteral(">>> API: syncBisyncJob: src=") + path1
                        + QStringLiteral(", dst=") + path2);
    const auto config = configOrError(options);
    if (const QString* invalid = std::get_if<QString>(&config))
        co_return co_await rejectJob(QStringLiteral("syncBisyncJob"), QStringLiteral("Sync"), *invalid);
    // rclone 1.60 refuses a bisync without a check-sync mode; "true" is its
    // command line default (compare the listings at the end of the run).
    const RcBody body{{QStringLiteral("path1"), path1},
                      {QStringLiteral("path2"), path2},
                      {QStringLiteral("resync"), options.resync},
                      {QStringLiteral("checkSync"), QStringLiteral("true")},
                      {QStringLiteral("createEmptySrcDirs"), options.createEmptySrcDirs},
                      {QStringLiteral("force"), options.force},
                      {QStringLiteral("_async"), true},
                      {QStringLiteral("_config"), std::get<QJsonObject>(config)},
                      {QStringLiteral("_filter"), syncFilter(options)}};
    logBody(QStringLiteral("syncBiSyncJob: "), body);
    const api_job_call::Texts texts{QStringLiteral("syncBisyncJob"), QStringLiteral("Failed to sync/bisync"),
         QStringLiteral("Sync")};
    co_return co_await api_job_call::start(QStringLiteral("sync/bisync"), body, texts);
}

// Runs the sync or bisync command synchronously, streaming its JSON log, and adds a "Sync" call
// log entry for the outcome.
QCoro::Task<QString> API::runSyncJobWithCoreCommand(QString srcFs, QString dstFs,
                                                    SyncCommandOptions options)
{
    dprint::appLogDebug(QStringLiteral(">>> API: core/command: src=") + srcFs
                        + QStringLiteral(", dst=") + dstFs);
    const RcBody body{
        {QStringLiteral("command"),
         options.isBisync ? QStringLiteral("bisync") : QStringLiteral("sync")},
        {QStringLiteral("arg"),
         QJsonArray::fromStringList(syncCommandArguments(srcFs, dstFs, options))},
        {QStringLiteral("_async"), false},
        {QStringLiteral("returnType"), QStringLiteral("STREAM")}};
    const CommandTexts texts{QStringLiteral("runSyncJobWithCoreCommand"),
                             QStringLiteral("Failed to dry run"), true};
    co_return co_await runCommand(body, texts);
}

// Runs dedupe in rename mode at DEBUG log level. callLog is left false, so no call log entry is
// written.
QCoro::Task<QString> API::dedupeWithCoreCommand(QString fsString)
{
    dprint::appLogDebug(QStringLiteral(">>> API: core/command: path=") + fsString);
    const RcBody body{{QStringLiteral("command"), QStringLiteral("dedupe")},
                      {QStringLiteral("arg"),
                       QJsonArray{fsString, QStringLiteral("--dedupe-mode=rename"),
                                  QStringLiteral("--use-json-log=true"),
                                  QStringLiteral("--log-level=DEBUG")}},
                      {QStringLiteral("_async"), false},
                      {QStringLiteral("returnType"), QStringLiteral("STREAM")}};
    const CommandTexts texts{QStringLiteral("dedupeWithCoreCommand"),
                             QStringLiteral("Failed to dedupe")};
    co_return co_await runCommand(body, texts);
}
