#include "util/job_run.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QRegularExpression>

#include <QCoro/QCoroTimer>

#include <exception>
#include <memory>

#include "controller/api.h"
#include "controller/job_group_manager.h"
#include "controller/provider/alert_provider.h"
#include "controller/settings_controller.h"
#include "db/history.h"
#include "l10n/app_localizations.h"
#include "model/job_config.h"
#include "model/job_group_info.h"
#include "util/dprint.h"
#include "util/json_util.h"
#include "util/local_notification.h"
#include "util/main_page_ref.h"
#include "util/rclone_path.h"

namespace job_run {
namespace {

std::chrono::milliseconds pollInterval{500};
// Consecutive failed status questions after which the daemon counts as
// having lost the job (a dead daemon never answers again).
constexpr int kLostAfterFailures = 20;

struct RunContext {
    Job job;
    bool scheduledRun = false;
    bool withResync = false;
    QString srcFs;
    QString dstFs;
    bool dstIsLocal = false;
    SyncJobOptions options;
    bool bisync = false;
};

std::optional<RunContext> prepare(const Job& job, bool scheduledRun, bool withResync)
{
    const QString srcRemote = job.srcRemote.valueOr(QString());
    const QString dstRemote = job.dstRemote.valueOr(QString());
    if (srcRemote.isEmpty() || dstRemote.isEmpty() || !job.srcPath.hasValue() || !job.dstPath.hasValue()) {
        dprint::appLogError(QStringLiteral("Job cannot run without source and destination: ")
                            + job.title.valueOr(QString()));
        return std::nullopt;
    }
    if (job.configJson.valueOr(QString()).isEmpty()) {
        dprint::appLogError(QStringLiteral("Job cannot run without its document: ") + job.title.valueOr(QString()));
        return std::nullopt;
    }
    JobConfig config;
    try {
        config = JobConfig::fromJson(job.configJson.valueOr(QString()));
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Job cannot run, unreadable document: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    RunContext context;
    context.job = job;
    context.scheduledRun = scheduledRun;
    context.withResync = withResync;
    context.srcFs = rclone_path::makeFsString(srcRemote, *job.srcPath.value()).first;
    const auto [dstFs, local] = rclone_path::makeFsString(dstRemote, *job.dstPath.value());
    context.dstFs = dstFs;
    context.dstIsLocal = local;
    context.bisync = job.type.valueOr(Job::kTypeSync) == Job::kTypeBisync;
    context.options = config.toSyncOptions(context.bisync, withResync);
    // A depth that is no whole number would only fail inside the rc call.
    try {
        API::syncConfig(context.options);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Job cannot run: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    return context;
}

// "H:M:S" of a transfer time display as whole seconds.
qint64 displaySeconds(const QString& display)
{
    const QStringList parts = display.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return 0;
    return parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60 + parts[2].toLongLong();
}

struct FollowResult {
    JobStatus status;
    bool lost = false;
};

QCoro::Task<FollowResult> follow(qint64 rcJobId)
{
    int failures = 0;
    for (;;) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(pollInterval);
        co_await timer;
        const JobStatus status = co_await API::getJobStatus(rcJobId);
        if (status.finished.value_or(false)) {
            // A failed question (job not found) ends with finished set and
            // no success: the daemon no longer knows the job.
            co_return FollowResult{status, !status.startTime.has_value()};
        }
        if (status.error && !status.startTime) {
            if (++failures >= kLostAfterFailures)
                co_return FollowResult{status, true};
        } else {
            failures = 0;
        }
    }
}

QCoro::Task<void> rerunShortBisync(RunContext context, qint64 historyId)
{
    const QString configPath = co_await API::getConfigPath();
    SyncCommandOptions options;
    static_cast<SyncJobOptions&>(options) = context.options;
    options.configPath = configPath;
    options.isBisync = true;
    // Only the error lines are wanted: a real second run would sync the
    // user's files twice.
    options.dryRun = true;
    const QString output = co_await API::runSyncJobWithCoreCommand(context.srcFs, context.dstFs, options);
    const RunResult result = collectRunResult(output);
    if (!result.error)
        co_return;
    std::optional<History> row = co_await History::getHistory(historyId);
    if (row) {
        row->status = QStringLiteral("error");
        row->failureDetails = result.details.join(QLatin1Char('\n'));
        co_await History::update(*row);
    }
    alert_provider::globalAlertProvider().showAlert(QStringLiteral("Error: ")
                                                    + result.details.join(QStringLiteral("\n\n")));
}

void notify(const RunContext& context, const std::shared_ptr<JobGroupInfo>& group)
{
    if (!SettingsController::instance()->state().showSyncCompletedNotification || !group || group->totalBytes < 0)
        return;
    if (!main_page::globalRef())
        return;
    const AppLocalizations& t = AppLocalizations::of();
    const QString title = context.job.title.valueOr(QStringLiteral("Sync completed"));
    const QString line1 = t.completedSyncFromTo(context.srcFs, context.dstFs) + QLatin1Char('\n');
    const QString status = t.status() + QStringLiteral(": ") + (group->errors != 0 ? t.error() : t.success());
    const QString files = t.files() + QStringLiteral(": ") + QString::number(group->transfers) + QStringLiteral(" / ")
                          + QString::number(group->totalTransfers);
    const QString bytes = t.bytes() + QStringLiteral(": ") + QString::number(group->totalBytes);
    const QString execution = t.executionType() + QLatin1Char(' ') + (context.scheduledRun ? t.scheduled() : t.manual());
    const QString payload = group->jobGroupIdString;
    // Tied to the main page: no notification outlives it.
    QTimer::singleShot(1000, main_page::globalRef(), [=] {
        [](QString title, QString line1, QString status, QString files, QString bytes, QString execution,
           QString payload) -> QCoro::Task<void> {
            try {
                co_await local_notification::showNotificationSyncCompleted(title, line1, status, files, bytes,
                                                                           execution, payload);
            } catch (const std::exception& e) {
                dprint::appLogError(QStringLiteral("Sync notification failed: ") + QString::fromUtf8(e.what()));
            }
        }(title, line1, status, files, bytes, execution, payload);
    });
}

// Takes its context by reference and copies it before the first suspension:
// GCC 12 destroys a by-value class parameter built from an rvalue twice.
QCoro::Task<std::optional<qint64>> run(const RunContext& given)
{
    const RunContext context = given;
    dprint::appLogDebug(QStringLiteral("srcFs = ") + context.srcFs);
    dprint::appLogDebug(QStringLiteral("dstFs = ") + context.dstFs);
    dprint::appLogDebug(QStringLiteral("createEmptySrcDirs = ")
                        + (context.options.createEmptySrcDirs ? QStringLiteral("true") : QStringLiteral("false")));

    const qint64 rcJobId = context.bisync ? co_await API::syncBisyncJob(context.srcFs, context.dstFs, context.options)
                                          : co_await API::syncSyncJob(context.srcFs, context.dstFs, context.options);
    if (rcJobId < 0)
        co_return std::nullopt;

    const qint64 savedId = context.job.id.valueOr(0);
    History row;
    row.jobId = savedId;
    row.startTime = History::timeText(QDateTime::currentDateTime());
    row.status = QStringLiteral("running");
    row.executionType = context.scheduledRun ? 1 : 0;
    const qint64 historyId = co_await History::insert(row);

    const QString groupName = JobGroupInfo::groupName(rcJobId);
    const QDateTime startTime = QDateTime::currentDateTime();
    std::shared_ptr<JobGroupInfo> group = co_await job_group_manager::jobGroupManager().addOrUpdateJobGroupInfo(
        context.dstFs, SettingsController::instance()->state().showSyncJobs, groupName, JobGroupType::sync,
        context.srcFs, startTime);
    if (group)
        group->syncJobDbId = savedId;

    const FollowResult followed = co_await follow(rcJobId);
    const StatsItem stats = co_await API::coreStatsJob(rcJobId);
    const QList<TransferredItem> transferred = co_await API::fetchTransferredJob(rcJobId);
    if (group) {
        group->updateStats(stats);
        for (const TransferredItem& item : transferred)
            group->transferredItems.put(item);
        group->finished = true;
        if (followed.lost)
            group->markFailed(followed.status.error.value_or(QStringLiteral("The daemon lost the job.")));
        else if (!followed.status.success.value_or(false))
            group->markFailed(followed.status.error.value_or(QStringLiteral("rclone reported no success")));
    }

    // Finish step.
    std::optional<History> stored = historyId >= 0 ? co_await History::getHistory(historyId) : std::nullopt;
    if (stored) {
        stored->elapsedTime = group ? displaySeconds(group->transferTimeDisplay()) : 0;
        const bool failed = followed.lost || !followed.status.success.value_or(false)
                            || (group && group->errors >= 1);
        stored->status = failed ? QStringLiteral("error") : QStringLiteral("completed");
        if (failed) {
            QStringList lines;
            if (group) {
                for (const auto& entry : group->transferredItems.entries()) {
                    const QString error = entry.item.error.value_or(QString());
                    if (!error.isEmpty())
                        lines << entry.item.name.value_or(QString()) + QStringLiteral(" : ") + error;
                }
            }
            if (lines.isEmpty() && followed.status.error && !followed.status.error->isEmpty())
                lines << *followed.status.error;
            if (!lines.isEmpty())
                stored->failureDetails = lines.join(QLatin1Char('\n'));
        }
        stored->numBytes = group ? group->totalBytes : 0;
        stored->numFiles = group ? group->totalTransfers : 0;
        co_await History::update(*stored);
    }

    if (savedId > 0) {
        Job current = co_await Job::get(savedId);
        if (!current.id.hasValue()) {
            dprint::appLogDebug(QStringLiteral("job.id is null! Cannot update."));
        } else {
            Job stamp;
            stamp.id = savedId;
            stamp.lastExecution = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            dprint::appLogDebug(QStringLiteral("Job.update, job.id.value = ") + QString::number(savedId));
            co_await Job::update(stamp);
        }
    }

    if (context.bisync && stored && stored->elapsedTime.valueOr(0) < 5)
        rerunShortBisync(context, historyId);

    notify(context, group);
    co_return historyId >= 0 ? std::optional<qint64>(historyId) : std::nullopt;
}

QCoro::Task<void> runDetached(RunContext context)
{
    try {
        co_await run(context);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Sync run failed: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace

void setPollInterval(std::chrono::milliseconds interval)
{
    pollInterval = interval;
}

bool runSync(std::optional<Job> job, bool scheduledRun, bool withResync)
{
    if (!job)
        return false;
    std::optional<RunContext> context = prepare(*job, scheduledRun, withResync);
    if (!context)
        return false;
    // An lvalue: see run() on rvalue parameters of coroutines.
    const RunContext detached = std::move(*context);
    runDetached(detached);
    return true;
}

QCoro::Task<std::optional<qint64>> runSyncAndWait(Job job, bool scheduledRun, bool withResync)
{
    std::optional<RunContext> context = prepare(job, scheduledRun, withResync);
    if (!context)
        co_return std::nullopt;
    co_return co_await run(*context);
}

bool runSyncWithChildren(std::optional<Job> job, const QList<Job>& childJobs, bool withResync)
{
    const bool started = runSync(job, false, withResync);
    for (const Job& child : childJobs)
        runSync(child, false, withResync);
    return started;
}

RunResult collectRunResult(const QString& text)
{
    RunResult result;
    for (const QString& piece : json_util::extractJsonStrings(text)) {
        if (piece.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(piece.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            result.error = true;
            break;
        }
        if (document.isNull() || !document.isObject())
            continue;
        const QJsonObject object = document.object();
        if (object.value(QStringLiteral("level")).toString() == QLatin1String("error")) {
            result.details << object.value(QStringLiteral("msg")).toString();
            result.error = true;
        }
    }
    return result;
}

}  // namespace job_run
