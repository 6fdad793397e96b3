// rc mount operations, the mount option catalogue and the sign-in server.
#include "controller/api.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <cmath>

#include "controller/api_job_call.h"
#include "controller/pending_reply.h"
#include "controller/provider/api_call_log_provider.h"
#include "util/dprint.h"
#include "util/main_page_ref.h"

namespace {

// Address the sign-in GET request goes to; setAuthWebServerUrl replaces it for later calls.
QString gAuthWebServerUrl = QStringLiteral("http://localhost:53682");

// Declared ahead because the object and value overloads call each other while walking nested JSON.
QJsonValue integralNumbers(const QJsonValue& value);

// Rebuilds the object member by member, converting each value through the value overload.
QJsonObject integralNumbers(const QJsonObject& object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), integralNumbers(it.value()));
    return out;
}

// rclone reads durations and sizes into Go integers, which refuse a number
// written with a fraction or an exponent.
QJsonValue integralNumbers(const QJsonValue& value)
{
    if (value.isObject())
        return integralNumbers(value.toObject());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(integralNumbers(v));
        return out;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        // A finite double with no fraction whose size stays below about 9.2e18, inside qint64's
        // range, becomes a qint64. For example, 30.0 becomes 30, while 2.5, 1e19 and NaN stay as
        // they are.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return QJsonValue(qint64(d));
    }
    return value;
}

// Per-request texts for mountCall. endpoint is both the rc path and the tail of the failure line
// ("Failed to mount/mount"). operationName heads the exception line, and jobType goes into the
// call log.
struct MountTexts {
    QString endpoint;
    QString operationName;
    QString jobType;
    bool statusAloneInDetails = false;  // unmount writes "500", not "Status Code: 500"
    // Set only by mount, which also logs the failing answer's body.
    bool logFailedBody = false;
};

// One mount request with its log lines and call log entry (never with the
// network-error dialog).
QCoro::Task<bool> mountCall(RcBody body, MountTexts texts)
{
    const RcReply reply = co_await API::call(texts.endpoint, std::move(body));
    if (reply.isSuccess()) {
        API::addCallLog(reply, texts.jobType, false, QString());
        co_return true;
    }
    // A failed HTTP answer logs "Failed to <endpoint>" and writes one call log entry. That entry
    // is either the usual one or, for unmount, one made directly with only the status number as
    // details.
    if (reply.isFailed()) {
        API::logFailed(QStringLiteral("Failed to ") + texts.endpoint, reply);
        if (texts.statusAloneInDetails)
            api_call_log_provider::addAPICallLog(main_page::globalRef(), QStringLiteral("ERROR"),
                                                 texts.jobType, OperationStatus::failed,
                                                 QString::number(reply.statusCode));
        else
            API::addCallLog(reply, texts.jobType, false);
        if (texts.logFailedBody)
            dprint::appLogError(QStringLiteral("body: ") + reply.bodyText());
        co_return false;
    }
    // Any reply that is neither a success nor an HTTP failure, such as a timeout, goes to the
    // exception log and the call log.
    API::logException(texts.operationName, reply);
    API::addCallLog(reply, texts.jobType, false);
    co_return false;
}

}  // namespace

// fs goes out as passed, without prepareFs. Both option objects pass through integralNumbers
// first, so whole numbers reach rclone without a fraction.
QCoro::Task<bool> API::mount(QString fs, QString mountPoint, QString mountType,
                             QJsonObject mountOptions, QJsonObject vfsOptions)
{
    const RcBody body{{QStringLiteral("fs"), fs},
                      {QStringLiteral("mountPoint"), mountPoint},
                      {QStringLiteral("mountType"), mountType},
                      {QStringLiteral("mountOpt"), integralNumbers(mountOptions)},
                      {QStringLiteral("vfsOpt"), integralNumbers(vfsOptions)}};
    const MountTexts texts{QStringLiteral("mount/mount"), QStringLiteral("mount"),
                           QStringLiteral("Mount"), false, true};
    co_return co_await mountCall(body, texts);
}

QCoro::Task<bool> API::unmount(QString mountPoint)
{
    const RcBody body{{QStringLiteral("mountPoint"), mountPoint}};
    const MountTexts texts{QStringLiteral("mount/unmount"), QStringLiteral("unmount"),
                           QStringLiteral("Unmount"), true, false};
    co_return co_await mountCall(body, texts);
}

// Sends an empty body, so the request names no mount point.
QCoro::Task<bool> API::unmountAllActiveMounts()
{
    const MountTexts texts{QStringLiteral("mount/unmountall"),
                           QStringLiteral("unmountAllActiveMounts"), QStringLiteral("Unmount"),
                           false, false};
    co_return co_await mountCall(RcBody(), texts);
}

// Sends options/get and, only after it succeeds, mount/types. The types answer's members are
// copied over the options, replacing any of the same name. A failing options/get returns an empty
// object without asking for the types.
QCoro::Task<QJsonObject> API::fetchMountOptions()
{
    dprint::appLogDebug(QStringLiteral("fetchMountOptions : url = ") + serverURL()
                        + QStringLiteral("/options/get"));
    const RcReply reply = co_await call(QStringLiteral("options/get"));
    if (!reply.isSuccess()) {
        logFailure(QStringLiteral("Failed to fetch mount options"),
                   QStringLiteral("fetchMountOptions"), reply);
        co_return QJsonObject{};
    }
    QJsonObject options = reply.object();
    const QJsonObject types = co_await fetchMountTypes();
    for (auto it = types.begin(); it != types.end(); ++it)
        options.insert(it.key(), it.value());
    co_return options;
}

// The result always holds a mountTypes member. An empty array is added when a successful answer
// lacks it, and a failure yields an object with only that empty array.
QCoro::Task<QJsonObject> API::fetchMountTypes()
{
    const RcReply reply = co_await call(QStringLiteral("mount/types"));
    if (reply.isSuccess()) {
        QJsonObject types = reply.object();
        if (!types.contains(QStringLiteral("mountTypes")))
            types.insert(QStringLiteral("mountTypes"), QJsonArray{});
        co_return types;
    }
    logFailure(QStringLiteral("Failed to fetch fetchMountTypes"), QStringLiteral("fetchMountTypes"),
               reply);
    co_return QJsonObject{{QStringLiteral("mountTypes"), QJsonArray{}}};
}

void API::setAuthWebServerUrl(const QString& url)
{
    gAuthWebServerUrl = url;
}

// Sends a GET to the sign-in server and discards the answer; redirects are not followed. A
// timeout, or a network error with no HTTP status, is logged; an HTTP error status is not.
QCoro::Task<void> API::getRequestOnAuthWebServer()
{
    QNetworkRequest request{QUrl(gAuthWebServerUrl)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    PendingReply pending(getHttpClient()->get(request), headerTimeout());
    co_await pending.finished();
    QNetworkReply* reply = pending.reply();
    if (pending.timedOut())
        dprint::appLogError(QStringLiteral("getRequestOnAuthWebServer - Error: Request timed out"));
    else if (reply->error() != QNetworkReply::NoError
             && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        dprint::appLogError(QStringLiteral("getRequestOnAuthWebServer - Error: ")
                            + reply->errorString());
    // Reads and drops the body; nothing from it is returned.
    reply->readAll();
}
