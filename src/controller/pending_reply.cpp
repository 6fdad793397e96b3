/*
 * Wraps a QNetworkReply with a header timer and an awaiter that always resumes through the event
 * loop. The destructor defers deletion of the reply and of an owned client.
 */
#include "controller/pending_reply.h"

#include <QNetworkAccessManager>

PendingReply::PendingReply(QNetworkReply* reply,
                           std::optional<std::chrono::milliseconds> headerLimit,
                           std::unique_ptr<QNetworkAccessManager> ownClient)
    : _reply(reply), _ownClient(std::move(ownClient))
{
    _headerTimer.setSingleShot(true);
    QObject::connect(_reply, &QNetworkReply::metaDataChanged, &_headerTimer, &QTimer::stop);
    QObject::connect(&_headerTimer, &QTimer::timeout, _reply, [this] {
        _timedOut = true;
        _reply->abort();
    });
    // A reply that is already finished gets no timer, so it is never marked timed out.
    if (headerLimit && !_reply->isFinished())
        _headerTimer.start(*headerLimit);
}

PendingReply::~PendingReply()
{
    // Stopped first so that no timeout can fire into this object while it is being destroyed.
    _headerTimer.stop();
    _reply->deleteLater();
    // release() hands the client to Qt's deferred deletion instead of letting the unique_ptr
    // delete it now.
    if (_ownClient)
        _ownClient.release()->deleteLater();
}

PendingReply::FinishedAwaiter PendingReply::finished()
{
    return FinishedAwaiter{this};
}

void PendingReply::FinishedAwaiter::await_suspend(std::coroutine_handle<> awaiting) const
{
    QObject* context = &pending->_resumeContext;
    // Requests that fail before they are sent are finished already.
    if (pending->_reply->isFinished()) {
        QMetaObject::invokeMethod(context, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        return;
    }
    // SingleShotConnection drops the connection after the first finished. Because _resumeContext
    // is the receiver, destroying the PendingReply drops it too.
    QObject::connect(
        pending->_reply, &QNetworkReply::finished, context, [awaiting] { awaiting.resume(); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}
