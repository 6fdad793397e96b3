#pragma once

#include <QNetworkReply>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// One sent request until its answer is complete.
//
// Only the wait for the status line and headers is bounded: the limit stops
// as soon as they arrive, so a long streamed body is never cut off; past the
// limit the request is aborted.
//
// The awaiting coroutine is resumed from the event loop, never from inside
// the reply's own signals: an abort emits "finished" synchronously, and a
// caller resumed right there could end its frame, and with it the timer and
// the reply, while QNetworkReply::abort() is still running on the stack.
// For the same reason the reply (and a client owned for this one request)
// is handed to the event loop for deletion, never deleted in place.
class PendingReply {
public:
    PendingReply(QNetworkReply* reply, std::optional<std::chrono::milliseconds> headerLimit,
                 std::unique_ptr<QNetworkAccessManager> ownClient = nullptr);
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // `co_await pending.finished();` always suspends once, also for a reply
    // that failed before it was sent.
    struct FinishedAwaiter {
        PendingReply* pending;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting) const;
        void await_resume() const noexcept {}
    };
    FinishedAwaiter finished();

    QNetworkReply* reply() const { return _reply; }
    bool timedOut() const { return _timedOut; }

private:
    QNetworkReply* _reply;
    std::unique_ptr<QNetworkAccessManager> _ownClient;
    QTimer _headerTimer;
    // Receives the queued resumption: a frame destroyed before it arrives
    // takes the pending resumption with it.
    QObject _resumeContext;
    bool _timedOut = false;
};
