/*
 * Implements Database's worker thread: a first-in, first-out queue of jobs, guarded by a mutex and
 * a condition variable and drained by one QThread that also owns the SQLite handle. Results and
 * log lines go back to the creating thread through queued calls on _home.
 */
#include "db/database.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "db/database_provider.h"
#include "model/global.h"
#include "util/provider.h"

namespace {

// The live database, for log lines written on its worker thread.
std::atomic<Database*> g_current{nullptr};

}  // namespace

// Runs posted jobs one at a time, in order. On shut-down it finishes what was
// already posted, so no accepted write is dropped.
class Database::Worker : public QThread {
public:
    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(_mutex);
            _jobs.push_back(std::move(job));
        }
        _wake.notify_one();
    }

    void stop()
    {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_one();
        wait();
    }

    std::function<void()> onFinish;

protected:
    void run() override
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(_mutex);
                // Woken by a new job or by stop(). It leaves only once the queue is empty, so
                // every job posted before stop() still runs.
                _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
                if (_jobs.empty())
                    break;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            job();
        }
        // Runs on the worker thread after the last job.
        if (onFinish)
            onFinish();
    }

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    bool _stopping = false;
};

Database::Database() : _home(std::make_unique<QObject>()), _worker(std::make_unique<Worker>())
{
    // The handle is closed on the thread that used it.
    _worker->onFinish = [this] { _connection.reset(); };
    _worker->setObjectName(QStringLiteral("database"));
    _worker->start();
    // Published after the worker starts, so log() can route lines written on the worker back home.
    g_current.store(this);
}

Database::~Database()
{
    // Blocks until every queued job has run and the handle has been closed.
    _worker->stop();
    g_current.store(nullptr);
}

Database& Database::instance()
{
    return Provider<Database>::instance();
}

void Database::post(std::function<void()> job)
{
    _worker->post(std::move(job));
}

void Database::postHome(std::function<void()> fn)
{
    QMetaObject::invokeMethod(_home.get(), std::move(fn), Qt::QueuedConnection);
}

void Database::log(dprint::LogLevel level, const QString& message)
{
    Database* db = g_current.load();
    auto write = [level, message] { Global::logger().append(level, message); };
    // Off the home thread the line is queued to it, so it arrives before any result that the same
    // worker job queues later; with no live database it is written directly.
    if (db && QThread::currentThread() != db->_home->thread())
        db->postHome(write);
    else
        write();
}

SqlConnection& Database::openOnWorker()
{
    // If initDatabase throws, _connection stays empty and the next call tries again.
    if (!_connection)
        _connection = database_provider::initDatabase();
    return *_connection;
}
