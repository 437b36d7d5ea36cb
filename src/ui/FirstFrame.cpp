/*
 * After `hold()` and `passAfterNextFrame()`, sets `passed` on the window's next frame or after two
 * seconds, whichever comes first; the later call finds it set and does nothing.
 */
#include "ui/FirstFrame.h"

#include "ui/AfterNextFrame.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>

namespace halvern {

FirstFrame *FirstFrame::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

FirstFrame &FirstFrame::shared()
{
    static FirstFrame frame;
    return frame;
}

void FirstFrame::hold()
{
    m_passed = false;
}

void FirstFrame::passAfterNextFrame(QQuickWindow *window)
{
    // A repeated call while one is waiting adds no second callback or timer.
    if (m_passed || m_waiting)
        return;
    if (!window) {
        pass();
        return;
    }
    m_waiting = true;
    afterNextFrame(window, this, [this] { pass(); });
    // Asks for a frame, since an idle window would swap none.
    window->update();
    // A window that is not exposed draws no frame; what waits must not wait for ever.
    QTimer::singleShot(std::chrono::seconds(2), this, &FirstFrame::pass);
}

void FirstFrame::pass()
{
    m_waiting = false;
    if (m_passed)
        return;
    m_passed = true;
    emit passedChanged();
}

} // namespace halvern
