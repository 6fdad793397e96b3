// rc operations that read the daemon's state: connection test, job status,
// statistics, transfers, disk usage, configuration and remotes.
#include "controller/api.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStorageInfo>

#include <stdexcept>

#include "controller/api_job_call.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/provider/api_call_log_provider.h"
#include "controller/provider/compare_retrieving_provider.h"
#include "model/json_field.h"
#include "util/dprint.h"

namespace {

// Formats a status as "Status Code: 500" for call log details and error texts.
QString statusText(int status)
{
    return QStringLiteral("Status Code: ") + QString::number(status);
}

// Relies on Qt ordering its connection-level errors from ConnectionRefusedError up to
// UnknownNetworkError. The SSL handshake failure is left out because getVersion gives it its own
// case.
bool isSocketFailure(QNetworkReply::NetworkError error)
{
    // Qt's connection-level errors: the request never got an HTTP answer.
    return error >= QNetworkReply::ConnectionRefusedError
           && error <= QNetworkReply::UnknownNetworkError
           && error != QNetworkReply::SslHandshakeFailedError;
}

// Where rclone looks for its configuration file when none is given.
QString rcloneDefaultConfigPath()
{
    // Checked in this order: RCLONE_CONFIG wins when set. Otherwise the file is rclone/rclone.conf
    // under XDG_CONFIG_HOME, or under ~/.config when that is unset. The older ~/.rclone.conf is
    // used only when the newer file is missing and the older one exists. Example: with home
    // /home/u and no variables set, the result is /home/u/.config/rclone/rclone.conf, unless that
    // file is missing and /home/u/.rclone.conf exists.
    const QString fromEnv = qEnvironmentVariable("RCLONE_CONFIG");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    const QString current = configHome + QStringLiteral("/rclone/rclone.conf");
    const QString legacy = QDir::homePath() + QStringLiteral("/.rclone.conf");
    if (!QFileInfo::exists(current) && QFileInfo::exists(legacy))
        return legacy;
    return current;
}

// False when no connection is selected.
bool selectedIsInternal()
{
    const auto connection = ConnectionController::instance().selectedConnection();
    return connection && connection->isInternal;
}

}  // namespace

// Asks the given connection, not the selected one, for core/version and writes the outcome into
// it: its os and rcloneVersion on success, "N/A" for both on any failure. Call log entries go to
// reference and are skipped when it is null. The result's second value is 200 on success, the HTTP
// status on an HTTP failure, and 0 when no HTTP answer came.
QCoro::Task<GetVersionResult> API::getVersion(std::shared_ptr<ConnectionInfo> connection,
                                              QObject* reference)
{
    const RcTarget target = RcTarget::ofHolders(*connection);
    RcReply reply = co_await callOn(target, QStringLiteral("core/version"));
    auto addEntry = [&](const QString& eventType, const QString& jobType, OperationStatus status,
                        const QString& details) {
        if (reference)
            api_call_log_provider::addAPICallLog(reference, eventType, jobType, status, details);
    };
    auto markUnavailable = [&] {
        connection->setOsRaw(QStringLiteral("N/A"));
        connection->rcloneVersion = QStringLiteral("N/A");
    };

    if (reply.isSuccess()) {
        try {
            // Both members are read before the connection changes. An answer missing either leaves
            // the connection as it was and goes to the exception handling, which marks it N/A.
            const QJsonObject answer = reply.object();
            const QString os = stringMember(answer, QStringLiteral("os"));
            const QString version = stringMember(answer, QStringLiteral("version"));
            addEntry(QStringLiteral("INFO"), QStringLiteral("getVersion"),
                     OperationStatus::success, reply.bodyText());
            connection->setOs(os);
            connection->rcloneVersion = version;
            co_return GetVersionResult{true, 200, std::nullopt};
        } catch (const std::exception& e) {
            // The parse failure becomes an exception outcome carrying the parser's message and is
            // handled like any other exception below.
            reply.outcome = OperationStatus::exception;
            reply.error = QString::fromStdString(e.what());
        }
    }
    if (reply.isFailed()) {
        dprint::appLogError(QStringLiteral("❌ Failed to getVersion. Status Code: ")
                            + QString::number(reply.statusCode) + QStringLiteral(", Response: ")
                            + reply.bodyText());
        addEntry(QStringLiteral("ERROR"), QStringLiteral("getVersion"), OperationStatus::failed,
                 statusText(reply.statusCode));
        markUnavailable();
        co_return GetVersionResult{true, reply.statusCode,
                                   QStringLiteral("Failed to getVersion. Response: ")
                                       + reply.bodyText()};
    }

    QString logLine;
    QString jobType = QStringLiteral("getVersion");
    // The cases are tried in order: timeout, then connection-level errors, then an SSL handshake
    // failure while verification is disabled, then anything else. The timeout and SSL cases get
    // their own call log job types so they stand apart in the log.
    if (reply.timedOut) {
        logLine = QStringLiteral("❌ getVersion - Error: Request timed out");
        jobType = QStringLiteral("getVersion timed out");
    } else if (isSocketFailure(reply.networkError)) {
        logLine = QStringLiteral("❌ getVersion - Error: SocketException: ") + reply.error;
    } else if (reply.networkError == QNetworkReply::SslHandshakeFailedError
               && connection->disableSSLVerification) {
        logLine = QStringLiteral(
                      "❌ getVersion - Error: ClientException (possibly SSL related despite "
                      "disable flag): ")
                  + reply.error;
        jobType = QStringLiteral("getVersion SSL Error Despite Disable");
    } else {
        logLine = QStringLiteral("❌ getVersion - Error: ") + reply.error;
    }
    dprint::appLogError(logLine);
    addEntry(QStringLiteral("ERROR"), jobType, OperationStatus::exception, reply.error);
    markUnavailable();
    // Without an HTTP answer the reported status is 0, whatever statusCode holds.
    co_return GetVersionResult{reply.responded(), reply.responded() ? reply.statusCode : 0,
                               reply.error};
}

// Returns a parsed JobStatus on success. Otherwise it returns one with this id, success false and
// an error text. finished is true after an HTTP failure, where the daemon answered about the job.
// It is false after a timeout or other exception, where the job's state is unknown.
QCoro::Task<JobStatus> API::getJobStatus(qint64 jobId)
{
    const RcBody body{{QStringLiteral("jobid"), jobId}};
    RcReply reply = co_await call(QStringLiteral("job/status"), body);
    if (reply.isSuccess()) {
        try {
            co_return JobStatus::fromJson(reply.object());
        } catch (const std::exception& e) {
            reply.outcome = OperationStatus::exception;
            reply.error = QString::fromStdString(e.what());
        }
    }
    JobStatus failed;
    failed.id = jobId;
    failed.success = false;
    if (reply.isFailed()) {
        logFailed(QStringLiteral("Failed to get job ") + QString::number(jobId)
                      + QStringLiteral(" status"),
                  reply);
        // rclone says why ("job not found"); the poller shows it.
        QString error = QStringLiteral("Failed to get job status. ") + statusText(reply.statusCode);
        // The body is parsed again here. A body that is not a JSON object yields an empty object,
        // and then no reason is appended. Example: a 404 answer whose error member is text becomes
        // "Failed to get job status. Status Code: 404: " followed by that text.
        const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
        if (const QJsonValue why = answer.value(QStringLiteral("error")); why.isString())
            error += QStringLiteral(": ") + why.toString();
        failed.finished = true;
        failed.error = error;
        co_return failed;
    }
    // A too-many-open-files error is reported through reportTooManyOpenFiles instead of the plain
    // exception log.
    if (isTooManyOpenFiles(reply))
        reportTooManyOpenFiles(QStringLiteral("getJobStatus"));
    else
        logException(QStringLiteral("getJobStatus"), reply);
    failed.finished = false;
    failed.error = reply.error;
    co_return failed;
}

// Asks for the statistics of the stats group rclone keeps for this job ("job/<id>"). A failed
// request or an unparseable answer yields a default StatsItem.
QCoro::Task<StatsItem> API::coreStatsJob(qint64 jobId)
{
    const RcBody body{{QStringLiteral("group"), QStringLiteral("job/") + QString::number(jobId)}};
    RcReply reply = co_await call(QStringLiteral("core/stats"), body);
    if (reply.isSuccess()) {
        try {
            co_return StatsItem::fromJson(reply.object());
        } catch (const std::exception& e) {
            reply.outcome = OperationStatus::exception;
            reply.error = QString::fromStdString(e.what());
        }
    }
    logFailure(QStringLiteral("Failed to fetch stats"), QStringLiteral("coreStatsJob"), reply, true);
    co_return StatsItem{};
}

// A jobId of -1 sends no group, so the request is not limited to one job. If any element fails to
// parse, the whole result becomes an empty list after logging.
QCoro::Task<QList<TransferredItem>> API::fetchTransferredJob(qint64 jobId)
{
    RcBody body;
    if (jobId != -1)
        body.add(QStringLiteral("group"), QStringLiteral("job/") + QString::number(jobId));
    RcReply reply = co_await call(QStringLiteral("core/transferred"), body);
    if (reply.isSuccess()) {
        try {
            QList<TransferredItem> items;
            const QJsonArray list = json_field::toArray(
                reply.object().value(QStringLiteral("transferred")), QStringLiteral("transferred"));
            for (const QJsonValue& value : list) {
                QJsonObject element = json_field::toObject(value, QStringLiteral("transferred"));
                // A file that rclone skipped as unchanged reports 0 bytes;
                // it counts with its whole size.
                const QJsonValue error = element.value(QStringLiteral("error"));
                const QJsonValue bytes = element.value(QStringLiteral("bytes"));
                // The substitution needs an error member that is an empty string and a bytes value
                // of 0. For example, bytes 0 with size 4096 becomes bytes 4096, while an element
                // with a non-empty error keeps bytes 0.
                if (error.isString() && error.toString().isEmpty() && bytes.isDouble()
                    && bytes.toDouble() == 0)
                    element.insert(QStringLiteral("bytes"), element.value(QStringLiteral("size")));
                items.append(TransferredItem::fromJson(element));
            }
            co_return items;
        } catch (const std::exception& e) {
            reply.outcome = OperationStatus::exception;
            reply.error = QString::fromStdString(e.what());
        }
    }
    logFailure(QStringLiteral("Failed to fetch transferred"), QStringLiteral("fetchTransferredJob"),
               reply, true);
    co_return QList<TransferredItem>{};
}

QCoro::Task<std::optional<DiskUsage>> API::getDiskUsage(QString dir)
{
    // rclone 1.60 has no core/du. The embedded daemon runs on this machine,
    // so its file systems are ours to ask; another daemon reports the space
    // of the file system that holds the folder through operations/about.
    if (selectedIsInternal()) {
        // Suspends once so this branch, which sends no request, still finishes from the event
        // loop.
        co_await api_job_call::suspendOnce();
        const QStorageInfo storage(dir);
        // QStorageInfo resolves the volume that holds dir; an invalid or not-ready volume yields
        // std::nullopt.
        if (!storage.isValid() || !storage.isReady()) {
            dprint::appLogError(QStringLiteral("getDiskUsage - Error: no file system holds ")
                                + dir);
            co_return std::nullopt;
        }
        co_return DiskUsage{dir,
                            {{QStringLiteral("Total"), storage.bytesTotal()},
                             {QStringLiteral("Free"), storage.bytesFree()},
                             {QStringLiteral("Available"), storage.bytesAvailable()}}};
    }
    // dir goes out as the fs exactly as given, without prepareFs.
    const RcBody body{{QStringLiteral("fs"), dir}};
    RcReply reply = co_await call(QStringLiteral("operations/about"), body);
    if (reply.isSuccess()) {
        try {
            const QJsonObject answer = reply.object();
            const qint64 total = json_field::requireInteger(answer, QStringLiteral("total"));
            const qint64 free = json_field::requireInteger(answer, QStringLiteral("free"));
            // Available repeats the free figure from the answer. A throw from requireInteger for
            // total or free sends the reply through the exception path to logFailure.
            co_return DiskUsage{dir,
                                {{QStringLiteral("Total"), total},
                                 {QStringLiteral("Free"), free},
                                 {QStringLiteral("Available"), free}}};
        } catch (const std::exception& e) {
            reply.outcome = OperationStatus::exception;
            reply.error = QString::fromStdString(e.what());
        }
    }
    logFailure(QStringLiteral("Failed to fetch stats"), QStringLiteral("getDiskUsage"), reply);
    co_return std::nullopt;
}

// Returns the config member of config/paths. A parse failure is recast as an exception, so only a
// real 404 reaches the fallback below; every other failure is logged and yields an empty string.
QCoro::Task<QString> API::getConfigPath()
{
    RcReply reply = co_await call(QStringLiteral("config/paths"));
    if (reply.isSuccess()) {
        try {
            co_return json_field::requireText(reply.object(), QStringLiteral("config"));
        } catch (const std::exception& e) {
            reply.outcome = OperationStatus::exception;
            reply.error = QString::fromStdString(e.what());
        }
    }
    if (reply.isFailed() && reply.statusCode == 404) {
        // rclone 1.60 has no config/paths. The embedded daemon reads the
        // file it was started with, or rclone's default; another daemon's own default
        // is what a command on it uses without --config.
        if (!selectedIsInternal())
            co_return QString();
        // For the embedded daemon, the path it was started with wins; an empty one falls back to
        // rcloneDefaultConfigPath.
        const QString configured = EmbeddedRcloneManager::instance().configPath();
        co_return configured.isEmpty() ? rcloneDefaultConfigPath() : configured;
    }
    logFailure(QStringLiteral("Failed to fetch config path"), QStringLiteral("getConfig"), reply);
    co_return QString();
}

// Has three outcomes. It returns the remote names; or an empty list after an HTTP failure (logged
// at debug level only) or when remotes is null or missing; or it throws std::runtime_error for
// anything else, including an answer that isn't a JSON object.
QCoro::Task<QStringList> API::fetchRemoteItems()
{
    RcCallOptions options;
    options.limitHeaderWait = false;
    options.authorizationOnly = true;
    const RcReply reply =
        co_await call(QStringLiteral("config/listremotes"), RcBody::none(), options);
    if (reply.isFailed()) {
        dprint::appLogDebug(
            QStringLiteral("fetchRemoteItems - Failed to fetch remote items. Status Code: ")
            + QString::number(reply.statusCode));
        co_return QStringList{};
    }
    QString error = reply.error;
    // A 200 answer without a network error that still isn't a success is treated as a body that
    // failed to parse. The throw inside the try sends it to the same parse-failure log.
    if (reply.isSuccess() || (reply.statusCode == 200 && reply.networkError == QNetworkReply::NoError)) {
        try {
            if (!reply.isSuccess())
                throw std::runtime_error("not a JSON object");
            const QJsonValue remotes = reply.object().value(QStringLiteral("remotes"));
            if (remotes.isUndefined() || remotes.isNull()) {
                dprint::appLogInfo(QStringLiteral("fetchRemoteItems - No remotes found"));
                co_return QStringList{};
            }
            QStringList names;
            for (const QJsonValue& name : json_field::toArray(remotes, QStringLiteral("remotes")))
                names.append(json_field::toText(name, QStringLiteral("remotes")));
            co_return names;
        } catch (const std::exception&) {
            dprint::appLogError(
                QStringLiteral("fetchRemoteItems - Failed to parse JSON. Response body: ")
                + reply.bodyText());
            error = QStringLiteral("Failed to parse JSON response");
        }
    }
    dprint::appLogError(QStringLiteral("fetchRemoteItems - Error: ") + error);
    throw std::runtime_error("Failed to fetch remote items");
}

// On success, returns the remote's configuration with a remoteName member set to the name asked
// for, replacing any member of that name. Every failure yields an empty object.
QCoro::Task<QJsonObject> API::fetchRemoteDetails(QString name)
{
    const RcBody body{{QStringLiteral("name"), name}};
    const RcReply reply = co_await call(QStringLiteral("config/get"), body);
    if (reply.isSuccess()) {
        QJsonObject details = reply.object();
        details.insert(QStringLiteral("remoteName"), name);
        co_return details;
    }
    if (reply.isFailed())
        dprint::appLogError(QStringLiteral("Failed to fetch details for ") + name
                            + QStringLiteral(". Status Code: ")
                            + QString::number(reply.statusCode) + QStringLiteral(", Response: ")
                            + api_job_call::reasonPhrase(reply.statusCode));
    else
        logException(QStringLiteral("fetchRemoteDetails"), reply);
    co_return QJsonObject{};
}

// Returns nothing. On success the file count from operations/size is added to the
// compare-retrieving provider; on failure the error is only logged and no count is added.
QCoro::Task<void> API::getTotalSize(QString fsString)
{
    const RcBody body{{QStringLiteral("fs"), fsString}};
    RcReply reply = co_await call(QStringLiteral("operations/size"), body);
    if (reply.isSuccess()) {
        try {
            const qint64 count = json_field::requireInteger(reply.object(), QStringLiteral("count"));
            compare_retrieving_provider::compareRetrievingProvider().addFileCount(count);
            co_return;
        } catch (const std::exception& e) {
            reply.outcome = OperationStatus::exception;
            reply.error = QString::fromStdString(e.what());
        }
    }
    logFailure(QStringLiteral("Failed to getTotalSize"), QStringLiteral("getTotalSize"), reply);
}
