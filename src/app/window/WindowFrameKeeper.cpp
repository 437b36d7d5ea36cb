#include "WindowFrameKeeper.h"

#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace halvern {

namespace {

// Changes settle this long before they are written: a drag moves the window many times.
constexpr int saveDelayMilliseconds = 400;

// The screen a frame mostly lies on, else the window's own.
QScreen *screenFor(const QRect &frame, QScreen *fallback)
{
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect shared = screen->availableGeometry().intersected(frame);
        const qint64 area = qint64(shared.width()) * shared.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best ? best : fallback;
}

} // namespace

WindowFrameKeeper::WindowFrameKeeper(QObject *parent) : QObject(parent)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMilliseconds);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowFrameKeeper::save);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowFrameKeeper::save);
}

WindowFrameKeeper::~WindowFrameKeeper()
{
    if (m_saveTimer.isActive())
        save();
}

void WindowFrameKeeper::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window) {
        for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
            connect(m_window, signal, this, &WindowFrameKeeper::noteChange);
        connect(m_window, &QWindow::windowStateChanged, this, &WindowFrameKeeper::noteChange);
        connect(m_window, &QWindow::screenChanged, this, &WindowFrameKeeper::followScreen);
        connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible) {
                m_shown = true;
                fitShownFrame();
            } else {
                save();
            }
        });
        followScreen(m_window->screen());
        m_shown = m_window->isVisible();
    }
    emit windowChanged();
    if (m_complete)
        restore();
}

void WindowFrameKeeper::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

QSize WindowFrameKeeper::availableSize() const
{
    if (!m_screen)
        return {};
    // Less the desktop's frame around the window, once it is known (shortly after the first show).
    return m_screen->availableGeometry().marginsRemoved(m_margins).size();
}

void WindowFrameKeeper::componentComplete()
{
    m_complete = true;
    restore();
}

void WindowFrameKeeper::followScreen(QScreen *screen)
{
    if (m_screen == screen)
        return;
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (m_screen)
        connect(m_screen, &QScreen::availableGeometryChanged, this, &WindowFrameKeeper::availableSizeChanged);
    emit availableSizeChanged();
}

// Before the window first shows: the kept frame on the screen it lay on, or the window's own size
// where the desktop places it.
void WindowFrameKeeper::restore()
{
    if (!m_window || m_restored)
        return;
    m_restored = true;
    const std::optional<WindowMemory::Frame> kept = WindowMemory(UserDefaults::standard(), m_name).frame();
    if (kept) {
        QScreen *screen = screenFor(kept->geometry, m_window->screen());
        if (screen && screen != m_window->screen())
            m_window->setScreen(screen);
        m_window->setGeometry(WindowMemory::fitted(kept->geometry, screen ? screen->availableGeometry() : QRect()));
        if (kept->maximized)
            m_window->setWindowStates(Qt::WindowMaximized);
    } else if (m_screen) {
        const QSize room = m_screen->availableGeometry().size();
        m_window->resize(m_window->size().boundedTo(room));
    }
}

// Once shown, the desktop's frame around the window is known: a window whose frame reaches past
// the available area (its title bar off the screen) is moved and shrunk to lie inside it.
void WindowFrameKeeper::fitShownFrame()
{
    if (!m_window || !m_screen || m_fittedShown || !m_window->isVisible() || m_window->windowStates() != Qt::WindowNoState)
        return;
    // The frame is known once the desktop has put it around the window, which may be a moment
    // after the show; until then each move asks again.
    const QMargins margins = m_window->frameMargins();
    if (margins.isNull())
        return;
    m_fittedShown = true;
    // The offscreen platform of the tests draws no frame and takes no size hints once shown.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        m_margins = margins;
        emit availableSizeChanged();
    }
    const QRect frame = m_window->frameGeometry();
    const QRect available = m_screen->availableGeometry();
    const QRect fitted = WindowMemory::fitted(frame, available);
    if (fitted == frame)
        return;
    m_window->setGeometry(fitted.marginsRemoved(margins));
}

void WindowFrameKeeper::noteChange()
{
    fitShownFrame();
    if (m_shown && m_window && m_window->isVisible())
        m_saveTimer.start();
}

void WindowFrameKeeper::save()
{
    m_saveTimer.stop();
    if (!m_window || !m_shown)
        return;
    const Qt::WindowStates states = m_window->windowStates();
    if (states & (Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    WindowMemory memory(UserDefaults::standard(), m_name);
    const bool maximized = states & Qt::WindowMaximized;
    // A maximized window keeps the frame it had before, to come back to when restored.
    const std::optional<WindowMemory::Frame> kept = memory.frame();
    const QRect normal = maximized && kept ? kept->geometry : m_window->geometry();
    memory.saveFrame({normal, maximized});
}

} // namespace halvern
