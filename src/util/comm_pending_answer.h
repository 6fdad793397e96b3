#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

// One open question on the inter-window channel. The asker keeps a shared
// reference while it waits, so the owner may drop its own at any time.
class CommPendingAnswer : public QObject {
    Q_OBJECT
public:
    // The first call wins; later ones are ignored.
    void complete(const QString& answer);
    bool isCompleted() const { return _completed; }

    // Completes with the answer, or "unknown" after the time limit.
    QCoro::Task<QString> wait(std::chrono::milliseconds timeout);

Q_SIGNALS:
    void answered(const QString& answer);

private:
    bool _completed = false;
    QString _answer;
};
