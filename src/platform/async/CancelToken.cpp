#include "platform/async/CancelToken.h"

#include <QTimer>

namespace halvern {

CancelToken::CancelToken()
    : m_state(std::make_shared<detail::CancelState>())
{
}

void CancelToken::cancel() const
{
    // May be called from any thread; the flag flips once and the signal reaches receivers on
    // their own threads.
    if (m_state->cancelled.exchange(true))
        return;
    emit m_state->cancelRequested();
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled;
}

void CancelToken::throwIfCancelled() const
{
    if (m_state->cancelled)
        throw Cancelled();
}

QMetaObject::Connection CancelToken::onCancel(QObject *context, std::function<void()> fn) const
{
    // Connect first, then look at the flag, so a cancel between the two is never missed.
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto run = [once, fn = std::move(fn)] {
        if (!once->exchange(true))
            fn();
    };
    auto connection = QObject::connect(m_state.get(), &detail::CancelState::cancelRequested, context, run,
                                       Qt::SingleShotConnection);
    if (m_state->cancelled) {
        QObject::disconnect(connection);
        run();
        return {};
    }
    return connection;
}

CancelToken CancelToken::child() const
{
    CancelToken child;
    if (isCancelled()) {
        child.cancel();
        return child;
    }
    // The child keeps only a weak reference, so a long-lived parent does not keep children alive.
    std::weak_ptr<detail::CancelState> weakChild = child.m_state;
    QObject::connect(m_state.get(), &detail::CancelState::cancelRequested, child.m_state.get(),
                     [weakChild] {
                         if (auto s = weakChild.lock(); s && !s->cancelled.exchange(true))
                             emit s->cancelRequested();
                     });
    return child;
}

} // namespace halvern
