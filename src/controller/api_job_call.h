#pragma once

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include "controller/api.h"

// What the rc operations of the API share beyond the request frame.
namespace api_job_call {

// The texts one job-starting operation logs and writes to the call log.
struct Texts {
    QString operationName;  // "copyFileJob": "<name> - Error: <text>"
    QString failedText;     // "Failed to copy file": "<text>. Status Code: <n>"
    QString jobType;        // the call log's job type
    bool tooManyOpenFilesRule = false;
};

// Sends one job-starting request: the job id on success (0 when the answer
// names none), -1 otherwise. Every outcome is logged and written to the
// call log, failures with the network-error dialog; an answer whose "jobid"
// is not a whole number counts as an exception.
QCoro::Task<qint64> start(QString endpoint, RcBody body, Texts texts);

// A JSON object as one compact line.
QString compactJson(const QJsonObject& object);

// The standard reason phrase of an HTTP status ("Not Found"); empty for an
// unknown one.
QString reasonPhrase(int status);

// Completes from the event loop: operations that return without a request
// still suspend once, as their callers' awaiting expects.
QCoro::Task<void> suspendOnce();

}  // namespace api_job_call
