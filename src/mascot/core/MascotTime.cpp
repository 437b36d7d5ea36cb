/*
 * Provides a real clock built on Qt's timers and a manual one whose timers wait in m_timers until
 * advance reaches them. current() returns the clock given to setCurrent, or else the system one.
 */
#include "MascotTime.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace halvern {

namespace {

class SystemMascotTime final : public MascotTime {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    void after(qint64 ms, QObject *owner, std::function<void()> action) override
    {
        // The owner is the timer's context: a timer of an owner that is gone never fires.
        QTimer::singleShot(std::chrono::milliseconds(qMax<qint64>(0, ms)), Qt::PreciseTimer, owner, std::move(action));
    }
};

// Not owned, so a clock set here has to outlive its use; null means the system time.
MascotTime *g_current = nullptr;

} // namespace

MascotTime &MascotTime::system()
{
    static SystemMascotTime time;
    return time;
}

MascotTime &MascotTime::current()
{
    return g_current ? *g_current : system();
}

void MascotTime::setCurrent(MascotTime *time)
{
    g_current = time;
}

void ManualMascotTime::after(qint64 ms, QObject *owner, std::function<void()> action)
{
    // The running number makes timers with equal deadlines run in the order they were set.
    m_timers.push_back({m_now + qMax<qint64>(0, ms), m_order++, owner, std::move(action)});
}

void ManualMascotTime::advance(qint64 ms)
{
    const qint64 end = m_now + ms;
    for (;;) {
        auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer &a, const Timer &b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
        });
        if (next == m_timers.end() || next->deadline > end)
            break;
        // Taken out of the list before it runs, since its action may call after() and so move the
        // vector's elements. From time 0, advance(20) with a timer at 10 that sets another for 5
        // ms runs them at 10 and 15, then ends at 20.
        Timer timer = std::move(*next);
        m_timers.erase(next);
        m_now = timer.deadline;
        if (timer.owner)
            timer.action();
    }
    m_now = end;
}

int ManualMascotTime::pendingTimers() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](const Timer &t) { return !t.owner.isNull(); }));
}

} // namespace halvern
