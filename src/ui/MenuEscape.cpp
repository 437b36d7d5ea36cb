#include "ui/MenuEscape.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace halvern {

MenuEscape::MenuEscape()
{
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

MenuEscape &MenuEscape::shared()
{
    static MenuEscape *escape = new MenuEscape;
    return *escape;
}

MenuEscape *MenuEscape::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

bool MenuEscape::closeMenus(QQuickWindow *window)
{
    if (!window)
        return false;
    // An open popup shows its item in the window's overlay, an item of the content; the item
    // belongs to its popup, so the open menus are the owners of those items.
    QList<QObject *> open;
    QList<QQuickItem *> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        QObject *owner = item->parent();
        if (owner && owner->inherits("QQuickMenu") && owner->property("visible").toBool() && !open.contains(owner))
            open.append(owner);
        // Popups sit near the top of the tree; their insides need no look.
        if (item->inherits("QQuickOverlay") || item == window->contentItem())
            pending += item->childItems();
    }
    for (QObject *menu : std::as_const(open))
        QMetaObject::invokeMethod(menu, "close");
    return !open.isEmpty();
}

bool MenuEscape::eventFilter(QObject *watched, QEvent *event)
{
    // Before any shortcut runs, the focused object is asked whether it takes the key.
    if (event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    auto *window = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow());
    if (!closeMenus(window))
        return QObject::eventFilter(watched, event);
    // Taken here: no shortcut of the window also runs for this Escape.
    key->accept();
    emit menusEscaped(window);
    return true;
}

} // namespace halvern
