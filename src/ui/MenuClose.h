#pragma once

#include <QList>

class QObject;
class QQuickWindow;

namespace halvern {

// Closes the open `menus` of `window`.
void closeMenus(QQuickWindow *window, const QList<QObject *> &menus);

} // namespace halvern
