#pragma once

#include <QObject>

namespace halvern {

// Counts the streamed updates of the runs one chat screen started; the views that follow a
// stream observe this instead of the reply records. Main thread only.
class ChatStreamTicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 tick READ tick WRITE setTick NOTIFY tickChanged)
public:
    using QObject::QObject;

    qint64 tick() const { return m_tick; }
    // Assigning the current value notifies nobody.
    void setTick(qint64 value);
    // One more update; wraps around at the end of the range instead of overflowing.
    void bump();
    // Every bump of every ticker of the process so far: the updates the app really made, which
    // the benchmarks divide their costs by (a stream's time over the cadence flatters a lagging app).
    static qint64 bumpsInProcess();

signals:
    void tickChanged();

private:
    qint64 m_tick = 0;
};

} // namespace halvern
