#pragma once

#include <coroutine>
#include <deque>
#include <memory>

// A mutual-exclusion lock for coroutines on one thread. Waiters are served in
// the order they asked (FIFO); a waiter is resumed from the event loop, never
// inside unlock(), so a long chain of waiters cannot grow the stack.
//
//   auto guard = co_await mutex.lock();   // released when guard dies,
//                                          // also when an exception unwinds
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* mutex) : _mutex(mutex) {}
        Guard(Guard&& other) noexcept : _mutex(other._mutex) { other._mutex = nullptr; }
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        void unlock();
        bool ownsLock() const { return _mutex != nullptr; }

    private:
        AsyncMutex* _mutex = nullptr;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(AsyncMutex& mutex) : _mutex(mutex) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        Guard await_resume() noexcept { return Guard(&_mutex); }

    private:
        AsyncMutex& _mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;
    ~AsyncMutex();

    [[nodiscard]] LockAwaiter lock() { return LockAwaiter(*this); }
    // Takes the lock only when it is free and nobody waits.
    [[nodiscard]] Guard tryLock();
    bool isLocked() const { return _locked; }
    int waiterCount() const { return int(_waiters.size()); }

private:
    void unlock();

    bool _locked = false;
    std::deque<std::coroutine_handle<>> _waiters;
    // Lets a queued resume find out that the mutex is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
