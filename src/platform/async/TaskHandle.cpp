/*
 * Runs a coroutine detached from its caller and lets handles follow it through one shared state.
 * launchDetached makes the state and passes its token to the body. However the body ends, the
 * state is marked finished and then signals, which releases waitFinished and the onFinished
 * callbacks.
 */
#include "platform/async/TaskHandle.h"

#include "platform/async/Waker.h"
#include "platform/log/Log.h"

namespace halvern {

TaskHandle::TaskHandle()
    : m_state(std::make_shared<detail::TaskState>())
{
}

QCoro::Task<> TaskHandle::waitFinished() const
{
    // The local copy keeps the state alive across the suspension, even if this handle is destroyed
    // meanwhile.
    auto state = m_state;
    while (!state->finished) {
        Waker waker;
        waker.watch(state.get(), &detail::TaskState::didFinish);
        co_await waker.wait();
    }
}

void TaskHandle::onFinished(QObject *context, std::function<void()> fn) const
{
    if (m_state->finished) {
        fn();
        return;
    }
    QObject::connect(m_state.get(), &detail::TaskState::didFinish, context, std::move(fn),
                     Qt::SingleShotConnection);
}

namespace {
QCoro::Task<> runDetached(std::shared_ptr<detail::TaskState> state,
                          std::function<QCoro::Task<>(CancelToken)> body, QString name)
{
    try {
        co_await body(state->token);
    } catch (const Cancelled &) {
    } catch (const std::exception &e) {
        qCWarning(networkLog).noquote() << "Detached task" << name << "failed:" << e.what();
    } catch (...) {
        qCWarning(networkLog).noquote() << "Detached task" << name << "failed";
    }
    // Set before the signal, so whoever it wakes already sees the run as finished.
    state->finished = true;
    emit state->didFinish();
}
} // namespace

TaskHandle launchDetached(std::function<QCoro::Task<>(CancelToken)> body, QString name)
{
    TaskHandle handle;
    // The coroutine frame owns a reference to the state and to `body`, so both live until the
    // run ends even when every handle is gone.
    runDetached(handle.m_state, std::move(body), std::move(name));
    // A body that never suspends has ended by now, so the handle may already be finished.
    return handle;
}

} // namespace halvern
