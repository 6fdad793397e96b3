/*
 * Holds the helpers that the rc operation files share. start sends one job-starting request
 * through API::call and turns the reply into a job id or -1, logging each outcome and adding call
 * log entries. compactJson and reasonPhrase format text for those logs. suspendOnce lets an
 * operation that sends nothing still finish from the event loop.
 */
#include "controller/api_job_call.h"

#include <QJsonDocument>

#include <QCoro/QCoroTimer>

#include "util/dprint.h"

namespace api_job_call {

QCoro::Task<qint64> start(QString endpoint, RcBody body, Texts texts)
{
    RcReply reply = co_await API::call(endpoint, std::move(body));
    if (reply.isSuccess()) {
        const qint64 id = API::jobIdOf(reply);
        if (id >= 0) {
            API::addCallLog(reply, texts.jobType, true, compactJson(reply.object()));
            co_return id;
        }
        // A success whose job id comes back negative is recast as an exception carrying the whole
        // answer, so it is handled by the exception checks below.
        reply.outcome = OperationStatus::exception;
        reply.error = QStringLiteral("The answer's \"jobid\" is not a whole number: ")
                      + compactJson(reply.object());
    }
    if (reply.isFailed()) {
        API::logFailed(texts.failedText, reply);
        API::addCallLog(reply, texts.jobType, true);
        co_return -1;
    }
    // The too-many-open-files report replaces both the exception log line and the call log entry.
    if (texts.tooManyOpenFilesRule && API::isTooManyOpenFiles(reply)) {
        API::reportTooManyOpenFiles(texts.operationName);
        co_return -1;
    }
    API::logException(texts.operationName, reply);
    API::addCallLog(reply, texts.jobType, true);
    co_return -1;
}

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString reasonPhrase(int status)
{
    switch (status) {
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 408: return QStringLiteral("Request Timeout");
    case 500: return QStringLiteral("Internal Server Error");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    // Codes not listed, such as 418, give an empty string.
    default: return {};
    }
}

QCoro::Task<void> suspendOnce()
{
    // A zero-millisecond timer resumes the coroutine from the event loop, never inside the
    // caller's own call.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

}  // namespace api_job_call
