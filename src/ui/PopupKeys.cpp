#include "ui/PopupKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace halvern {

namespace {

// Popup.CloseOnEscape, and the accept and yes roles of DialogButtonBox.
constexpr int closeOnEscape = 0x010;
constexpr int acceptRole = 0;
constexpr int yesRole = 5;

bool isShown(const QQuickItem *item)
{
    return item && item->isVisible() && item->isEnabled() && item->opacity() > 0.001;
}

QQuickItem *highlightedButton(QQuickItem *item)
{
    if (!isShown(item))
        return nullptr;
    if (item->inherits("QQuickAbstractButton") && item->property("highlighted").toBool())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = highlightedButton(child))
            return found;
    return nullptr;
}

// A button that a dialog's button box gave the accept or yes role (OK among the standard ones).
QQuickItem *acceptingButton(QQuickItem *item)
{
    if (!isShown(item))
        return nullptr;
    if (item->inherits("QQuickAbstractButton")) {
        for (QObject *child : item->children()) {
            if (!child->inherits("QQuickDialogButtonBoxAttached"))
                continue;
            const int role = child->property("buttonRole").toInt();
            if (role == acceptRole || role == yesRole)
                return item;
        }
    }
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = acceptingButton(child))
            return found;
    return nullptr;
}

bool isPlainReturn(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

} // namespace

PopupKeys::PopupKeys()
{
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

PopupKeys &PopupKeys::shared()
{
    static PopupKeys *keys = new PopupKeys;
    return *keys;
}

QQuickItem *PopupKeys::frontPopup(QQuickWindow *window)
{
    if (!window)
        return nullptr;
    // An open popup shows its item in the window's overlay; the item's parent is the popup.
    // The frontmost is the one drawn last: the highest z, then the latest child.
    QQuickItem *front = nullptr;
    qreal frontZ = 0;
    for (QQuickItem *child : window->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem *item : child->childItems()) {
            QObject *popup = item->parent();
            if (!popup || !popup->inherits("QQuickPopup") || popup->inherits("QQuickMenu") || popup->inherits("QQuickToolTip"))
                continue;
            if (!popup->property("visible").toBool() || !popup->property("opened").toBool())
                continue;
            if (!front || item->z() >= frontZ) {
                front = item;
                frontZ = item->z();
            }
        }
    }
    return front;
}

QQuickItem *PopupKeys::defaultButton(QQuickItem *item)
{
    QObject *popup = item ? item->parent() : nullptr;
    if (!popup)
        return nullptr;
    if (QQuickItem *highlighted = highlightedButton(item))
        return highlighted;
    return popup->inherits("QQuickDialog") ? acceptingButton(item) : nullptr;
}

bool PopupKeys::hasOpenMenu(QQuickWindow *window)
{
    for (QQuickItem *child : window->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem *item : child->childItems())
            if (item->parent() && item->parent()->inherits("QQuickMenu") && item->parent()->property("visible").toBool())
                return true;
    }
    return false;
}

bool PopupKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;

    // Escape is taken before any shortcut of the window runs; open menus go first (MenuEscape).
    // The key press that follows a taken Escape is swallowed as well.
    if (escape && event->type() == QEvent::KeyPress && watched->isWindowType() && m_escapeTaken) {
        m_escapeTaken = false;
        return true;
    }
    if (escape && event->type() == QEvent::ShortcutOverride) {
        auto *window = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow());
        m_escapeTaken = false;
        if (!window || hasOpenMenu(window))
            return QObject::eventFilter(watched, event);
        QQuickItem *front = frontPopup(window);
        QObject *popup = front ? front->parent() : nullptr;
        if (!popup || !(popup->property("closePolicy").toInt() & closeOnEscape))
            return QObject::eventFilter(watched, event);
        QMetaObject::invokeMethod(popup, popup->inherits("QQuickDialog") ? "reject" : "close");
        key->accept();
        m_escapeTaken = true;
        return true;
    }

    if (event->type() != QEvent::KeyPress || !watched->isWindowType() || !isPlainReturn(key))
        return QObject::eventFilter(watched, event);
    auto *window = qobject_cast<QQuickWindow *>(watched);
    QQuickItem *popup = window ? frontPopup(window) : nullptr;
    if (!popup)
        return QObject::eventFilter(watched, event);
    // Return belongs to a text field that breaks lines, and first to a single-line field,
    // whose own accept may already do what the sheet is for.
    QQuickItem *focus = window->activeFocusItem();
    if (focus && (focus->inherits("QQuickTextEdit") || focus->inherits("QQuickTextInput")))
        return QObject::eventFilter(watched, event);
    // As on every desktop, Return presses the button the focus is on (Tab onto Cancel, then
    // Return, cancels); the default is only for when no button of the sheet has the focus.
    const bool focusedButton = focus && focus->inherits("QQuickAbstractButton") && popup->isAncestorOf(focus)
        && isShown(focus);
    QQuickItem *button = focusedButton ? focus : defaultButton(popup);
    if (!button)
        return QObject::eventFilter(watched, event);
    // As a click of it: its own handlers and its button box both hear it.
    QMetaObject::invokeMethod(button, "clicked");
    return true;
}

} // namespace halvern
