#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QQuickWindow;

namespace halvern {

// The probe's timing side, for the benchmarks of the running application: how many frames each
// window swapped, what the main thread and the process spent, and when the first frame showing
// a named item reached the screen. It only listens to the windows' signals.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QObject *parent = nullptr);

    // One line of JSON: per window its frames and the time of its last swap, the main thread's
    // and the process's CPU time, the clock now, the watched item's first swap (0 while none),
    // the chat streams' updates so far and the scene graph in use. Times are CLOCK_MONOTONIC and
    // CPU nanoseconds.
    QByteArray report();
    // From now on, the first frame in which a visible item of that name is drawn is remembered.
    void watch(const QString &objectName);
    // The same for the first frame showing an item whose text contains `text` (case-sensitive)
    // inside the window: when a stored reply's end is on the screen.
    void watchText(const QString &text);

private:
    struct WindowCount {
        std::atomic<qint64> frames = 0;
        std::atomic<qint64> lastSwapNs = 0;
    };

    void follow();
    void checkWatched(QQuickWindow *window);

    QHash<QQuickWindow *, std::shared_ptr<WindowCount>> m_counts;
    QString m_watched;
    bool m_watchesText = false;
    std::atomic<bool> m_seenInFrame = false;
    std::atomic<qint64> m_watchedSwapNs = 0;
};

} // namespace halvern
