#pragma once

#include "platform/async/WorkerPool.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace halvern {

namespace detail {

template<typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

} // namespace detail

// Runs `work` on the app's worker pool and resumes the caller on its own thread with the result, or
// rethrows what the work threw. Callers name the task before awaiting it (g++ 12 destroys
// temporaries inside a co_await expression twice).
template<typename Work>
QCoro::Task<std::invoke_result_t<Work>> inBackground(Work work)
{
    using T = std::invoke_result_t<Work>;
    auto guarded = [work = std::move(work)]() mutable {
        detail::Outcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    QFuture<detail::Outcome<T>> future = QtConcurrent::run(&workerPool(), std::move(guarded));
    detail::Outcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    T value = std::move(*outcome.value);
    co_return value;
}

} // namespace halvern
