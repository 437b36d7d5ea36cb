#pragma once

#include "platform/async/CancelToken.h"
#include "platform/async/Waker.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace halvern {

namespace detail {
class DoneSignal : public QObject {
    Q_OBJECT
signals:
    void done();
};
} // namespace detail

// A value delivered once and awaited by any number of waiters, each woken once.
// The first set() or fail() wins; later ones are ignored and return false.
template<typename T>
class OneShot {
public:
    OneShot() : m_state(std::make_shared<State>()) {}

    bool set(T value)
    {
        if (m_state->done)
            return false;
        m_state->value.emplace(std::move(value));
        finish();
        return true;
    }
    bool fail(std::exception_ptr error)
    {
        if (m_state->done)
            return false;
        m_state->error = std::move(error);
        finish();
        return true;
    }
    bool isDone() const { return m_state->done; }
    const std::optional<T> &peek() const { return m_state->value; }

    // Suspends until the value arrives; throws Cancelled when `token` is cancelled first,
    // or the error given to fail().
    QCoro::Task<T> wait(CancelToken token = {}) const
    {
        auto state = m_state; // keeps the state alive while suspended
        while (!state->done) {
            token.throwIfCancelled();
            Waker waker;
            waker.watch(&state->signal, &detail::DoneSignal::done);
            waker.watch(token);
            co_await waker.wait();
        }
        if (state->error)
            std::rethrow_exception(state->error);
        // QCoro moves from an lvalue given to co_return; hand it a copy of the kept value.
        T copy = *state->value;
        co_return copy;
    }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        detail::DoneSignal signal;
    };
    void finish()
    {
        m_state->done = true;
        emit m_state->signal.done();
    }
    std::shared_ptr<State> m_state;
};

} // namespace halvern
