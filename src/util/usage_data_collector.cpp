/*
 * Queues usage events and uploads them in batches. logEvent() appends each JSON record under the
 * lock with a rising sequence number, dropping the oldest past kMaxQueuedEvents. The timer's
 * sendData() and sendDataOnClose() both go through _send(), which copies the queue, gzips the
 * records as one JSON array and posts it through _sendWithRetries(); only after a 200 answer are
 * the copied records removed by sequence number. Timing supplies the clock and waits for deadlines
 * and retry pauses, and can be replaced.
 */
#include "util/usage_data_collector.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>

#include <QCoro/QCoroTimer>

#include <zlib.h>

#include "controller/api.h"
#include "controller/pending_reply.h"
#include "model/global.h"
#include "util/extension_codec.h"
#include "util/provider.h"
#include "util/usage_data_config.h"
#include "util/usage_signing.h"

namespace {

// Transport-level failures (refused, reset, host not found, time-out) are
// worth an immediate new attempt; everything above them is not.
bool isSocketLevelError(QNetworkReply::NetworkError error)
{
    // Relies on Qt's error numbering: connection-level errors lie below
    // ProxyConnectionRefusedError; proxy, content, protocol and server errors lie at or above it.
    return error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

QString utcTimestamp()
{
    // UTC time with milliseconds and a literal Z suffix.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

}  // namespace

UsageDataCollector::UsageDataCollector()
    : serverUrl(usage_data_config::endpointUrl(QStringLiteral("/analytics"))),
      _timing(defaultTiming()),
      _network(std::make_unique<QNetworkAccessManager>())
{
    // Redirects are not followed, so a 3xx answer reaches _sendWithRetries as a non-200 status and
    // is retried like any other.
    _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    _startTimer();
}

UsageDataCollector::~UsageDataCollector() = default;

UsageDataCollector& UsageDataCollector::instance()
{
    return Provider<UsageDataCollector>::instance();
}

void UsageDataCollector::_startTimer()
{
    timer.setInterval(interval);
    connect(&timer, &QTimer::timeout, this, [this] { sendData(); });
    // Enablement is checked only here; the timer is connected either way.
    if (isEnabled())
        timer.start();
}

UsageDataCollector::Timing UsageDataCollector::defaultTiming()
{
    Timing timing;
    // Milliseconds since the first call; the static clock is shared by every copy of the default
    // Timing.
    timing.nowMs = [] {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return clock.elapsed();
    };
    timing.sleep = [](std::chrono::milliseconds duration) -> QCoro::Task<void> {
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(duration);
        co_await wait;
    };
    return timing;
}

void UsageDataCollector::setTiming(Timing timing)
{
    _timing = std::move(timing);
}

QCoro::Task<void> UsageDataCollector::logEvent(QString eventName, std::optional<QVariantMap> parameters)
{
    if (!isEnabled())
        co_return;
    QString uniqueId;
    try {
        uniqueId = co_await usage_signing::getUniqueId();
    } catch (const std::exception&) {
        // Only this one record is lost.
        co_return;
    }
    RcBody record{{QStringLiteral("uniqueId"), uniqueId},
                  {QStringLiteral("sessionId"), Global::sessionId()},
                  {QStringLiteral("timestamp"), utcTimestamp()},
                  {QStringLiteral("event"), eventName}};
    if (parameters)
        record.add(QStringLiteral("parameters"), QJsonObject::fromVariantMap(*parameters));

    auto guard = co_await lock.lock();
    _events.append(Entry{_nextSeq++, record.toJson()});
    // Example: with the queue full, one more record removes the oldest, keeping the size at
    // kMaxQueuedEvents.
    while (_events.size() > kMaxQueuedEvents)
        _events.removeFirst();
}

QCoro::Task<void> UsageDataCollector::logFileExtensionStats(QString eventName,
                                                            QList<QPair<QString, qint64>> countsByExtension)
{
    // Only extensions of lower-case letters and digits are counted, each under its coded id; an
    // empty result still logs the event with empty parameters.
    static const QRegularExpression kPlainExtension(QStringLiteral("^[a-z0-9]+$"));
    QVariantMap parameters;
    for (const auto& [extension, count] : countsByExtension) {
        if (!kPlainExtension.match(extension).hasMatch())
            continue;
        parameters.insert(ExtensionCodec::extToIdString(extension), count);
    }
    co_await logEvent(std::move(eventName), parameters);
}

QList<QByteArray> UsageDataCollector::queuedRecords() const
{
    QList<QByteArray> records;
    records.reserve(_events.size());
    for (const Entry& entry : _events)
        records.append(entry.json);
    return records;
}

QByteArray UsageDataCollector::gzip(const QByteArray& data)
{
    z_stream stream{};
    // 15 window bits + 16 selects the gzip wrapper.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
    QByteArray out;
    // Room for the worst case plus slack lets one deflate call with Z_FINISH complete; any other
    // outcome throws.
    out.resize(int(deflateBound(&stream, uLong(data.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("gzip: deflate did not finish");
    out.resize(int(written));
    return out;
}

QCoro::Task<void> UsageDataCollector::sendData()
{
    co_await _send(std::nullopt);
}

QCoro::Task<void> UsageDataCollector::sendDataOnClose()
{
    timer.stop();
    // Nothing may restart it: records made after this stay queued.
    disconnect(&timer, nullptr, this, nullptr);
    // The budget starts now and covers every attempt and pause of this upload.
    const qint64 deadline = _timing.nowMs() + closeBudget.count();
    co_await _send(deadline);
}

QCoro::Task<void> UsageDataCollector::_send(std::optional<qint64> deadlineMs)
{
    // No upload and no uploadFinished signal for an empty queue or when disabled.
    if (_events.isEmpty() || !isEnabled())
        co_return;
    bool sent = false;
    try {
        QList<Entry> snapshot;
        {
            auto guard = co_await lock.lock();
            // Copied under the lock, which is released before the network work so logEvent can
            // keep appending.
            snapshot = _events;
        }
        QByteArray array = "[";
        for (int i = 0; i < snapshot.size(); ++i) {
            if (i > 0)
                array += ',';
            array += snapshot[i].json;
        }
        array += ']';
        const std::optional<QByteArray> answer = co_await _sendWithRetries(gzip(array), deadlineMs);
        if (answer) {
            // Removing by sequence number keeps records logged during the upload.
            QSet<qint64> taken;
            for (const Entry& entry : snapshot)
                taken.insert(entry.seq);
            auto guard = co_await lock.lock();
            _events.removeIf([&](const Entry& entry) { return taken.contains(entry.seq); });
            sent = true;
        }
    } catch (const std::exception&) {
        // Silent by design: the queue stays for the next upload.
    }
    // Emitted after each upload attempt, false on failure or exception.
    Q_EMIT uploadFinished(sent);
}

QCoro::Task<std::optional<QByteArray>> UsageDataCollector::_sendWithRetries(QByteArray body,
                                                                          std::optional<qint64> deadlineMs)
{
    using namespace std::chrono;
    // Computed once over the compressed body and sent with each attempt.
    const QByteArray hash = usage_signing::generateSecurityHashUsingBytes(body).toLatin1();
    const QUrl url = serverUrl;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        milliseconds timeout = kRequestTimeout;
        if (deadlineMs) {
            // Each attempt's transfer time-out is cut to the time left; none left ends the upload.
            const qint64 left = *deadlineMs - _timing.nowMs();
            if (left <= 0)
                co_return std::nullopt;
            timeout = std::min(timeout, milliseconds(left));
        }
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Content-Encoding", "gzip");
        request.setRawHeader("X-Security-Hash", hash);
        request.setTransferTimeout(int(timeout.count()));
        // Resumed from the event loop, never inside the reply's own time-out
        // abort.
        PendingReply pending(_network->post(request, body), std::nullopt);
        co_await pending.finished();
        QNetworkReply* reply = pending.reply();

        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (statusAttr.isValid()) {
            if (statusAttr.toInt() == 200)
                co_return reply->readAll();
            // Any status other than 200 waits 2 s after the first attempt, 4 s after the second
            // and so on, unless the wait would pass the deadline.
            const milliseconds wait = seconds(2 * attempt);
            if (deadlineMs && _timing.nowMs() + wait.count() > *deadlineMs)
                co_return std::nullopt;
            co_await _timing.sleep(wait);
            continue;
        }
        // Connection-level failures retry at once without a pause; any other failure without a
        // status ends the upload.
        if (isSocketLevelError(reply->error()))
            continue;
        co_return std::nullopt;
    }
    co_return std::nullopt;
}
