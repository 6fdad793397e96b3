#pragma once

#include <QDateTime>
#include <QString>

// How an rc call ended: the daemon answered 200 (success), answered with any
// other status (failed), or gave no usable answer at all (exception).
enum class OperationStatus { success, failed, exception };

// "OperationStatus." followed by the value's name, as the user reads it in
// the network-error message.
QString operationStatusText(OperationStatus status);

// One entry of the user-visible log of rc calls. Immutable once made.
class APICallLog {
public:
    APICallLog(QDateTime time, QString eventType, QString jobType, OperationStatus status,
               QString details);

    const QDateTime& time() const { return _time; }
    const QString& eventType() const { return _eventType; }
    const QString& jobType() const { return _jobType; }
    OperationStatus status() const { return _status; }
    const QString& details() const { return _details; }

private:
    QDateTime _time;
    QString _eventType;
    QString _jobType;
    OperationStatus _status;
    QString _details;
};
