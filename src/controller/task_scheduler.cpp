/*
 * Turns saved jobs' schedule documents into parsed cron tasks and fires them from one single-shot
 * timer that is re-armed after every tick. startScheduler reads the selected connection's parent
 * jobs, keeps those with scheduling on and valid fields, and arms the timer. rescheduleTasks bumps
 * _generation, so an older pass still waiting on its read registers nothing. Each tick works out
 * its whole minute, starts the matching tasks this process manages to claim, then re-arms. runTask
 * starts a job through the runner and then each of its child jobs.
 */
#include "controller/task_scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <exception>

#include "controller/connection_controller.h"
#include "model/job_config.h"
#include "util/dprint.h"
#include "util/job_run.h"
#include "util/main_page_ref.h"
#include "util/provider.h"

namespace {

// Drops seconds and milliseconds: 10:15:42.300 becomes 10:15:00 on the same date.
QDateTime minuteOf(const QDateTime& time)
{
    return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute()));
}

}  // namespace

namespace task_scheduler {

QString expandRange(const QString& text)
{
    static const QRegularExpression stepped(QStringLiteral("^(\\d+)-(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch m = stepped.match(text);
    if (!m.hasMatch())
        return text;
    bool okA = false, okB = false, okS = false;
    const qint64 a = m.captured(1).toLongLong(&okA);
    const qint64 b = m.captured(2).toLongLong(&okB);
    const qint64 s = m.captured(3).toLongLong(&okS);
    // A step of zero or less would never end the loop, and the width check caps the list's length;
    // either way the text goes on unchanged. For example, "0-30/10" gives "0,10,20,30".
    if (!okA || !okB || !okS || s <= 0 || b - a > 100000)
        return text;
    QStringList values;
    for (qint64 v = a; v <= b; v += s)
        values << QString::number(v);
    return values.join(QLatin1Char(','));
}

}  // namespace task_scheduler

// Defaults: the current local time, job_run::runSync for each run, and a claims folder under the
// application's data location.
TaskScheduler::TaskScheduler()
    : _clock([] { return QDateTime::currentDateTime(); }),
      _runner([](const Job& job) { return job_run::runSync(job, true, false); }),
      _claimFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                   + QStringLiteral("/schedule_claims"))
{
    // Single-shot so each tick re-arms from a fresh clock reading; precise so it lands close to
    // the minute boundary.
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &TaskScheduler::onTick);
}

TaskScheduler::~TaskScheduler() = default;

TaskScheduler& TaskScheduler::instance()
{
    return Provider<TaskScheduler>::instance();
}

void TaskScheduler::installServices()
{
    ConnectionController::SelectionServices services;
    // The callback looks the scheduler up at each call, so it reaches whichever instance the
    // provider holds at that time.
    services.rescheduleTasks = [] { TaskScheduler::instance().rescheduleTasks(); };
    ConnectionController::instance().setSelectionServices(std::move(services));
}

void TaskScheduler::setClock(Clock clock)
{
    _clock = std::move(clock);
    // A running timer is re-armed at once, so the next tick follows the new clock.
    if (_timer.isActive())
        arm();
}

void TaskScheduler::setClaimFolder(const QString& folder)
{
    _claimFolder = folder;
}

void TaskScheduler::setRunner(Runner runner)
{
    _runner = std::move(runner);
}

void TaskScheduler::stop()
{
    _timer.stop();
}

std::optional<TaskSchedule> TaskScheduler::loadSchedule(const Job& job)
{
    if (job.configJson.valueOr(QString()).isEmpty())
        return std::nullopt;
    JobConfig config;
    try {
        config = JobConfig::fromJson(job.configJson.valueOr(QString()));
    } catch (const std::exception& e) {
        dprint::appLogWarning(QStringLiteral("Unreadable job document of job %1: %2")
                                  .arg(job.title.valueOr(QString()), QString::fromUtf8(e.what())));
        return std::nullopt;
    }
    // The schedule fields come from the document; empty ones become "*" below so they match every
    // value.
    TaskSchedule schedule = config;
    for (QString* field : {&schedule.minutes, &schedule.hours, &schedule.daysOfWeek, &schedule.daysOfMonth,
                           &schedule.months}) {
        if (field->isEmpty())
            *field = QStringLiteral("*");
    }
    return schedule;
}

QString TaskScheduler::cronLine(const TaskSchedule& s)
{
    // A range that expands to nothing, such as the reversed "30-10/5", becomes "*". The fields are
    // joined in crontab order, which differs from the order CronSchedule::parse takes them in.
    const auto field = [](const QString& text) {
        const QString expanded = task_scheduler::expandRange(text);
        return expanded.isEmpty() ? QStringLiteral("*") : expanded;
    };
    return QStringList{field(s.minutes), field(s.hours), field(s.daysOfMonth), field(s.months),
                       field(s.daysOfWeek)}
        .join(QLatin1Char(' '));
}

void TaskScheduler::rescheduleTasks()
{
    dprint::appLogInfo(QStringLiteral("Rescheduling all tasks..."));
    // The counter makes any pass still waiting in readJobs drop its result; the new pass is
    // started without being awaited.
    ++_generation;
    _tasks.clear();
    _timer.stop();
    startScheduler();
}

QCoro::Task<QList<Job>> TaskScheduler::readJobs()
{
    // With no connection selected the name is empty, so only jobs stored with an empty connection
    // name are kept.
    const std::shared_ptr<ConnectionInfo> connection = ConnectionController::instance().selectedConnection();
    const QString name = connection ? connection->displayName : QString();
    const QList<Job> all = co_await Job::getAll();
    QList<Job> result;
    for (const Job& job : all) {
        // Child jobs are never scheduled on their own; runTask starts them after their parent.
        if (job.isChildJob.valueOr(QString()) == QLatin1String("true"))
            continue;
        const QString owner = job.connectionName.valueOr(QString());
        if (owner == name)
            result << job;
    }
    co_return result;
}

QCoro::Task<void> TaskScheduler::startScheduler()
{
    dprint::appLogInfo(QStringLiteral("Starting scheduler..."));
    // Captured before the await: a reschedule during the read changes _generation, and this pass
    // then registers nothing.
    const quint64 generation = _generation;
    QPointer<TaskScheduler> self(this);
    QList<Job> read;
    try {
        read = co_await readJobs();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Scheduler could not read the jobs: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // The scheduler may be destroyed while the read is pending; the QPointer detects that.
    if (!self)
        co_return;
    // jobs takes the read even when the pass then turns out to be stale.
    jobs = read;
    if (generation != _generation)
        co_return;

    for (const Job& job : read) {
        const std::optional<TaskSchedule> schedule = loadSchedule(job);
        // Jobs with no readable document, or with scheduling off, are skipped silently; only an
        // invalid field is logged.
        if (!schedule || !schedule->enableScheduling)
            continue;
        QString error;
        const std::optional<CronSchedule> parsed =
            CronSchedule::parse(schedule->minutes, schedule->hours, schedule->daysOfWeek,
                                schedule->daysOfMonth, schedule->months, &error);
        if (!parsed) {
            dprint::appLogWarning(QStringLiteral("Job \"%1\" is not scheduled: invalid field %2")
                                      .arg(job.title.valueOr(QString()), error));
            continue;
        }
        const QString line = cronLine(*schedule);
        dprint::appLog(QStringLiteral("debug"), QStringLiteral("Cron schedule: ") + line);
        _tasks << ScheduledTask{job, *parsed, line};
    }
    // With no tasks the timer stays stopped until the next reschedule.
    if (!_tasks.isEmpty())
        arm();
    Q_EMIT tasksRegistered();
}

void TaskScheduler::arm()
{
    const QDateTime now = _clock();
    const QDateTime next = minuteOf(now).addSecs(60);
    // Waits until the next whole minute: at 10:15:42.300 that is 17,700 ms, and exactly at
    // 10:16:00.000 it is a full 60,000 ms. The clamp keeps the wait between 1 ms and 60 s.
    const qint64 wait = std::clamp<qint64>(now.msecsTo(next), 1, 60000);
    _timer.start(std::chrono::milliseconds(wait));
}

void TaskScheduler::onTick()
{
    const QDateTime now = _clock();
    // A tick a little early still belongs to the minute it was armed for.
    const QDateTime minute = minuteOf(now.addMSecs(500));
    // _lastMinute stops a second tick within the same minute from starting tasks again; the re-arm
    // below still happens.
    if (minute != _lastMinute) {
        _lastMinute = minute;
        // Old claims are swept once an hour, on the tick at minute zero.
        if (minute.time().minute() == 0)
            removeOldClaims(minute);
        for (const ScheduledTask& task : std::as_const(_tasks)) {
            if (!task.schedule.matches(minute))
                continue;
            // No task starts while main_page::globalRef() gives nothing, and that minute still
            // counts as handled.
            if (!main_page::globalRef())
                continue;
            const qint64 jobId = task.job.id.valueOr(-1);
            // Another process already owns this job and minute, or the claim file could not be
            // made, so this process skips it.
            if (!claim(jobId, minute))
                continue;
            Q_EMIT taskStarted(jobId, minute);
            runTask(task.job);
        }
    }
    if (!_tasks.isEmpty())
        arm();
}

bool TaskScheduler::claim(qint64 jobId, const QDateTime& minute)
{
    if (!QDir().mkpath(_claimFolder)) {
        dprint::appLogError(QStringLiteral("Scheduler cannot create its claim folder ") + _claimFolder);
        return false;
    }
    // The name has the form "7-yyyyMMddHHmm.claim", so each job and minute gets its own file; a
    // job without an id claims under -1.
    QFile file(_claimFolder + QStringLiteral("/%1-%2.claim")
                                  .arg(jobId)
                                  .arg(minute.toString(QStringLiteral("yyyyMMddHHmm"))));
    // NewOnly is an exclusive create: exactly one process wins the minute.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.write(QByteArray::number(QCoreApplication::applicationPid()));
    return true;
}

void TaskScheduler::removeOldClaims(const QDateTime& now)
{
    QDir dir(_claimFolder);
    // Claims last modified more than two days before the given minute are removed; a failed
    // removal is ignored and tried again an hour later.
    const QDateTime limit = now.addDays(-2);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.claim")}, QDir::Files)) {
        if (info.lastModified() < limit)
            QFile::remove(info.absoluteFilePath());
    }
}

QCoro::Task<void> TaskScheduler::runTask(Job job)
{
    dprint::appLogInfo(QStringLiteral("Task running for job: ") + job.title.valueOr(QString()));
    // The runner may outlive this scheduler (a reschedule replaces nothing
    // here, but tests drop the instance); keep a copy.
    const Runner runner = _runner;
    // The parent starts first. The runner's result is not checked, and the child jobs are read
    // only after this call returns.
    runner(job);
    QList<Job> children;
    try {
        children = co_await Job::getChildJobs(job);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Scheduler could not read child jobs: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    for (const Job& child : children) {
        if (child.id.hasValue())
            runner(child);
    }
}
