#include "ui/AfterNextFrame.h"

#include <QQuickWindow>

namespace halvern {

void afterNextFrame(QQuickWindow *window, QObject *context, std::function<void()> work)
{
    // Queued, as a threaded render loop swaps on its own thread; single-shot, as several frames
    // may be swapped before the first queued call runs.
    QObject::connect(window, &QQuickWindow::frameSwapped, context, std::move(work),
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

} // namespace halvern
