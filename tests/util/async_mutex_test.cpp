/*
 * Checks AsyncMutex with coroutines that hold the lock across a timer. Waiters must run one after
 * another in order, and the lock must be released when a holder throws. The tasks are started
 * before any is awaited, so they queue on the lock together.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <stdexcept>

#include "util/async_mutex.h"

namespace {

QCoro::Task<void> worker(AsyncMutex& mutex, QList<int>& order, int id, int holdMs)
{
    // The guard lives across the timer await, so a later worker cannot run until this one appends
    // -id.
    auto guard = co_await mutex.lock();
    order.append(id);
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(holdMs);
    co_await timer;
    order.append(-id);
}

QCoro::Task<void> thrower(AsyncMutex& mutex)
{
    auto guard = co_await mutex.lock();
    throw std::runtime_error("boom");
}

// Worker 1 takes the lock first. The thrower waits for it, then throws while holding it, and
// worker 2 can only get the lock if the guard's unwinding released it.
QCoro::Task<bool> holdThenThrow(AsyncMutex& mutex, QList<int>& order)
{
    auto first = worker(mutex, order, 1, 10);
    bool caught = false;
    try {
        co_await thrower(mutex);
    } catch (const std::runtime_error&) {
        caught = true;
    }
    co_await first;
    co_await worker(mutex, order, 2, 1);
    co_return caught;
}

QCoro::Task<void> runAll(AsyncMutex& mutex, QList<int>& order)
{
    // Worker a holds the lock 20 ms, longer than b and c, so only serving waiters in order yields
    // 1, -1, 2, -2, 3, -3.
    auto a = worker(mutex, order, 1, 20);
    auto b = worker(mutex, order, 2, 1);
    auto c = worker(mutex, order, 3, 1);
    co_await a;
    co_await b;
    co_await c;
}

}  // namespace

TEST(AsyncMutex, ServesWaitersInOrderWithoutInterleaving)
{
    AsyncMutex mutex;
    QList<int> order;
    QCoro::waitFor(runAll(mutex, order));
    EXPECT_EQ(order, (QList<int>{1, -1, 2, -2, 3, -3}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, ReleasedWhenAnExceptionUnwinds)
{
    AsyncMutex mutex;
    QList<int> order;
    EXPECT_TRUE(QCoro::waitFor(holdThenThrow(mutex, order)));
    EXPECT_EQ(order, (QList<int>{1, -1, 2, -2}));
    EXPECT_FALSE(mutex.isLocked());
    // The guard keeps the lock while it lives, so the second tryLock must fail.
    auto guard = mutex.tryLock();
    EXPECT_TRUE(guard.ownsLock());
    EXPECT_FALSE(mutex.tryLock().ownsLock());
}
