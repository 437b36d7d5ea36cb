#pragma once

#include <QList>

class QObject;
class QQuickWindow;

namespace halvern {

// Closes the open `menus` of `window` and leaves its menu bar at rest: no title lit, and the
// next click on any title opens that title's menu.
void closeMenus(QQuickWindow *window, const QList<QObject *> &menus);

} // namespace halvern
