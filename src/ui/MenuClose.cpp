#include "ui/MenuClose.h"

#include <QCoreApplication>
#include <QHoverEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace halvern {

namespace {

// The titles of the window's menu bar (an ApplicationWindow's), if it has one.
QList<QQuickItem *> menuBarTitles(QQuickWindow *window)
{
    QList<QQuickItem *> titles;
    auto *bar = window ? window->property("menuBar").value<QQuickItem *>() : nullptr;
    if (!bar)
        return titles;
    const int count = bar->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *title = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, title), Q_ARG(int, i));
        if (title)
            titles.append(title);
    }
    return titles;
}

} // namespace

void closeMenus(QQuickWindow *window, const QList<QObject *> &menus)
{
    // The bar ends its menu mode when a menu hides, unless the pointer rests on the title
    // (it takes that for a click on its way). Closed by a key, the menu leaves the bar
    // thinking a menu is open: the next click on a title would only close it. The title is
    // told the pointer left first, as when the pointer moves on; the next move lights it again.
    for (QQuickItem *title : menuBarTitles(window)) {
        if (!menus.contains(title->property("menu").value<QObject *>()) || !title->property("hovered").toBool())
            continue;
        QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(-1, -1));
        QCoreApplication::sendEvent(title, &leave);
    }
    for (QObject *menu : menus)
        QMetaObject::invokeMethod(menu, "close");
}

} // namespace halvern
