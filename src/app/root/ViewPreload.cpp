#include "app/root/ViewPreload.h"

#include "ui/AfterNextFrame.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace halvern {

void preloadViewsAfterFirstFrame(QQuickWindow *window, QQmlEngine *engine, const QList<QUrl> &views)
{
    if (!window || !engine || views.isEmpty())
        return;
    afterNextFrame(window, engine, [engine, views] {
        // The components live as long as the engine; the loader keeps what they read.
        for (const QUrl &view : views)
            new QQmlComponent(engine, view, QQmlComponent::Asynchronous, engine);
    });
}

} // namespace halvern
