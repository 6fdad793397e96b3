/*
 * Turns an operation status into the text users see and builds the immutable log entry, moving
 * each by-value argument into its field.
 */
#include "model/api_call_log.h"

#include <utility>

QString operationStatusText(OperationStatus status)
{
    switch (status) {
    case OperationStatus::success:
        return QStringLiteral("OperationStatus.success");
    case OperationStatus::failed:
        return QStringLiteral("OperationStatus.failed");
    case OperationStatus::exception:
        return QStringLiteral("OperationStatus.exception");
    }
    // Reached only by a value outside the three enumerators, which then reads as an exception.
    return QStringLiteral("OperationStatus.exception");
}

APICallLog::APICallLog(QDateTime time, QString eventType, QString jobType,
                       OperationStatus status, QString details)
    : _time(std::move(time)),
      _eventType(std::move(eventType)),
      _jobType(std::move(jobType)),
      _status(status),
      _details(std::move(details))
{
}
