/*
 * Measures how long a window takes to answer key presses and mouse buttons. A filter on the
 * application object appends a sample for each input, and the window's frame signals later fill in
 * when the next frame was prepared and when it was swapped. A swap counts only for samples already
 * marked ready. The mutex guards the samples, since swaps may arrive on a render thread.
 */
#include "InputLatency.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonObject>
#include <QQuickWindow>

#include <chrono>

namespace halvern {

namespace {

constexpr std::size_t keptSamples = 400;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A moment that has not come is stored as a negative time and reported as -1; from 1000000 to
// 3500000 ns gives 2.5 ms.
double msBetween(qint64 from, qint64 to)
{
    return to < 0 ? -1.0 : double(to - from) / 1e6;
}

} // namespace

InputLatency::InputLatency(QObject *parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool InputLatency::eventFilter(QObject *watched, QEvent *event)
{
    const bool key = event->type() == QEvent::KeyPress;
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (!key && !press && event->type() != QEvent::MouseButtonRelease)
        return false;
    // Each input reaches its window first and its items after; the window's copy counts once.
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    watch(window);
    std::lock_guard lock(m_mutex);
    // A click counts from its release; its press is kept too, for views that act on the press.
    m_samples.push_back({key ? QStringLiteral("key") : press ? QStringLiteral("press") : QStringLiteral("click"), window,
                         window->objectName(), nowNs()});
    // The oldest sample goes first, even if its frame has not been shown yet.
    if (m_samples.size() > keptSamples)
        m_samples.pop_front();
    return false;
}

void InputLatency::watch(QQuickWindow *window)
{
    // A window is connected at its first input only; the frame handlers then stay until it is
    // destroyed.
    if (m_watched.contains(window))
        return;
    m_watched.insert(window);
    connect(window, &QObject::destroyed, this, [this, window] {
        m_watched.remove(window);
        std::lock_guard lock(m_mutex);
        // Samples are matched by address, so the pointer is cleared lest a new window at the same
        // address complete them. They stay in the report under the copied name.
        for (Sample &sample : m_samples)
            if (sample.window == window)
                sample.window = nullptr;
    });
    // After the frame's polish on the GUI thread: the input's work is done and laid out.
    connect(window, &QQuickWindow::afterAnimating, this, [this, window] { frameReady(window); },
            Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, [this, window] { frameShown(window); },
            Qt::DirectConnection);
}

void InputLatency::frameReady(QQuickWindow *window)
{
    const qint64 now = nowNs();
    std::lock_guard lock(m_mutex);
    // One frame can answer several inputs, so each waiting sample gets the same time; the negative
    // test keeps later frames from replacing it.
    for (Sample &sample : m_samples)
        if (sample.window == window && sample.readyNs < 0)
            sample.readyNs = now;
}

void InputLatency::frameShown(QQuickWindow *window)
{
    const qint64 now = nowNs();
    std::lock_guard lock(m_mutex);
    // Asking for readyNs first leaves out the swap of a frame that was prepared before the input
    // arrived.
    for (Sample &sample : m_samples)
        if (sample.window == window && sample.readyNs >= 0 && sample.shownNs < 0)
            sample.shownNs = now;
}

QJsonArray InputLatency::report() const
{
    std::lock_guard lock(m_mutex);
    QJsonArray out;
    for (const Sample &sample : m_samples)
        out.append(QJsonObject{{"kind", sample.kind},
                               {"window", sample.windowName},
                               {"receivedNs", double(sample.receivedNs)},
                               {"readyMs", msBetween(sample.receivedNs, sample.readyNs)},
                               {"shownMs", msBetween(sample.receivedNs, sample.shownNs)}});
    return out;
}

} // namespace halvern
