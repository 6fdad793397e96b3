/*
 * A one-shot answer slot: complete() stores the first answer and emits answered, and wait()
 * returns a stored answer at once or awaits that signal up to the time limit.
 */
#include "util/comm_pending_answer.h"

#include <QCoro/QCoroSignal>

#include "util/comm_message.h"

void CommPendingAnswer::complete(const QString& answer)
{
    if (_completed)
        return;
    _completed = true;
    _answer = answer;
    Q_EMIT answered(answer);
}

QCoro::Task<QString> CommPendingAnswer::wait(std::chrono::milliseconds timeout)
{
    if (_completed)
        co_return _answer;
    const auto answer = co_await qCoro(this, &CommPendingAnswer::answered, timeout);
    // An empty result means the time limit passed before any answer.
    if (!answer) {
        // Later answers are ignored: the question has been given up.
        _completed = true;
        _answer = QString::fromLatin1(comm_message::kUnknown);
    }
    co_return _answer;
}
