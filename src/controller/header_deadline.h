#pragma once

#include <QNetworkReply>
#include <QTimer>

#include <chrono>
#include <optional>

// Bounds only the wait for an answer's status line and headers: the timer
// stops when they arrive, so a long streamed body is never cut off. Without a
// limit nothing is bounded.
class HeaderDeadline {
public:
    HeaderDeadline(QNetworkReply* reply, std::optional<std::chrono::milliseconds> limit)
    {
        _timer.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &_timer, &QTimer::stop);
        QObject::connect(&_timer, &QTimer::timeout, reply, [this, reply] {
            _timedOut = true;
            reply->abort();
        });
        if (limit)
            _timer.start(*limit);
    }
    HeaderDeadline(const HeaderDeadline&) = delete;
    HeaderDeadline& operator=(const HeaderDeadline&) = delete;

    bool timedOut() const { return _timedOut; }
    void stop() { _timer.stop(); }

private:
    QTimer _timer;
    bool _timedOut = false;
};
