#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "controller/sync_job_options.h"
#include "model/api_call_log.h"
#include "model/connection_info.h"
#include "model/disk_usage.h"
#include "model/get_version_result.h"
#include "model/job_group_type.h"
#include "model/job_status.h"
#include "model/remote_about.h"
#include "model/remote_fs_info.h"
#include "model/stats_item.h"
#include "model/transferred_item.h"
#include "util/main_page_ref.h"

class QNetworkAccessManager;

// API::fetchRemoteAbout got no answer in time; the message names the remote.
class RemoteAboutTimeout : public std::runtime_error {
public:
    explicit RemoteAboutTimeout(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// The JSON body of one rc request. Members are written in the order they are
// added (rclone does not care, but the debug log reads like the call site).
// A default body is "{}"; RcBody::none() sends no body at all.
class RcBody {
public:
    RcBody() = default;
    RcBody(std::initializer_list<QPair<QString, QJsonValue>> members);
    // Members in the object's (alphabetical) order.
    RcBody(const QJsonObject& object);  // NOLINT(google-explicit-constructor)

    static RcBody none();

    RcBody& add(const QString& key, const QJsonValue& value);
    bool isNone() const { return _none; }
    bool contains(const QString& key) const;
    QJsonObject toObject() const;
    // Compact UTF-8 JSON; empty for none().
    QByteArray toJson() const;

private:
    QList<QPair<QString, QJsonValue>> _members;
    bool _none = false;
};

// Where one request goes and with which account; read from a connection at
// the moment the request is built, so a later selection cannot change it.
struct RcTarget {
    QString serverUrl;
    // Base64 of "user:password" (UTF-8), empty without an account.
    QString credential;
    bool disableSSLVerification = false;

    static RcTarget of(const ConnectionInfo& connection);
    // The connection dialog's texts instead of the stored fields: the one
    // request that tests a connection before it is saved uses them.
    static RcTarget ofHolders(const ConnectionInfo& connection);
    // The selected connection, or an empty target when none is selected (the
    // request then fails in the client like any transport failure).
    static RcTarget selected();
};

struct RcCallOptions {
    // false: wait for the status line and headers without limit
    // (listings and remote configuration may take long before answering).
    bool limitHeaderWait = true;
    // With limitHeaderWait: this wait instead of headerTimeout().
    std::optional<std::chrono::milliseconds> headerWait;
    // Send only "Authorization", no "Content-Type".
    bool authorizationOnly = false;
    // A 200 answer must be a JSON object; anything else is an exception.
    bool requireObject = true;
    // false: a 200 answer is a success with its raw body only; `json` stays
    // empty and the caller decodes `body` itself (large listings are read
    // straight from the bytes instead of through a document tree).
    bool decodeJson = true;
};

// What one rc request came to. `outcome` is the three-way result the call
// log records: success (status 200 and a decodable answer), failed (another
// status), exception (no answer in time, transport or TLS failure, an answer
// that does not decode).
struct RcReply {
    OperationStatus outcome = OperationStatus::exception;
    int statusCode = 0;  // 0 when no answer arrived
    QByteArray body;     // raw answer, also for failed answers
    QJsonDocument json;  // decoded 200 answer
    QString error;       // failure text of an exception
    bool timedOut = false;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;

    bool isSuccess() const { return outcome == OperationStatus::success; }
    bool isFailed() const { return outcome == OperationStatus::failed; }
    bool isException() const { return outcome == OperationStatus::exception; }
    bool responded() const { return statusCode > 0; }
    QJsonObject object() const { return json.object(); }
    QString bodyText() const { return QString::fromUtf8(body); }
};

// The rc client: every request to an rclone daemon goes through this class.
//
// How to write an operation (definitions go into controller/api_*.cpp):
//   1. Build the body with RcBody, fs arguments through prepareFs() where
//      the operation takes a remote name.
//   2. `RcReply r = co_await API::call("operations/copyfile", body);`
//      (callOn(target, ...) for a connection that is not the selected one;
//      RcCallOptions for no header limit / Authorization only / non-object).
//      call() never throws and always suspends at least once.
//   3. Branch on r.outcome: success -> read r.object() with strict readers
//      (a wrong type is a failure, not a default); failed -> logFailed();
//      exception -> logException(). addCallLog() writes the user's call log
//      entry ("Status Code: N" / the failure text / the answer).
//   4. Job-starting operations return jobIdOf(r): -1 on any failure, 0 when
//      the answer names no job.
//   5. The four polling/copy operations check isTooManyOpenFiles(r) and call
//      reportTooManyOpenFiles(name) instead of their usual error line.
// Never log credentials, the Authorization header or a remote's parameters.
class API {
public:
    // The selected connection's address; empty when none is selected.
    static QString serverURL();
    // Base64 of "user:password" when the selected connection uses an
    // account, else empty.
    QString getCredential() const;
    // "Authorization" ("Basic " + credential; the blank stays without an
    // account) and "Content-Type" "application/json".
    static QMap<QString, QString> httpHeader();
    static QMap<QString, QString> httpHeader(const RcTarget& target);

    // The client this thread shares for rc requests with a header limit. With
    // the switch on it accepts any server certificate; such a client never
    // carries a checked request. Redirects are never followed: credentials
    // must not travel to another address, and a redirect is an answer like
    // any other non-200. Not owned: delete each reply with deleteLater() when
    // its call ends, never in place (see PendingReply).
    static QNetworkAccessManager* getHttpClient(
        std::optional<bool> disableSSLVerification = std::nullopt);

    // A remote name as the "fs" member of a body: "/" and drive roots ("C:/")
    // stay, others gain a trailing ":" (and a "/" for Dropbox Business).
    static QString prepareFs(const QString& fs);
    // Answers whether a remote name (trailing ":" ignored) is a Dropbox
    // Business remote; set by the remote list once it exists. Default: no.
    static void setDropboxBusinessCheck(std::function<bool(const QString&)> check);

    // The wait for an answer's status line and headers (30 s). Tests shorten it.
    static std::chrono::milliseconds headerTimeout();
    static void setHeaderTimeout(std::chrono::milliseconds timeout);
    static void resetHeaderTimeout();

    // ----- the request frame -----
    static QCoro::Task<RcReply> call(QString endpoint, RcBody body = {},
                                     RcCallOptions options = {});
    static QCoro::Task<RcReply> callOn(RcTarget target, QString endpoint, RcBody body = {},
                                       RcCallOptions options = {});

    // ----- helpers for operations -----
    // -1 unless success with an integer "jobid"; 0 for an object without one.
    static qint64 jobIdOf(const RcReply& reply);
    // Text of an answer member; empty when absent or null. Throws
    // std::invalid_argument when it holds another type.
    static QString stringMember(const QJsonObject& object, const QString& key);
    // The exception's text contains "Too many open files".
    static bool isTooManyOpenFiles(const RcReply& reply);
    // Logs "<name> - Error: Too many open files" and raises the one warning.
    static void reportTooManyOpenFiles(const QString& operationName);
    // Error-level "<failedText>. Status Code: <status>".
    static void logFailed(const QString& failedText, const RcReply& reply);
    // Error-level "<operationName> - Error: <failure text>".
    static void logException(const QString& operationName, const RcReply& reply);
    // For a reply that did not succeed: logFailed() when it is failed, else
    // logException(); with tooManyOpenFilesRule an exhausted descriptor table
    // goes to reportTooManyOpenFiles() instead.
    static void logFailure(const QString& failedText, const QString& operationName,
                           const RcReply& reply, bool tooManyOpenFilesRule = false);
    // One call log entry for the reply: "INFO"/success with successDetails
    // (default: the answer text), "ERROR"/failed with "Status Code: N",
    // "ERROR"/exception with the failure text. Nothing without a reference.
    static void addCallLog(const RcReply& reply, const QString& jobType,
                           bool showErrorDialog = false,
                           std::optional<QString> successDetails = std::nullopt,
                           QObject* reference = main_page::globalRef());

    // ===================================================================
    // rc operations (declared below by their owner; definitions live in
    // controller/api_*.cpp). Keep the frame above unchanged.
    // ===================================================================

    // --- files and folders (api_file_ops.cpp) ---
    // Job-starting operations give the rc job id, 0 when the answer names no
    // job, -1 when the request failed; failures are logged and written to
    // the call log with the network-error dialog.
    static QCoro::Task<qint64> copyFileJob(QString srcRemote, QString srcPath, QString dstRemote,
                                           QString dstPath, bool async, JobGroupType kind);
    static QCoro::Task<qint64> moveFileJob(QString srcRemote, QString srcPath, QString dstRemote,
                                           QString dstPath, JobGroupType kind);
    static QCoro::Task<qint64> createDirectoryJob(QString fs, QString path, JobGroupType kind,
                                                  bool async = false);
    static QCoro::Task<qint64> deleteEmptyDirectoryJob(QString fs, QString path);
    static QCoro::Task<qint64> deleteDirectoryJob(QString fs, QString path);
    // Deletes exactly the given files (paths relative to the fs root) and
    // nothing of the same name elsewhere. An empty list sends nothing: 0.
    static QCoro::Task<qint64> deleteMultipleFilesJob(QString fs, QString folderPath,
                                                      QStringList filePaths);
    // The link; an empty text on failure; nothing when the answer has no url.
    static QCoro::Task<std::optional<QString>> getPublicLink(QString fs, QString path);
    static QCoro::Task<bool> cancelJob(qint64 jobId);

    // The "_config" and "_filter" objects of a sync. Throws
    // std::invalid_argument when maxDepth is not a whole number.
    static QJsonObject syncConfig(const SyncJobOptions& options);
    static QJsonObject syncFilter(const SyncJobOptions& options);
    // The argument list of a sync run as a command.
    static QStringList syncCommandArguments(const QString& srcFs, const QString& dstFs,
                                            const SyncCommandOptions& options);
    // The rule that matches exactly one path below the fs root.
    static QString exactPathRule(const QString& path);
    // The depth that reaches the files of a folder (folder path "" is 1).
    static int deleteDepth(const QString& folderPath);

    // --- syncs (api_sync_ops.cpp); fs strings are sent unchanged ---
    static QCoro::Task<qint64> syncCopyJob(QString srcFs, QString dstFs, JobGroupType kind);
    static QCoro::Task<qint64> syncMoveJob(QString srcFs, QString dstFs, JobGroupType kind);
    static QCoro::Task<qint64> syncSyncJob(QString srcFs, QString dstFs, SyncJobOptions options);
    static QCoro::Task<qint64> syncBisyncJob(QString path1, QString path2, SyncJobOptions options);
    // The command's streamed output (rclone's JSON log lines). When the
    // command itself fails, its output is still returned, followed by one
    // JSON line of level "error" that names the failure; an empty text when
    // the daemon did not answer 200.
    static QCoro::Task<QString> runSyncJobWithCoreCommand(QString srcFs, QString dstFs,
                                                          SyncCommandOptions options);
    static QCoro::Task<QString> dedupeWithCoreCommand(QString fsString);

    // --- status and configuration (api_status_ops.cpp) ---
    // Tests a connection as its dialog holds it (address and account from
    // the text holders) and writes its os and rclone version ("N/A" after a
    // failure). Call log entries only with a reference.
    static QCoro::Task<GetVersionResult> getVersion(std::shared_ptr<ConnectionInfo> connection,
                                                    QObject* reference = nullptr);
    static QCoro::Task<JobStatus> getJobStatus(qint64 jobId);
    // The empty record when the request fails.
    static QCoro::Task<StatsItem> coreStatsJob(qint64 jobId);
    // jobId -1: the files of every group.
    static QCoro::Task<QList<TransferredItem>> fetchTransferredJob(qint64 jobId);
    // Space of the file system holding a folder of the daemon's machine.
    static QCoro::Task<std::optional<DiskUsage>> getDiskUsage(QString dir);
    // The daemon's configuration file; empty when unknown.
    static QCoro::Task<QString> getConfigPath();
    // Throws std::runtime_error("Failed to fetch remote items") on every
    // failure but an error status (which gives an empty list).
    static QCoro::Task<QStringList> fetchRemoteItems();
    // The remote's settings with "remoteName" added; never logged.
    static QCoro::Task<QJsonObject> fetchRemoteDetails(QString name);
    // Adds the entry count of the fs string to the running comparison.
    static QCoro::Task<void> getTotalSize(QString fsString);

    // --- mounts (api_mount_ops.cpp) ---
    // Option values are sent as rclone reads them: whole numbers as JSON
    // integers (durations in nanoseconds, sizes in bytes).
    static QCoro::Task<bool> mount(QString fs, QString mountPoint, QString mountType,
                                   QJsonObject mountOptions, QJsonObject vfsOptions);
    static QCoro::Task<bool> unmount(QString mountPoint);
    static QCoro::Task<bool> unmountAllActiveMounts();
    // rclone's option groups merged with the mount types; empty on failure.
    static QCoro::Task<QJsonObject> fetchMountOptions();
    // {"mountTypes": [...]}, the list empty on failure.
    static QCoro::Task<QJsonObject> fetchMountTypes();
    // Ends a pending browser sign-in: one GET to rclone's sign-in server on
    // this machine; the answer is ignored.
    static QCoro::Task<void> getRequestOnAuthWebServer();
    static void setAuthWebServerUrl(const QString& url);  // tests use a stub

    // --- one remote (api_remote_ops.cpp); fs is a remote name ---
    // Nothing when the request fails or the answer does not read.
    static QCoro::Task<std::optional<RemoteFsInfo>> getFsInfo(QString fs);
    // -1 figures when the backend cannot tell or the request fails. Throws
    // RemoteAboutTimeout when the daemon does not answer in time.
    static QCoro::Task<RemoteAbout> fetchRemoteAbout(QString fs);
    // The remote names of config/listremotes. Unlike fetchRemoteItems, an
    // error status throws too (std::runtime_error): a daemon that refuses
    // must not look like one without remotes.
    static QCoro::Task<QStringList> fetchRemoteNames();

private:
    static bool _disableSSLVerification();
};
