/*
 * Watches the key events of the whole application and acts on unmodified Escape and Return before
 * their receivers do. Both look afresh at what the window shows in front, then close or press it
 * and stop the event. Escape takes two steps joined by `m_escapeTaken`: the ShortcutOverride does
 * the closing, and the KeyPress after it is only dropped.
 */
#include "ui/KeyRouter.h"

#include "ui/MenuClose.h"
#include "ui/OverlayFront.h"
#include "ui/SheetReturn.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace halvern {

namespace {

// Popup.CloseOnEscape.
constexpr int closeOnEscape = 0x010;

bool isPlain(const QKeyEvent *key)
{
    // Enter on the number pad carries KeypadModifier and still counts as plain.
    return (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

KeyRouter::KeyRouter()
{
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

KeyRouter &KeyRouter::shared()
{
    static KeyRouter *router = new KeyRouter;
    return *router;
}

KeyRouter *KeyRouter::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

bool KeyRouter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (!isPlain(key))
        return QObject::eventFilter(watched, event);
    if (key->key() == Qt::Key_Escape)
        return escape(event) || QObject::eventFilter(watched, event);
    // Return is handled where the window receives it; the window then passes the press on to its
    // focused item, where the filter would see it again.
    if (event->type() == QEvent::KeyPress && watched->isWindowType()
        && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
        return pressReturn(watched) || QObject::eventFilter(watched, event);
    return QObject::eventFilter(watched, event);
}

bool KeyRouter::escape(QEvent *event)
{
    // Taken while the focused object is asked whether it wants the key, before any shortcut of
    // the window runs; the press that follows reaches the window itself.
    if (event->type() == QEvent::KeyPress) {
        // Read and cleared together, so one taken Escape swallows one press.
        const bool taken = m_escapeTaken;
        m_escapeTaken = false;
        return taken;
    }
    // Clears a mark whose press never came, which would otherwise swallow a later Escape.
    m_escapeTaken = false;
    auto *window = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow());
    const OverlayFront front = OverlayFront::of(window);
    if (!front.menus.isEmpty()) {
        closeMenus(window, front.menus);
        emit menusEscaped(window);
    } else {
        QObject *popup = front.sheet ? front.sheet->parent() : nullptr;
        if (!popup || !(popup->property("closePolicy").toInt() & closeOnEscape))
            return false;
        // A dialog is rejected, not just closed, so that it also reports the rejection.
        QMetaObject::invokeMethod(popup, popup->inherits("QQuickDialog") ? "reject" : "close");
    }
    event->accept();
    m_escapeTaken = true;
    return true;
}

bool KeyRouter::pressReturn(QObject *watched)
{
    auto *window = qobject_cast<QQuickWindow *>(watched);
    const OverlayFront front = OverlayFront::of(window);
    // A null window has an empty front and leaves here, before `window` is used below.
    if (!front.menus.isEmpty() || !front.sheet)
        return false;
    QQuickItem *button = sheetReturnButton(front.sheet, window->activeFocusItem());
    if (!button)
        return false;
    // As a click of it: its own handlers and its button box both hear it.
    QMetaObject::invokeMethod(button, "clicked");
    return true;
}

} // namespace halvern
