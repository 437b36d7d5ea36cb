/*
 * Suspends coroutines until a delay has passed or a token is cancelled, on the real clock or on
 * one moved by hand. Real sleeps wait for a QTimer; manual ones queue a deadline in m_sleepers,
 * which advance() works off.
 */
#include "platform/async/Time.h"

#include "platform/async/Waker.h"

#include <QTimer>

#include <algorithm>

namespace halvern {

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

SystemClock &SystemClock::shared()
{
    static SystemClock clock;
    return clock;
}

RealSleeper &RealSleeper::shared()
{
    static RealSleeper sleeper;
    return sleeper;
}

QCoro::Task<> RealSleeper::sleep(std::chrono::milliseconds duration, CancelToken token)
{
    return sleepFor(duration, std::move(token));
}

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancelToken token)
{
    token.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    Waker waker;
    waker.watch(&timer, &QTimer::timeout);
    waker.watch(token);
    timer.start(duration);
    co_await waker.wait();
    // The waker does not tell which signal came, so the token is asked again.
    token.throwIfCancelled();
}

QCoro::Task<> ManualTime::sleep(std::chrono::milliseconds duration, CancelToken token)
{
    token.throwIfCancelled();
    Waker waker;
    waker.watch(token);
    // The entry points into this coroutine's frame, so it must leave the list before the frame
    // ends.
    auto it = m_sleepers.insert(m_sleepers.end(), {m_now + duration.count(), &waker});
    // Nothing to wait for: a waker that has already fired lets wait() return without an advance().
    if (duration.count() <= 0)
        waker.trigger();
    co_await waker.wait();
    // advance() removes the entries it wakes; a cancelled sleeper removes its own.
    auto still = std::find_if(m_sleepers.begin(), m_sleepers.end(),
                              [&](const Sleeping &s) { return s.waker == &waker; });
    if (still != m_sleepers.end())
        m_sleepers.erase(still);
    Q_UNUSED(it);
    token.throwIfCancelled();
}

void ManualTime::advance(std::chrono::milliseconds by)
{
    m_now += by.count();
    std::vector<Sleeping> due;
    for (auto it = m_sleepers.begin(); it != m_sleepers.end();) {
        // A sleep of 50 begun at 100 is due once m_now reaches 150, not after it.
        if (it->deadline <= m_now) {
            due.push_back(*it);
            it = m_sleepers.erase(it);
        } else {
            ++it;
        }
    }
    // Stable, so sleepers with equal deadlines wake in the order they went to sleep.
    std::stable_sort(due.begin(), due.end(),
                     [](const Sleeping &a, const Sleeping &b) { return a.deadline < b.deadline; });
    for (const auto &s : due)
        s.waker->trigger();
}

} // namespace halvern
