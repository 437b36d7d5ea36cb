#pragma once

#include <QJsonArray>
#include <QObject>
#include <QSet>

#include <deque>
#include <mutex>

class QQuickWindow;

namespace halvern {

// Watches, for the probe, how long the application takes to answer one input: for each of the
// latest key presses and mouse releases a window received, the time until that window's next
// frame was prepared (the event handled, bindings run, items laid out: the GUI thread's part)
// and until that frame was on the screen. It only observes; no event is changed or held back.
class InputLatency : public QObject {
public:
    explicit InputLatency(QObject *parent);
    // The recorded inputs, oldest first: kind ("key" or "click"), window, receivedNs (when it
    // arrived, CLOCK_MONOTONIC), readyMs, shownMs (-1 while that moment has not come yet).
    QJsonArray report() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Sample {
        QString kind;
        QQuickWindow *window = nullptr;
        QString windowName;
        qint64 receivedNs = 0;
        qint64 readyNs = -1;
        qint64 shownNs = -1;
    };
    void watch(QQuickWindow *window);
    void frameReady(QQuickWindow *window);
    void frameShown(QQuickWindow *window);

    // The frame signals of a threaded render loop arrive on its render thread.
    mutable std::mutex m_mutex;
    std::deque<Sample> m_samples;
    QSet<QQuickWindow *> m_watched;
};

} // namespace halvern
