#include "platform/async/CancelToken.h"

#include <QTimer>

namespace halvern {

CancelToken::CancelToken()
    : m_state(std::make_shared<detail::CancelState>())
{
}

void CancelToken::cancel() const
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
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
    if (m_state->cancelled) {
        fn();
        return {};
    }
    return QObject::connect(m_state.get(), &detail::CancelState::cancelRequested, context,
                            std::move(fn), Qt::SingleShotConnection);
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
                         if (auto s = weakChild.lock(); s && !s->cancelled) {
                             s->cancelled = true;
                             emit s->cancelRequested();
                         }
                     });
    return child;
}

} // namespace halvern
