#pragma once

#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <list>

namespace halvern {

class Waker;

// Where timed rules (throttles, back-offs, polls, toasts) read the time and wait, so tests
// can drive them without real waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Returns after `duration`; throws Cancelled when `token` is cancelled first.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, CancelToken token) = 0;
};

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
    static SystemClock &shared();
};

class RealSleeper final : public Sleeper {
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancelToken token) override;
    static RealSleeper &shared();
};

// Cancellable sleep on the real clock.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancelToken token = {});

// A clock and sleeper for tests: time moves only through advance(), which wakes every
// sleeper whose deadline has come, in deadline order.
class ManualTime final : public Clock, public Sleeper {
public:
    explicit ManualTime(qint64 startMs = 0) : m_now(startMs) {}
    qint64 nowMs() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancelToken token) override;
    void advance(std::chrono::milliseconds by);
    int pendingSleepers() const { return int(m_sleepers.size()); }

private:
    struct Sleeping {
        qint64 deadline;
        Waker *waker;
    };
    qint64 m_now;
    std::list<Sleeping> m_sleepers;
};

} // namespace halvern
