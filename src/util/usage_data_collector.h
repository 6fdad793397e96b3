#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "util/async_mutex.h"

class QNetworkAccessManager;

// Queues the usage events of this window process and uploads them,
// gzip-compressed, to the endpoint's "/analytics" every hour and once more
// when the main window process quits.
//
// With no endpoint configured (usage_data_config) nothing is recorded or
// sent. The queue lives in memory only and is bounded: past kMaxQueuedEvents
// the oldest records are dropped. Upload failures are silent and keep the
// queue. Usage data never reaches the application log.
class UsageDataCollector : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kDefaultInterval{3600};
    static constexpr int kMaxQueuedEvents = 1000;
    static constexpr int kMaxAttempts = 3;
    // What the upload at quit may take in all, waits included.
    static constexpr std::chrono::seconds kCloseBudget{5};
    static constexpr std::chrono::seconds kRequestTimeout{30};

    // Time as the retry loop sees it; tests replace both.
    struct Timing {
        std::function<qint64()> nowMs;
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep;
    };

    UsageDataCollector();
    ~UsageDataCollector() override;

    // The shared instance of this process; made on first use.
    static UsageDataCollector& instance();

    std::chrono::milliseconds interval = kDefaultInterval;
    AsyncMutex lock;
    // "/analytics" on the endpoint; empty when usage data is off.
    QUrl serverUrl;
    QTimer timer;
    std::chrono::milliseconds closeBudget = kCloseBudget;

    bool isEnabled() const { return !serverUrl.isEmpty(); }

    // Queues one record. Callers need not wait: the record is queued before
    // the first suspension unless another step holds the lock.
    QCoro::Task<void> logEvent(QString eventName,
                               std::optional<QVariantMap> parameters = std::nullopt);
    // Records the counts of the extensions made only of "a"-"z" and "0"-"9",
    // each under ExtensionCodec::extToIdString of it, in the given order.
    QCoro::Task<void> logFileExtensionStats(QString eventName,
                                            QList<QPair<QString, qint64>> countsByExtension);

    QCoro::Task<void> sendData();
    // Stops the timer for good, then uploads within kCloseBudget.
    QCoro::Task<void> sendDataOnClose();
    // The answer body of a successful post, nothing otherwise. With a
    // deadline (nowMs() value) no attempt or wait runs past it.
    QCoro::Task<std::optional<QByteArray>> _sendWithRetries(QByteArray body,
                                                            std::optional<qint64> deadlineMs = std::nullopt);

    // The queued records as JSON texts, oldest first.
    QList<QByteArray> queuedRecords() const;
    int queuedCount() const { return int(_events.size()); }

    void setTiming(Timing timing);
    static Timing defaultTiming();

    // gzip (not zlib) stream at compression level 6.
    static QByteArray gzip(const QByteArray& data);

Q_SIGNALS:
    // An upload has ended; sent tells whether the endpoint took it.
    void uploadFinished(bool sent);

private:
    struct Entry {
        qint64 seq;
        QByteArray json;
    };

    QCoro::Task<void> _send(std::optional<qint64> deadlineMs);
    void _startTimer();

    QList<Entry> _events;
    qint64 _nextSeq = 0;
    Timing _timing;
    std::unique_ptr<QNetworkAccessManager> _network;
};
