#include "app/root/ViewPreload.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace halvern {

void preloadViewsAfterFirstFrame(QQuickWindow *window, QQmlEngine *engine, const QList<QUrl> &views)
{
    if (!window || !engine || views.isEmpty())
        return;
    auto *connection = new QMetaObject::Connection;
    // Queued: a threaded render loop swaps on its own thread.
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, engine, [engine, views, connection] {
        QObject::disconnect(*connection);
        delete connection;
        // The components live as long as the engine; the loader keeps what they read.
        for (const QUrl &view : views)
            new QQmlComponent(engine, view, QQmlComponent::Asynchronous, engine);
    }, Qt::QueuedConnection);
}

} // namespace halvern
