#pragma once

#include <QList>
#include <QUrl>

class QQmlEngine;
class QQuickWindow;

namespace halvern {

// Once `window` has drawn its first frame, reads the QML files of `views` on the engine's
// loader thread and keeps them read, so that the first screen to show them does not wait for
// that. Screens named by their files are left out of the launch; this takes the wait off their
// first showing as well, at a time the user is only looking.
void preloadViewsAfterFirstFrame(QQuickWindow *window, QQmlEngine *engine, const QList<QUrl> &views);

} // namespace halvern
