#pragma once

#include <QList>

class QObject;
class QQuickItem;
class QQuickWindow;

namespace halvern {

// What a window's popup layer shows in front, found in one walk: its open menus, and the item
// of its frontmost open sheet or dialog (tool tips aside; the sheet itself is the item's parent).
struct OverlayFront {
    QList<QObject *> menus;
    QQuickItem *sheet = nullptr;

    static OverlayFront of(QQuickWindow *window);
};

} // namespace halvern
