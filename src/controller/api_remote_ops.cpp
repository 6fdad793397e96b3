// rc operations about one remote: its features and its space.
#include "controller/api.h"

#include <stdexcept>

#include "controller/api_job_call.h"
#include "model/json_field.h"
#include "util/dprint.h"

// A success that carries an error member, or an HTTP failure, yields std::nullopt with an error
// line. When RemoteFsInfo::fromJson throws, its message replaces the reply's error and control
// reaches the exception log. Any reply that is neither a success nor an HTTP failure also ends
// there.
QCoro::Task<std::optional<RemoteFsInfo>> API::getFsInfo(QString fs)
{
    const RcBody body{{QStringLiteral("fs"), prepareFs(fs)}};
    RcReply reply = co_await call(QStringLiteral("operations/fsinfo"), body);
    if (reply.isSuccess()) {
        const QJsonObject object = reply.object();
        if (object.contains(QStringLiteral("error"))) {
            dprint::appLogError(QStringLiteral("Error fetching fsinfo for ") + fs
                                + QStringLiteral(": ")
                                + object.value(QStringLiteral("error")).toVariant().toString());
            co_return std::nullopt;
        }
        try {
            co_return RemoteFsInfo::fromJson(object);
        } catch (const std::exception& e) {
            reply.error = QString::fromUtf8(e.what());
        }
    } else if (reply.isFailed()) {
        dprint::appLogError(QStringLiteral("Failed to fetch fsinfo for ") + fs
                            + QStringLiteral(". Status Code: ") + QString::number(reply.statusCode)
                            + QStringLiteral(", Response: ") + reply.bodyText());
        co_return std::nullopt;
    }
    logException(QStringLiteral("getFsInfo"), reply);
    co_return std::nullopt;
}

// Answers with an empty RemoteAbout in every failing case except a timeout, which throws
// RemoteAboutTimeout, so callers must catch it. An error member in a successful answer means the
// remote lacks about, and it is logged at debug level only.
QCoro::Task<RemoteAbout> API::fetchRemoteAbout(QString fs)
{
    const RcBody body{{QStringLiteral("fs"), prepareFs(fs)}};
    RcReply reply = co_await call(QStringLiteral("operations/about"), body);
    if (reply.isSuccess()) {
        const QJsonObject object = reply.object();
        if (object.contains(QStringLiteral("error"))) {
            dprint::appLogDebug(fs + QStringLiteral(" doesn't support about"));
            co_return RemoteAbout{};
        }
        try {
            // A parse failure skips the else branches and reaches the final debug line with the
            // parser's message, then yields an empty RemoteAbout.
            co_return RemoteAbout::fromJson(object);
        } catch (const std::exception& e) {
            reply.error = QString::fromUtf8(e.what());
        }
    } else if (reply.isFailed()) {
        dprint::appLogError(QStringLiteral("Failed to fetch about for ") + fs
                            + QStringLiteral(". Status Code: ") + QString::number(reply.statusCode)
                            + QStringLiteral(", Response: ")
                            + api_job_call::reasonPhrase(reply.statusCode));
        co_return RemoteAbout{};
    } else if (reply.timedOut) {
        dprint::appLogDebug(QStringLiteral("Timeout exception occurred: ") + reply.error);
        throw RemoteAboutTimeout(QStringLiteral("Failed to fetch data for ") + fs
                                 + QStringLiteral(" within the given time"));
    }
    dprint::appLogDebug(QStringLiteral("fetchRemoteAbout - Error: ") + reply.error);
    co_return RemoteAbout{};
}

// Throws std::runtime_error on an HTTP failure (with the status) and on any other unsuccessful
// reply (with the error text). By contrast, fetchRemoteItems answers an HTTP failure with an empty
// list. Called with limitHeaderWait off.
QCoro::Task<QStringList> API::fetchRemoteNames()
{
    RcCallOptions options;
    options.limitHeaderWait = false;
    const RcReply reply = co_await call(QStringLiteral("config/listremotes"), RcBody{}, options);
    if (reply.isFailed()) {
        logFailed(QStringLiteral("fetchRemoteNames - Failed to fetch remote items"), reply);
        throw std::runtime_error("Failed to fetch remote items: status "
                                 + std::to_string(reply.statusCode));
    }
    if (!reply.isSuccess()) {
        logException(QStringLiteral("fetchRemoteNames"), reply);
        throw std::runtime_error("Failed to fetch remote items: " + reply.error.toStdString());
    }
    const QJsonValue remotes = reply.object().value(QStringLiteral("remotes"));
    // rclone answers null rather than [] when nothing is configured.
    if (remotes.isUndefined() || remotes.isNull())
        co_return QStringList{};
    QStringList names;
    for (const QJsonValue& name : json_field::toArray(remotes, QStringLiteral("remotes")))
        names.append(json_field::toText(name, QStringLiteral("remotes")));
    co_return names;
}
