/*
 * Builds the signed startup record from the unique id, the app version, the operating system and
 * the remote types, and posts it as JSON to the usage endpoint. sendStartupEvent pulls the remote
 * types from the registered source and hands them to _telemetry, which does the post and reports
 * the HTTP status.
 */
#include "controller/telemetry.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>


#include <memory>

#include "controller/api.h"
#include "controller/pending_reply.h"
#include "model/global.h"
#include "util/usage_data_config.h"
#include "util/usage_signing.h"

namespace telemetry {

namespace {

std::function<QStringList()>& remoteTypesSource()
{
    // Function-local, so the source starts empty; with none set, sendStartupEvent sends an empty
    // remote list.
    static std::function<QStringList()> source;
    return source;
}

constexpr int kRequestTimeoutMs = 30000;

}  // namespace

void setRemoteTypesSource(std::function<QStringList()> source)
{
    remoteTypesSource() = std::move(source);
}

// Chosen at compile time; any platform other than Windows and macOS reports "linux".
QString osName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QByteArray buildStartupRecord(const QString& uniqueId, const QString& version, const QStringList& remoteTypes)
{
    // The remote types joined by commas, such as "drive,s3".
    const QString remotes = remoteTypes.join(QLatin1Char(','));
    const QString event = QStringLiteral("startup");
    // The hash covers the same five fields as the body and then travels with them as
    // security_request_hash.
    const QString hash = usage_signing::generateSecurityHash({{QStringLiteral("event"), event},
                                                              {QStringLiteral("uniqueId"), uniqueId},
                                                              {QStringLiteral("version"), version},
                                                              {QStringLiteral("os"), osName()},
                                                              {QStringLiteral("remotes"), remotes}});
    return RcBody{{QStringLiteral("event"), event},
                  {QStringLiteral("uniqueId"), uniqueId},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("os"), osName()},
                  {QStringLiteral("remotes"), remotes},
                  {QStringLiteral("security_request_hash"), hash}}
        .toJson();
}

QCoro::Task<void> sendStartupEvent()
{
    const QStringList types = remoteTypesSource() ? remoteTypesSource()() : QStringList();
    co_await _telemetry(types);
}

QCoro::Task<int> _telemetry(QStringList remoteTypes)
{
    const QUrl url = usage_data_config::endpointUrl(QStringLiteral("/telemetry"));
    // An empty URL ends here, before the unique id is even requested.
    if (url.isEmpty())
        co_return 0;
    QByteArray record;
    try {
        // Named first: a temporary beside a co_await in one expression is
        // destroyed twice by this compiler.
        const QString uniqueId = co_await usage_signing::getUniqueId();
        record = buildStartupRecord(uniqueId, Global::appVersion(), remoteTypes);
    } catch (const std::exception&) {
        co_return 0;
    }
    auto network = std::make_unique<QNetworkAccessManager>();
    // Redirects are not followed, so a redirect answer's own status is what comes back.
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kRequestTimeoutMs);
    QNetworkReply* reply = network->post(request, record);
    // The client and the reply must outlive Qt's own time-out abort, which
    // finishes the reply from inside its signals.
    PendingReply pending(reply, std::nullopt, std::move(network));
    co_await pending.finished();
    // toInt gives 0 when the reply carries no HTTP status, as after a time-out or a network error.
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

}  // namespace telemetry
