#pragma once

#include "platform/async/OneShot.h"

#include <QCoroTask>

#include <functional>
#include <variant>

namespace halvern {

// One start of a piece of work that several callers await; each awaiter gets a copy of the
// result (or the error) and is woken once. An awaiter that is cancelled stops waiting
// without stopping the work. Use std::monostate for work without a value.
template<typename T>
class SharedTask {
public:
    static SharedTask start(std::function<QCoro::Task<T>()> work)
    {
        SharedTask task;
        run(task.m_result, std::move(work));
        return task;
    }

    QCoro::Task<T> result(CancelToken token = {}) const { return m_result.wait(std::move(token)); }
    bool isDone() const { return m_result.isDone(); }

private:
    static QCoro::Task<> run(OneShot<T> result, std::function<QCoro::Task<T>()> work)
    {
        try {
            result.set(co_await work());
        } catch (...) {
            result.fail(std::current_exception());
        }
    }
    OneShot<T> m_result;
};

} // namespace halvern
