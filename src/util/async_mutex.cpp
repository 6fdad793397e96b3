/*
 * Implements the coroutine lock. lock() returns an awaiter that takes the free lock at once or
 * queues the coroutine handle. The Guard it yields calls the private unlock(), which frees the
 * lock or hands it to the front waiter through a queued call. The shared _alive flag lets that
 * call skip the resume once the mutex is destroyed.
 */
#include "util/async_mutex.h"

#include <QCoreApplication>
#include <QMetaObject>

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept
{
    if (this != &other) {
        // Any lock this guard already holds is released before it takes over the other guard's.
        unlock();
        _mutex = other._mutex;
        other._mutex = nullptr;
    }
    return *this;
}

void AsyncMutex::Guard::unlock()
{
    if (_mutex) {
        AsyncMutex* mutex = _mutex;
        _mutex = nullptr;
        mutex->unlock();
    }
}

bool AsyncMutex::LockAwaiter::await_ready() noexcept
{
    if (!_mutex._locked && _mutex._waiters.empty()) {
        _mutex._locked = true;
        return true;
    }
    return false;
}

void AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    _mutex._waiters.push_back(handle);
}

AsyncMutex::~AsyncMutex()
{
    *_alive = false;
}

AsyncMutex::Guard AsyncMutex::tryLock()
{
    if (_locked || !_waiters.empty())
        return Guard();
    _locked = true;
    return Guard(this);
}

void AsyncMutex::unlock()
{
    if (_waiters.empty()) {
        _locked = false;
        return;
    }
    // The lock passes straight to the next waiter, so nobody can overtake it
    // between now and the queued resume.
    std::coroutine_handle<> next = _waiters.front();
    _waiters.pop_front();
    auto* app = QCoreApplication::instance();
    if (!app) {
        // Without an application object there is no event loop, so the waiter resumes inline.
        next.resume();
        return;
    }
    QMetaObject::invokeMethod(
        app, [next, alive = _alive] {
            if (*alive)
                next.resume();
        },
        Qt::QueuedConnection);
}
