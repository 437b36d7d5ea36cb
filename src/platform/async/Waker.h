#pragma once

#include "platform/async/CancelToken.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

namespace halvern {

// Wakes one suspended coroutine when any of the watched signals fires.
// Fires at most once, so a wait is resumed exactly once however many signals arrive;
// make a new Waker for each wait.
class Waker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    template<typename Sender, typename Signal>
    void watch(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &Waker::trigger);
    }
    void watch(const CancelToken &token) { watch(token.state(), &detail::CancelState::cancelRequested); }

    void trigger()
    {
        if (m_fired)
            return;
        m_fired = true;
        emit woken();
    }
    bool hasFired() const { return m_fired; }

    // Returns at once when already fired; otherwise suspends until trigger().
    QCoro::Task<> wait()
    {
        if (!m_fired)
            co_await qCoro(this, &Waker::woken);
    }

signals:
    void woken();

private:
    bool m_fired = false;
};

} // namespace halvern
