/*
 * Counts the frames each Quick window swaps and records the first swap that puts a watched item or
 * text on the screen. Windows are found by scanning the top-level windows at construction and
 * again on each watch and report. A watch takes two steps: before a frame is synchronised the item
 * tree is searched and a flag raised, and the next swap takes the flag and stores its time. The
 * swap handler may run on a render thread, so what it shares with the GUI thread is atomic.
 */
#include "FrameWatch.h"

#include "chat/controller/ChatStreamTicker.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <ctime>

namespace halvern {

namespace {

qint64 clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool holdsText(const QQuickItem *item, const QString &text)
{
    // An item without a text property gives an invalid variant, which fails the type test.
    const QVariant shown = item->property("text");
    return shown.typeId() == QMetaType::QString && shown.toString().contains(text);
}

// Whether a visible item of `item`'s tree, inside the window, is named `wanted` (or, with
// `byText`, has a text containing it).
bool shows(const QQuickItem *item, const QString &wanted, bool byText, const QRectF &windowRect)
{
    if (!item->isVisible() || item->opacity() <= 0.001)
        return false;
    // An item of zero size, or one scrolled out of the window, does not count as shown, but its
    // children are still searched.
    if ((byText ? holdsText(item, wanted) : item->objectName() == wanted) && item->width() > 0 && item->height() > 0
        && windowRect.intersects(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))))
        return true;
    for (const QQuickItem *child : item->childItems())
        if (shows(child, wanted, byText, windowRect))
            return true;
    return false;
}

} // namespace

FrameWatch::FrameWatch(QObject *parent) : QObject(parent)
{
    follow();
}

void FrameWatch::follow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        // Skipping the windows already in the table keeps repeated calls from connecting one twice
        // and counting its frames double.
        if (!quick || m_counts.contains(quick))
            continue;
        // The swap handler holds its own reference, so the counters outlive the table entry that
        // is removed with the window.
        auto count = std::make_shared<WindowCount>();
        m_counts.insert(quick, count);
        connect(quick, &QObject::destroyed, this, [this, quick] { m_counts.remove(quick); });
        // Swaps may come from the render thread: only atomics are touched there.
        connect(quick, &QQuickWindow::frameSwapped, this, [this, count] {
            const qint64 now = clockNs(CLOCK_MONOTONIC);
            ++count->frames;
            count->lastSwapNs = now;
            // The exchange takes the flag, so one sighting stamps at most one swap, and a time
            // already stored is not overwritten.
            if (m_seenInFrame.exchange(false) && m_watchedSwapNs == 0)
                m_watchedSwapNs = now;
        }, Qt::DirectConnection);
        // After the animations advanced and before the scene is synchronised: what this frame shows.
        connect(quick, &QQuickWindow::afterAnimating, this, [this, quick] { checkWatched(quick); });
    }
}

void FrameWatch::checkWatched(QQuickWindow *window)
{
    if (m_watched.isEmpty() || m_watchedSwapNs != 0)
        return;
    if (shows(window->contentItem(), m_watched, m_watchesText, QRectF(QPointF(0, 0), window->size())))
        m_seenInFrame = true;
}

void FrameWatch::watch(const QString &objectName)
{
    follow();
    m_watched = objectName;
    m_watchesText = false;
    m_seenInFrame = false;
    // Zero arms the search again, because checkWatched() returns early while a time is stored.
    m_watchedSwapNs = 0;
}

void FrameWatch::watchText(const QString &text)
{
    // watch() switches back to matching names, so the text mode must be set after it.
    watch(text);
    m_watchesText = true;
}

// The thread clock counts the calling thread, so mainThreadCpuNs is true only when this is called
// on the main thread. The times go out as doubles, which hold whole nanoseconds exactly up to
// 2^53, about 104 days.
QByteArray FrameWatch::report()
{
    follow();
    QJsonArray windows;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        windows.append(QJsonObject{{"name", it.key()->objectName()},
                                   {"visible", it.key()->isVisible()},
                                   {"frames", double(it.value()->frames)},
                                   {"lastSwapNs", double(it.value()->lastSwapNs)}});
    const QString backend = QQuickWindow::sceneGraphBackend();
    return QJsonDocument(QJsonObject{{"windows", windows},
                                     {"mainThreadCpuNs", double(clockNs(CLOCK_THREAD_CPUTIME_ID))},
                                     {"processCpuNs", double(clockNs(CLOCK_PROCESS_CPUTIME_ID))},
                                     {"nowNs", double(clockNs(CLOCK_MONOTONIC))},
                                     {"watchedSwapNs", double(m_watchedSwapNs)},
                                     {"streamTicks", double(ChatStreamTicker::bumpsInProcess())},
                                     {"sceneGraph", backend.isEmpty() ? QStringLiteral("default") : backend}})
        .toJson(QJsonDocument::Compact);
}

} // namespace halvern
