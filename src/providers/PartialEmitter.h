#pragma once

#include "platform/async/Time.h"

#include <functional>
#include <optional>

namespace halvern::AIService {

// Carries a caller's partial-update callback into the stream loops and limits how often it
// runs: at most once per 60 ms while events arrive, plus the final flush. The loops pass the
// full current value each time, so a dropped update loses nothing. Main thread only.
template<typename Value>
class PartialEmitter {
public:
    using Handler = std::function<void(const Value &)>;
    static constexpr qint64 minimumIntervalMs = 60;

    explicit PartialEmitter(Handler handler, const Clock &clock = SystemClock::shared())
        : m_handler(std::move(handler)), m_clock(&clock)
    {
    }
    PartialEmitter(const PartialEmitter &) = delete;
    PartialEmitter &operator=(const PartialEmitter &) = delete;

    // (Named emitPartial: `emit` is a Qt keyword.)
    // Passes `value` on unless the last call was less than 60 ms ago. The first call always
    // passes, since nothing was emitted yet.
    void emitPartial(const Value &value)
    {
        const qint64 now = m_clock->nowMs();
        if (m_lastEmitMs && now - *m_lastEmitMs < minimumIntervalMs)
            return;
        m_lastEmitMs = now;
        call(value);
    }

    // The same, but the value is only made when it is passed on, so a stream loop does not
    // assemble a snapshot for every event.
    template<typename Make>
    void emitPartialWith(Make &&make)
    {
        const qint64 now = m_clock->nowMs();
        if (m_lastEmitMs && now - *m_lastEmitMs < minimumIntervalMs)
            return;
        m_lastEmitMs = now;
        call(make());
    }

    // Passes the finished value on, whatever the time since the last call.
    void flush(const Value &value)
    {
        m_lastEmitMs = m_clock->nowMs();
        call(value);
    }

private:
    void call(const Value &value)
    {
        if (m_handler)
            m_handler(value);
    }

    Handler m_handler;
    const Clock *m_clock;
    std::optional<qint64> m_lastEmitMs; // none: the distant past
};

} // namespace halvern::AIService
