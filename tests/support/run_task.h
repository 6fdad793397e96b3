#pragma once

#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace test_support {

// Runs a coroutine to its end on this thread's event loop and hands back its
// result, or rethrows what it threw. QCoro::waitFor can hang on a task that
// completes without ever suspending and on one that throws, so the task is
// awaited only after one suspension and its exception is caught. A task still
// running after `timeout` fails the test instead of hanging it.
template <class T>
T run(QCoro::Task<T>&& task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    // On the heap: a task that times out may still finish after we return.
    struct State {
        std::optional<Value> value;
        std::exception_ptr error;
        bool done = false;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    auto body = [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                s->value.emplace();
            } else {
                s->value = co_await inner;
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        if (s->loop)
            s->loop->quit();
    };
    auto running = body(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        ADD_FAILURE() << "the task did not finish within " << timeout.count() << " ms";
        throw std::runtime_error("task did not finish in time");
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

}  // namespace test_support
