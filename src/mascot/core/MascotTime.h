#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <limits>
#include <vector>

namespace halvern {

// Where every mascot reads the time and schedules its timers, so tests and the benchmark drive
// them on a virtual clock. A timer is tied to an owner: when the owner is gone, it never runs.
class MascotTime {
public:
    // "The distant past" of the mascot's time stamps.
    static constexpr qint64 distantPast = std::numeric_limits<qint64>::min() / 4;

    virtual ~MascotTime() = default;
    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    virtual void after(qint64 ms, QObject *owner, std::function<void()> action) = 0;

    // The wall clock and Qt's timers.
    static MascotTime &system();
    // The time mascot objects take when they are made (the system time unless a test set another).
    static MascotTime &current();
    static void setCurrent(MascotTime *time);
};

// A virtual clock: time moves only by advance(), which runs the due timers in deadline order
// (timers a timer starts run too when they fall due within the same advance).
class ManualMascotTime final : public MascotTime {
public:
    explicit ManualMascotTime(qint64 startMs = 1'000'000'000) : m_now(startMs) {}
    qint64 nowMs() const override { return m_now; }
    void after(qint64 ms, QObject *owner, std::function<void()> action) override;
    void advance(qint64 ms);
    int pendingTimers() const;

private:
    struct Timer {
        qint64 deadline;
        quint64 order;
        QPointer<QObject> owner;
        std::function<void()> action;
    };
    qint64 m_now;
    quint64 m_order = 0;
    std::vector<Timer> m_timers;
};

// Makes a test's virtual clock current for a scope.
class ScopedMascotTime {
public:
    explicit ScopedMascotTime(MascotTime *time) : m_previous(&MascotTime::current()) { MascotTime::setCurrent(time); }
    ~ScopedMascotTime() { MascotTime::setCurrent(m_previous); }

private:
    MascotTime *m_previous;
};

} // namespace halvern
