#pragma once

#include <QByteArray>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

// The start-up record that the main window process sends to the usage
// endpoint's "/telemetry" once its connection test has succeeded and then
// daily. Nothing is sent when no endpoint is configured; failures are
// ignored until the next try.
namespace telemetry {

// The backend types of the current remote list, in list order. The remote
// list registers itself here; until then the list is empty.
void setRemoteTypesSource(std::function<QStringList()> source);

// The operating system named in the record.
QString osName();

// The signed record as sent (keys in their fixed order).
QByteArray buildStartupRecord(const QString& uniqueId, const QString& version,
                              const QStringList& remoteTypes);

QCoro::Task<void> sendStartupEvent();
// Completes the record, signs it and posts it once; the answer's status,
// 0 when nothing was sent or no answer came.
QCoro::Task<int> _telemetry(QStringList remoteTypes);

}  // namespace telemetry
