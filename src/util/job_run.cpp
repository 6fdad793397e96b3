/*
 * Starts rclone sync and bisync runs for saved jobs and records them. prepare checks a job and
 * turns it into a RunContext. run starts the rc job, inserts a "running" history row and hands
 * finishRun to the job-status notifier, which calls it when rclone reports the end. finishRun
 * completes the row, stamps the job's last execution, posts a notification and, for very short
 * bisyncs, starts a detached dry re-run that collects error lines. One RunState, shared by the
 * callback and the coroutines, carries ids between these steps, and its RunEnd wakes a waiting
 * runSyncAndWait.
 */
#include "util/job_run.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <cmath>
#include <exception>
#include <memory>

#include "controller/api.h"
#include "controller/job_group_manager.h"
#include "controller/provider/alert_provider.h"
#include "controller/provider/job_status_provider.h"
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

// Everything a run needs, computed once by prepare and copied into the RunState by run.
struct RunContext {
    Job job;
    bool scheduledRun = false;
    QString srcFs;
    QString dstFs;
    bool dstIsLocal = false;
    SyncJobOptions options;
    bool bisync = false;
};

// Returns nothing, after logging why, when a remote or path is missing, when the job document is
// empty or unreadable, or when API::syncConfig rejects the options; nothing is started then.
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
    // makeFsString yields the fs string and whether it is local. Only the destination's flag is
    // kept, for the refresh path built in run.
    context.srcFs = rclone_path::makeFsString(srcRemote, *job.srcPath.value()).first;
    const auto [dstFs, local] = rclone_path::makeFsString(dstRemote, *job.dstPath.value());
    context.dstFs = dstFs;
    context.dstIsLocal = local;
    // A job with no type runs as a plain sync.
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

// The group's transfer time in whole seconds, as its display shows it.
qint64 wholeSeconds(const JobGroupInfo& group)
{
    // Example: 12.9 s gives 12, and zero or a negative time gives 0.
    return group.transferTime > 0 ? qint64(std::floor(group.transferTime)) : 0;
}

// Tells a waiting runSyncAndWait that the run is over: the finish step and
// the error-collecting re-run are done, or will never come because the
// job-status notifier went away.
class RunEnd : public QObject {
    Q_OBJECT
public:
    // finish() can be reached from the finish step or the re-run and also from the notifier's
    // destroyed signal; done lets only the first call emit ended.
    bool done = false;
    void finish()
    {
        if (done)
            return;
        done = true;
        Q_EMIT ended();
    }
Q_SIGNALS:
    void ended();
};

// What the answer step and the finish step of one run share.
struct RunState {
    RunContext context;
    // Both stay -1 until run fills them; a negative historyId means no row was stored.
    qint64 rcJobId = -1;
    qint64 historyId = -1;
    RunEnd end;
};

QCoro::Task<void> rerunShortBisync(const RunContext& given, qint64 historyId)
{
    // Copied before the first co_await, so the run's data does not depend on the caller's object
    // staying alive.
    const RunContext context = given;
    const QString configPath = co_await API::getConfigPath();
    const SyncCommandOptions options = errorCollectingOptions(context.options, configPath);
    const QString output = co_await API::runSyncJobWithCoreCommand(context.srcFs, context.dstFs, options);
    const RunResult result = collectRunResult(output);
    // When the dry run shows no error lines, the row and the user are left alone.
    if (!result.error)
        co_return;
    // The row is re-read by id; if it no longer exists, only the alert is shown.
    std::optional<History> row = co_await History::getHistory(historyId);
    if (row) {
        row->status = QStringLiteral("error");
        row->failureDetails = result.details.join(QLatin1Char('\n'));
        co_await History::update(*row);
    }
    alert_provider::globalAlertProvider().showAlert(QStringLiteral("Error: ")
                                                    + result.details.join(QStringLiteral("\n\n")));
}

// Not waited for by the finish step; the run's end is told afterwards.
QCoro::Task<void> rerunShortBisyncDetached(const std::shared_ptr<RunState>& givenState)
{
    // Holding a copy of the shared pointer keeps the RunState, and with it the RunEnd, alive until
    // the re-run ends.
    const std::shared_ptr<RunState> state = givenState;
    try {
        co_await rerunShortBisync(state->context, state->historyId);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Collecting the errors of a bisync failed: ") + QString::fromUtf8(e.what()));
    }
    // Reached after success or after a caught failure, so a waiting runSyncAndWait resumes only
    // once the re-run has had its chance to mark the row.
    state->end.finish();
}

void notify(const RunContext& context, const std::shared_ptr<JobGroupInfo>& group)
{
    // Shows nothing when the setting is off, when there is no group, when the group's byte total
    // is negative, or when no main page exists.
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
        // The coroutine lambda takes its texts as parameters so they live in the coroutine frame,
        // not in the lambda object, which ends when the timer call returns.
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

// The history row of a finished run. A run counts as completed only when
// rclone reported success and the group saw no error; a job the daemon lost
// arrives here as a failure with the notifier's reason.
void completeRow(History& row, const std::shared_ptr<JobGroupInfo>& group, const JobStatus& status)
{
    // Elapsed seconds, bytes and file count fall back to 0 when no group is known.
    row.elapsedTime = group ? wholeSeconds(*group) : 0;
    // Example: success true with 0 errors gives "completed"; a missing success, or any group
    // error, gives "error".
    const bool failed = !status.success.value_or(false) || (group && group->errors >= 1);
    row.status = failed ? QStringLiteral("error") : QStringLiteral("completed");
    if (failed) {
        QStringList lines;
        if (group) {
            for (const auto& entry : group->transferredItems.entries()) {
                const QString error = entry.item.error.value_or(QString());
                if (!error.isEmpty())
                    lines << entry.item.name.value_or(QString()) + QStringLiteral(" : ") + error;
            }
        }
        // The notifier's own error is used only when no file reported one; with neither,
        // failureDetails keeps its stored value.
        if (lines.isEmpty() && status.error && !status.error->isEmpty())
            lines << *status.error;
        if (!lines.isEmpty())
            row.failureDetails = lines.join(QLatin1Char('\n'));
    }
    row.numBytes = group ? group->totalBytes : 0;
    row.numFiles = group ? group->totalTransfers : 0;
}

// The finish step, called by the job-status notifier once rclone reports the
// job ended (or the notifier gave it up). Parameters by reference, copied
// before the first suspension: see run().
QCoro::Task<void> finishRun(const std::shared_ptr<RunState>& givenState,
                            const std::shared_ptr<JobGroupInfo>& givenGroup, const JobStatus& givenStatus)
{
    // Local copies; context refers into the shared state, which these copies keep alive.
    const std::shared_ptr<RunState> state = givenState;
    const std::shared_ptr<JobGroupInfo> group = givenGroup;
    const JobStatus status = givenStatus;
    const RunContext& context = state->context;
    try {
        // The notifier's file list may lag behind; the row names every
        // failed file.
        if (group && status.finished.value_or(false) && status.startTime) {
            const qint64 rcJobId = state->rcJobId;
            const QList<TransferredItem> transferred = co_await API::fetchTransferredJob(rcJobId);
            for (const TransferredItem& item : transferred)
                group->transferredItems.put(item);
        }

        std::optional<History> stored;
        // There is no row to complete when the insert in run yielded a negative id.
        if (state->historyId >= 0) {
            const qint64 historyId = state->historyId;
            stored = co_await History::getHistory(historyId);
        }
        if (stored) {
            completeRow(*stored, group, status);
            co_await History::update(*stored);
        }

        const qint64 savedId = context.job.id.valueOr(0);
        // An id of 0, or none, marks an unsaved job and nothing is stamped. When the stored job
        // comes back without an id, only a debug line is logged.
        if (savedId > 0) {
            const Job current = co_await Job::get(savedId);
            if (!current.id.hasValue()) {
                dprint::appLogDebug(QStringLiteral("job.id is null! Cannot update."));
            } else {
                // The update is given a new Job that carries only the id and the time.
                Job stamp;
                stamp.id = savedId;
                stamp.lastExecution = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                dprint::appLogDebug(QStringLiteral("Job.update, job.id.value = ") + QString::number(savedId));
                co_await Job::update(stamp);
            }
        }

        notify(context, group);
        // A bisync whose stored row took under 5 whole seconds (for example 3) gets the
        // error-collecting re-run; one that took 7 does not. The re-run is not awaited and signals
        // the end itself, hence the return before finish().
        if (context.bisync && stored && stored->elapsedTime.valueOr(0) < 5) {
            rerunShortBisyncDetached(state);
            co_return;
        }
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Finishing a sync run failed: ") + QString::fromUtf8(e.what()));
    }
    // Reached on the normal path and after a caught exception, so a waiter is released even when a
    // step above threw.
    state->end.finish();
}

// Takes its context by reference and copies it before the first suspension:
// GCC 12 destroys a by-value class parameter built from an rvalue twice.
// For the same reason no co_await below sits inside a conditional
// expression or takes a temporary of class type.
QCoro::Task<std::optional<qint64>> run(const RunContext& given, bool waitForEnd)
{
    // The state is shared with the finish callback, which may outlive this coroutine.
    auto state = std::make_shared<RunState>();
    state->context = given;
    const RunContext& context = state->context;
    dprint::appLogDebug(QStringLiteral("srcFs = ") + context.srcFs);
    dprint::appLogDebug(QStringLiteral("dstFs = ") + context.dstFs);
    dprint::appLogDebug(QStringLiteral("createEmptySrcDirs = ")
                        + (context.options.createEmptySrcDirs ? QStringLiteral("true") : QStringLiteral("false")));

    qint64 rcJobId = -1;
    // Bisync and sync use different rc calls; a negative id from either means the job did not
    // start.
    if (context.bisync)
        rcJobId = co_await API::syncBisyncJob(context.srcFs, context.dstFs, context.options);
    else
        rcJobId = co_await API::syncSyncJob(context.srcFs, context.dstFs, context.options);
    // The rc layer has reported the failure already.
    if (rcJobId < 0)
        co_return std::nullopt;
    state->rcJobId = rcJobId;

    // 0 when the job is unsaved; the history row and the group then carry 0 as the job id.
    const qint64 savedId = context.job.id.valueOr(0);
    History row;
    row.jobId = savedId;
    row.startTime = History::timeText(QDateTime::currentDateTime());
    row.status = QStringLiteral("running");
    // 1 marks a scheduled run and 0 a manual one.
    row.executionType = context.scheduledRun ? 1 : 0;
    // A negative id from the insert leaves the run without a history row; finishRun then skips the
    // row.
    state->historyId = co_await History::insert(row);

    JobStatusNotifier& notifier = job_status_provider::jobStatusProvider();
    // A notifier that goes away never calls the finish step.
    QObject::connect(&notifier, &QObject::destroyed, &state->end, [end = &state->end] { end->finish(); });
    // A local destination is given the "/:" prefix in the path list; a remote one is passed as its
    // fs string.
    const QString refreshPath = context.dstIsLocal ? QStringLiteral("/:") + context.dstFs : context.dstFs;
    const QStringList paths{refreshPath};
    const bool visible = SettingsController::instance()->state().showSyncJobs;
    // The callback owns a copy of the shared state pointer, which keeps the state alive until the
    // notifier drops the callback.
    JobStatusNotifier::FinishCallback onFinished = [state](std::shared_ptr<JobGroupInfo> group,
                                                           JobStatus status) -> QCoro::Task<void> {
        return finishRun(state, group, status);
    };
    co_await notifier.addJobStatusFetch(rcJobId, paths, context.dstFs, JobGroupType::sync, context.srcFs, visible,
                                        onFinished);

    // The job manager finds a running saved job by its group.
    const QString groupName = JobGroupInfo::groupName(rcJobId);
    const std::shared_ptr<JobGroupInfo> group =
        co_await job_group_manager::jobGroupManager().getJobGroupInfo(groupName);
    // When no group is found under that name, no saved-job id is set.
    if (group)
        group->syncJobDbId = savedId;

    // done is checked first because the finish step may already have run during the awaits above,
    // and ended would then never be emitted again.
    if (waitForEnd && !state->end.done)
        co_await qCoro(&state->end, &RunEnd::ended);
    if (state->historyId < 0)
        co_return std::nullopt;
    co_return state->historyId;
}

// Catches and logs any std::exception, so nothing escapes a task that no one awaits.
QCoro::Task<void> runDetached(const RunContext& context)
{
    try {
        co_await run(context, false);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Sync run failed: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace

// true means only that the job passed prepare and its run was launched; later failures are logged,
// not returned.
bool runSync(std::optional<Job> job, bool scheduledRun, bool withResync)
{
    if (!job)
        return false;
    const std::optional<RunContext> context = prepare(*job, scheduledRun, withResync);
    if (!context)
        return false;
    runDetached(*context);
    return true;
}

// Completes with the history id once finishRun, and a short bisync's re-run, are done. It yields
// nothing when prepare or the rc call fails, or when no row was stored.
QCoro::Task<std::optional<qint64>> runSyncAndWait(const Job& job, bool scheduledRun, bool withResync)
{
    const std::optional<RunContext> context = prepare(job, scheduledRun, withResync);
    if (!context)
        co_return std::nullopt;
    const std::optional<qint64> historyId = co_await run(*context, true);
    co_return historyId;
}

// Children start even when the parent could not, all as manual runs; only the parent's result is
// returned.
bool runSyncWithChildren(std::optional<Job> job, const QList<Job>& childJobs, bool withResync)
{
    const bool started = runSync(job, false, withResync);
    for (const Job& child : childJobs)
        runSync(child, false, withResync);
    return started;
}

SyncCommandOptions errorCollectingOptions(const SyncJobOptions& options, const QString& configPath)
{
    SyncCommandOptions command;
    // Copies the SyncJobOptions base of the command from the job's options; the fields set below
    // then override it.
    static_cast<SyncJobOptions&>(command) = options;
    command.configPath = configPath;
    command.isBisync = true;
    // Only the error lines are wanted: a real second run would sync the
    // user's files twice.
    command.dryRun = true;
    // rclone's bisync command refuses --create-empty-src-dirs (only the rc
    // call takes it), and a dry run creates no folders anyway.
    command.createEmptySrcDirs = false;
    return command;
}

// Example: output holding two JSON objects with level "error" yields error true and both msg
// texts. A piece that fails to parse sets error and stops the scan, and non-object pieces and
// other levels are skipped. Empty output yields no error.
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

#include "job_run.moc"
