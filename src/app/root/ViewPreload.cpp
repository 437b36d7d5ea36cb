#include "app/root/ViewPreload.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace halvern {

void preloadViewsAfterFirstFrame(QQuickWindow *window, QQmlEngine *engine, const QList<QUrl> &views)
{
    if (!window || !engine || views.isEmpty())
        return;
    // Queued, as a threaded render loop swaps on its own thread; single-shot, as several frames
    // may be swapped before the first queued call runs.
    QObject::connect(window, &QQuickWindow::frameSwapped, engine, [engine, views] {
        // The components live as long as the engine; the loader keeps what they read.
        for (const QUrl &view : views)
            new QQmlComponent(engine, view, QQmlComponent::Asynchronous, engine);
    }, Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

} // namespace halvern
