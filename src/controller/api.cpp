/*
 * Turns rc calls into HTTP POST requests to an rclone daemon and sorts each answer into an
 * RcReply. `call` reads the selected connection as an `RcTarget` and hands it to `callOn`.
 * `callOn` checks for spare descriptors, then builds the request and picks a client: the thread's
 * shared one for calls with a header limit, or a private one for calls without. It awaits a
 * `PendingReply` and classifies the result as success, failed or exception. The rest serves that
 * path: `RcBody` encodes the JSON body in insertion order, and the helpers read job ids and text
 * members and write the error log and call log.
 */
#include "controller/api.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QUrl>

#include <QCoro/QCoroTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <stdexcept>

#include "controller/connection_controller.h"
#include "controller/pending_reply.h"
#include "controller/provider/api_call_log_provider.h"
#include "util/dlg_util.h"
#include "util/dprint.h"

namespace {

// Used whenever a call has a header limit but sets no `headerWait` of its own.
constexpr std::chrono::milliseconds kDefaultHeaderTimeout{30000};
// `callOn` reads this when it builds each request, so a new value affects only requests built
// afterwards.
std::chrono::milliseconds gHeaderTimeout = kDefaultHeaderTimeout;
// Empty until `setDropboxBusinessCheck` runs; `prepareFs` tests for emptiness before calling it.
std::function<bool(const QString&)> gDropboxBusinessCheck;

// Both the marked error texts and `isTooManyOpenFiles` use this text; `isTooManyOpenFiles` matches
// it with `contains`, so a prefix or suffix around it still counts.
const QString kTooManyOpenFiles = QStringLiteral("Too many open files");

QByteArray encodeValue(const QJsonValue& value)
{
    // QJsonDocument holds only arrays and objects; wrap and unwrap.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Compact output has no whitespace, so the only extra bytes are the two brackets. For example,
    // the value 5 becomes "[5]", then "5", and the text abc becomes "[\"abc\"]", then "\"abc\"".
    return text.mid(1, text.size() - 2);
}

// Qt reports an exhausted descriptor table only as a resource error of the
// socket; tell the user the real cause when the process is at its limit.
bool descriptorsExhausted()
{
    rlimit limit{};
    // If the limit cannot be read, or there is no limit, the table cannot be judged full.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    // Counts the entries of /proc/self/fd. Where that directory cannot be read the list is empty,
    // the count is 0, and only a limit of 8 or less still reports exhaustion.
    const auto open = QDir(QStringLiteral("/proc/self/fd"))
                          .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                          .size();
    // Allows a margin of 8. With a limit of 1024, 1016 open descriptors already count as
    // exhausted.
    return rlim_t(open) + 8 >= limit.rlim_cur;
}

// A request needs a socket, and a new client's network thread needs a few
// descriptors of its own; when the process has too few left Qt does not fail
// the request but leaves it hanging until the time-out.
bool descriptorsAvailable()
{
    // Eight probes match the margin that `descriptorsExhausted` uses.
    int probes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool available = true;
    for (int& fd : probes) {
        fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Only a full table counts. Any other open failure, such as a missing /dev/null, leaves
        // the answer true.
        if (fd < 0 && (errno == EMFILE || errno == ENFILE))
            available = false;
    }
    // Every probe that opened is closed again, so the check holds no descriptors afterwards.
    for (int fd : probes)
        if (fd >= 0)
            ::close(fd);
    return available;
}

QString failureText(QNetworkReply* reply)
{
    QString text = reply->errorString();
    // Only this generic error gets the hint, and only when the table is actually near its limit.
    if (reply->error() == QNetworkReply::UnknownNetworkError && descriptorsExhausted())
        text = kTooManyOpenFiles + QStringLiteral(" (") + text + QLatin1Char(')');
    return text;
}

}  // namespace

// ----- RcBody -----

RcBody::RcBody(std::initializer_list<QPair<QString, QJsonValue>> members) : _members(members) {}

// A `QJsonObject` iterates in key order, so the members come out sorted rather than in the order
// they were written.
RcBody::RcBody(const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        _members.append({it.key(), it.value()});
}

// The flag alone marks a none body. Members added later are kept but never sent, because `toJson`
// returns empty first.
RcBody RcBody::none()
{
    RcBody body;
    body._none = true;
    return body;
}

// Replacing a key keeps its first position, so a key never appears twice in the output.
RcBody& RcBody::add(const QString& key, const QJsonValue& value)
{
    for (auto& member : _members) {
        if (member.first == key) {
            member.second = value;
            return *this;
        }
    }
    _members.append({key, value});
    return *this;
}

bool RcBody::contains(const QString& key) const
{
    for (const auto& member : _members)
        if (member.first == key)
            return true;
    return false;
}

// `QJsonObject` sorts its keys, so the insertion order is lost here; only `toJson` keeps it.
QJsonObject RcBody::toObject() const
{
    QJsonObject object;
    for (const auto& member : _members)
        object.insert(member.first, member.second);
    return object;
}

QByteArray RcBody::toJson() const
{
    // An empty byte array means no body at all. A default body with no members still gives "{}".
    if (_none)
        return {};
    QByteArray text = "{";
    bool first = true;
    for (const auto& member : _members) {
        if (!first)
            text += ',';
        first = false;
        // The key goes through `QJsonValue` as well, so quotes and control characters in it are
        // escaped.
        text += encodeValue(member.first);
        text += ':';
        text += encodeValue(member.second);
    }
    text += '}';
    return text;
}

// ----- RcTarget -----

namespace {
QString credentialOf(bool useAccount, const QString& user, const QString& password)
{
    if (!useAccount)
        return {};
    // A user "u" with password "p" encodes "u:p" to "dTpw".
    return QString::fromLatin1((user + QLatin1Char(':') + password).toUtf8().toBase64());
}
}  // namespace

RcTarget RcTarget::of(const ConnectionInfo& connection)
{
    return {connection.remoteAddress,
            credentialOf(connection.useAccount, connection.userName, connection.password),
            connection.disableSSLVerification};
}

RcTarget RcTarget::ofHolders(const ConnectionInfo& connection)
{
    // Reads the controller fields that the connection dialog fills, instead of the stored address
    // and account.
    return {connection.remoteAddressController,
            credentialOf(connection.useAccount, connection.userNameController,
                         connection.passwordController),
            connection.disableSSLVerification};
}

RcTarget RcTarget::selected()
{
    const auto connection = ConnectionController::instance().selectedConnection();
    // An empty URL makes the request fail in the client, so it shows up as an exception reply.
    return connection ? of(*connection) : RcTarget{};
}

// ----- API: the frame -----

QString API::serverURL()
{
    return RcTarget::selected().serverUrl;
}

QString API::getCredential() const
{
    return RcTarget::selected().credential;
}

QMap<QString, QString> API::httpHeader()
{
    return httpHeader(RcTarget::selected());
}

QMap<QString, QString> API::httpHeader(const RcTarget& target)
{
    return {{QStringLiteral("Authorization"), QStringLiteral("Basic ") + target.credential},
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
}

bool API::_disableSSLVerification()
{
    return RcTarget::selected().disableSSLVerification;
}

namespace {

std::unique_ptr<QNetworkAccessManager> newHttpClient(bool acceptAnyCertificate)
{
    auto client = std::make_unique<QNetworkAccessManager>();
    // Together with the request attribute in `callOn`, this makes a redirect come back as a plain
    // non-200 answer.
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Replies are deleted by the request frame when their call ends.
    client->setAutoDeleteReplies(false);
    // No cache: rc answers are never stored.
    client->setCache(nullptr);
    if (acceptAnyCertificate) {
        // The handler is attached only to clients made for unchecked mode, so a checked client
        // never ignores a TLS error.
        QObject::connect(client.get(), &QNetworkAccessManager::sslErrors, client.get(),
                         [](QNetworkReply* reply, const QList<QSslError>&) {
                             reply->ignoreSslErrors();
                         });
    }
    return client;
}

// A client sets up its network thread, proxy and TLS state once and keeps
// its connections to the daemon open; making one per call cost the event
// loop far more than the call itself. Clients are per thread (a client
// serves only the thread it lives in) and per certificate mode, so a checked
// request never travels on a connection that accepted any certificate.
QNetworkAccessManager* sharedHttpClient(bool acceptAnyCertificate)
{
    // Each thread has two slots: index 0 for checked requests and index 1 for any-certificate
    // requests. A `QPointer` becomes null once its client is deleted, so the next call builds a
    // fresh one.
    thread_local QPointer<QNetworkAccessManager> clients[2];
    QPointer<QNetworkAccessManager>& slot = clients[acceptAnyCertificate ? 1 : 0];
    if (!slot) {
        QNetworkAccessManager* client = newHttpClient(acceptAnyCertificate).release();
        QThread* thread = QThread::currentThread();
        QCoreApplication* app = QCoreApplication::instance();
        // In the application thread the client is owned by the application object. In any other
        // thread it is deleted when that thread finishes, through `deleteLater` connected directly
        // to the thread's `finished` signal.
        if (app && app->thread() == thread)
            client->setParent(app);
        else
            QObject::connect(thread, &QThread::finished, client, &QObject::deleteLater,
                             Qt::DirectConnection);
        slot = client;
    }
    return slot.data();
}

}  // namespace

QNetworkAccessManager* API::getHttpClient(std::optional<bool> disableSSLVerification)
{
    // `value_or` evaluates its argument in every case, so the selected connection is read even
    // when the caller passes a value.
    return sharedHttpClient(disableSSLVerification.value_or(_disableSSLVerification()));
}

QString API::prepareFs(const QString& fs)
{
    if (fs == QLatin1String("/"))
        return fs;
    // A drive root such as "C:/" has three characters and ends in ":/"; "gdrive" becomes "gdrive:"
    // and "gdrive:" stays as it is.
    if (fs.size() == 3 && fs.mid(1) == QLatin1String(":/"))
        return fs;
    QString prepared = fs.endsWith(QLatin1Char(':')) ? fs : fs + QLatin1Char(':');
    // The check receives the name as the caller gave it, before any ":" is appended.
    if (gDropboxBusinessCheck && gDropboxBusinessCheck(fs))
        prepared += QLatin1Char('/');
    return prepared;
}

void API::setDropboxBusinessCheck(std::function<bool(const QString&)> check)
{
    gDropboxBusinessCheck = std::move(check);
}

std::chrono::milliseconds API::headerTimeout()
{
    return gHeaderTimeout;
}

void API::setHeaderTimeout(std::chrono::milliseconds timeout)
{
    gHeaderTimeout = timeout;
}

void API::resetHeaderTimeout()
{
    gHeaderTimeout = kDefaultHeaderTimeout;
}

QCoro::Task<RcReply> API::call(QString endpoint, RcBody body, RcCallOptions options)
{
    // The target is read before the first suspension, so selecting another connection while the
    // call is pending does not redirect it.
    const RcTarget target = RcTarget::selected();
    co_return co_await callOn(target, std::move(endpoint), std::move(body), options);
}

QCoro::Task<RcReply> API::callOn(RcTarget target, QString endpoint, RcBody body,
                                 RcCallOptions options)
{
    RcReply result;
    if (!descriptorsAvailable()) {
        result.error = kTooManyOpenFiles;
        // Suspending for zero milliseconds keeps the promise that a call always suspends at least
        // once, even when it fails at once.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return result;
    }
    const bool acceptAnyCertificate = target.disableSSLVerification;

    // Joined as texts: an address ending in "/" yields "//", which rclone
    // answers with a redirect that is reported, not followed.
    QNetworkRequest request(QUrl(target.serverUrl + QLatin1Char('/') + endpoint));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Each request is sent over HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const auto headers = httpHeader(target);
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        // With `authorizationOnly`, every header other than "Authorization" is skipped, so
        // "Content-Type" is not sent.
        if (options.authorizationOnly && it.key() != QLatin1String("Authorization"))
            continue;
        request.setRawHeader(it.key().toLatin1(), it.value().toUtf8());
    }
    if (acceptAnyCertificate) {
        // Verification is also switched off in the request's own TLS settings, in addition to the
        // client's `sslErrors` handler.
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(ssl);
    }

    // A call without a header limit (a streamed command, a sign-in that waits
    // for the browser) may hold its connection for hours; it gets a client of
    // its own so it never takes one of the shared client's few connections
    // per server from the quick calls.
    std::unique_ptr<QNetworkAccessManager> ownClient;
    QNetworkAccessManager* client = nullptr;
    if (options.limitHeaderWait) {
        client = sharedHttpClient(acceptAnyCertificate);
    } else {
        // The private client moves into `PendingReply` below, so it lives as long as its reply.
        ownClient = newHttpClient(acceptAnyCertificate);
        client = ownClient.get();
    }
    std::optional<std::chrono::milliseconds> headerLimit;
    if (options.limitHeaderWait)
        headerLimit = options.headerWait.value_or(gHeaderTimeout);
    PendingReply pending(client->post(request, body.toJson()), headerLimit, std::move(ownClient));
    co_await pending.finished();
    QNetworkReply* reply = pending.reply();

    result.networkError = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A time-out is checked first and ignores any status that arrived, so the reply is always an
    // exception.
    if (pending.timedOut()) {
        result.timedOut = true;
        result.error = QStringLiteral("Request timed out");
        if (descriptorsExhausted())
            result.error = kTooManyOpenFiles + QStringLiteral(" (") + result.error + QLatin1Char(')');
    } else if (status.isValid() && status.toInt() > 0) {
        result.statusCode = status.toInt();
        result.body = reply->readAll();
        // A redirect lands here as a failed answer, because redirects are never followed.
        if (result.statusCode != 200) {
            result.outcome = OperationStatus::failed;
        } else if (reply->error() != QNetworkReply::NoError) {
            // Headers came, but the body broke off.
            result.error = failureText(reply);
        } else if (!options.decodeJson) {
            // With `decodeJson` off, the `json` field stays empty and the caller decodes the raw
            // body itself.
            result.outcome = OperationStatus::success;
        } else {
            QJsonParseError parseError{};
            result.json = QJsonDocument::fromJson(result.body, &parseError);
            if (parseError.error != QJsonParseError::NoError)
                result.error = QStringLiteral("Malformed JSON answer: ") + parseError.errorString();
            else if (options.requireObject && !result.json.isObject())
                result.error = QStringLiteral("The answer is not a JSON object");
            else
                result.outcome = OperationStatus::success;
        }
    } else {
        // No status came back, so this is a transport or TLS failure with Qt's error text.
        result.error = failureText(reply);
    }
    co_return result;
}

// ----- API: helpers for operations -----

qint64 API::jobIdOf(const RcReply& reply)
{
    // A failed call, or an answer whose JSON is not an object, gives -1.
    if (!reply.isSuccess() || !reply.json.isObject())
        return -1;
    const QJsonObject object = reply.object();
    // An object with no "jobid" gives 0, which means the answer names no job.
    if (!object.contains(QStringLiteral("jobid")))
        return 0;
    const QJsonValue id = object.value(QStringLiteral("jobid"));
    if (!id.isDouble())
        return -1;
    const double value = id.toDouble();
    const qint64 integer = id.toInteger(-1);
    // `toInteger` returns -1 when the number is not a whole qint64. A value such as 3.5 then
    // differs from -1 and gives -1.
    if (double(integer) != value)
        return -1;
    return integer;
}

QString API::stringMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // An absent member and a JSON null both read as an empty text; any non-text type throws.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw std::invalid_argument(
            QStringLiteral("\"%1\" is not a text").arg(key).toStdString());
    return value.toString();
}

bool API::isTooManyOpenFiles(const RcReply& reply)
{
    // Only an exception reply is checked, so a failed reply whose body contains the text does not
    // match.
    return reply.isException() && reply.error.contains(kTooManyOpenFiles);
}

void API::reportTooManyOpenFiles(const QString& operationName)
{
    // The dialog call is not awaited; only the log line is written before the function returns.
    dprint::appLogError(operationName + QStringLiteral(" - Error: ") + kTooManyOpenFiles);
    // Not awaited: the warning stays open while the caller goes on.
    dlg_util::showTooManyOpenFilesDialog();
}

void API::logFailed(const QString& failedText, const RcReply& reply)
{
    dprint::appLogError(failedText + QStringLiteral(". Status Code: ")
                        + QString::number(reply.statusCode));
}

void API::logException(const QString& operationName, const RcReply& reply)
{
    dprint::appLogError(operationName + QStringLiteral(" - Error: ") + reply.error);
}

void API::logFailure(const QString& failedText, const QString& operationName,
                     const RcReply& reply, bool tooManyOpenFilesRule)
{
    // A failed status is checked first, so the too-many-open-files rule applies only to
    // exceptions.
    if (reply.isFailed())
        logFailed(failedText, reply);
    else if (tooManyOpenFilesRule && isTooManyOpenFiles(reply))
        reportTooManyOpenFiles(operationName);
    else
        logException(operationName, reply);
}

void API::addCallLog(const RcReply& reply, const QString& jobType, bool showErrorDialog,
                     std::optional<QString> successDetails, QObject* reference)
{
    // There is one case per outcome, and each writes exactly one entry. An outcome outside these
    // three writes nothing.
    switch (reply.outcome) {
    case OperationStatus::success:
        api_call_log_provider::addAPICallLog(reference, QStringLiteral("INFO"), jobType,
                                             OperationStatus::success,
                                             successDetails.value_or(reply.bodyText()),
                                             showErrorDialog);
        return;
    case OperationStatus::failed:
        api_call_log_provider::addAPICallLog(
            reference, QStringLiteral("ERROR"), jobType, OperationStatus::failed,
            QStringLiteral("Status Code: ") + QString::number(reply.statusCode), showErrorDialog);
        return;
    case OperationStatus::exception:
        api_call_log_provider::addAPICallLog(reference, QStringLiteral("ERROR"), jobType,
                                             OperationStatus::exception, reply.error,
                                             showErrorDialog);
        return;
    }
}
