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

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "model/api_call_log.h"
#include "model/connection_info.h"
#include "util/main_page_ref.h"

class QNetworkAccessManager;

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
    // Send only "Authorization", no "Content-Type".
    bool authorizationOnly = false;
    // A 200 answer must be a JSON object; anything else is an exception.
    bool requireObject = true;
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

    // A new client for one operation. With the switch on, it accepts any
    // server certificate; such a client never carries a checked request.
    // Redirects are never followed: credentials must not travel to another
    // address, and a redirect is an answer like any other non-200.
    static std::unique_ptr<QNetworkAccessManager> getHttpClient(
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

private:
    static bool _disableSSLVerification();
};
