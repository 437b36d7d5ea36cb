/*
 * Bridges a coroutine to blocking test code: a small driver coroutine awaits the task and leaves
 * its value or exception in locals of `await`, which spins a nested event loop until the driver
 * reports the end or the time runs out.
 */
#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace halvern::test {

namespace detail {
template<typename T>
QCoro::Task<> drive(QCoro::Task<T> &task, std::optional<T> &result, std::exception_ptr &error, bool &done,
                    QEventLoop &loop)
{
    try {
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    // Set before `quit`, since `await` tells a finished task from a timeout by this flag alone.
    done = true;
    loop.quit();
}
inline QCoro::Task<> driveVoid(QCoro::Task<> &task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

// Runs the event loop until `task` ends and gives its result, rethrowing what it threw
// (QCoro::waitFor loses exceptions). Fails with std::runtime_error after `timeoutMs`.
template<typename T>
T await(QCoro::Task<T> &task, int timeoutMs = 30000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    if constexpr (std::is_void_v<T>) {
        auto driver = detail::driveVoid(task, error, done, loop);
        // QCoro tasks start at once, so a task that never suspends is done here already. Its
        // `quit` came before the loop ran and had no effect, so `exec` would wait out the whole
        // timeout.
        if (!done) {
            QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
            loop.exec();
        }
        if (!done)
            throw std::runtime_error("task did not finish in time");
        if (error)
            std::rethrow_exception(error);
    } else {
        auto driver = detail::drive<T>(task, result, error, done, loop);
        if (!done) {
            QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
            loop.exec();
        }
        if (!done)
            throw std::runtime_error("task did not finish in time");
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

template<typename T>
T await(QCoro::Task<T> &&task, int timeoutMs = 30000)
{
    // The named parameter is an lvalue, so this picks the overload above and not itself.
    return await<T>(task, timeoutMs);
}

} // namespace halvern::test
