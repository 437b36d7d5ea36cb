#pragma once

#include "QuickItems.h"

#include "ui/KeyRouter.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace halvern::test {

// Tab (at most `presses` times) until the button named `name` in the window has the keyboard
// focus, as a person walks the ring onto it; whether it got there.
inline bool tabOnto(QQuickWindow &window, const QString &name, int presses = 8)
{
    for (int i = 0; i <= presses; ++i) {
        QQuickItem *button = findItem(window.contentItem(), name, true);
        if (button && button->hasActiveFocus())
            return true;
        QTest::keyClick(&window, Qt::Key_Tab);
    }
    return false;
}

// Return as the application routes it to its sheets (the router installed).
inline void pressReturn(QQuickWindow &window)
{
    KeyRouter::shared();
    QTest::keyClick(&window, Qt::Key_Return);
}

// The button named `left` stands left of the one named `right`, on one line.
inline bool standsLeftOf(QQuickWindow &window, const QString &left, const QString &right)
{
    QQuickItem *a = findItem(window.contentItem(), left, true);
    QQuickItem *b = findItem(window.contentItem(), right, true);
    if (!a || !b || a->width() <= 0 || b->width() <= 0)
        return false;
    const QRectF ra = a->mapRectToScene(QRectF(0, 0, a->width(), a->height()));
    const QRectF rb = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
    return ra.right() <= rb.left() && qFuzzyCompare(ra.center().y(), rb.center().y());
}

// The popup that shows the item, if any (its card is the item's ancestor in the overlay).
inline QObject *popupOf(QQuickItem *item)
{
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem"))
            return up->parent();
    return nullptr;
}

// Answers the open question whose buttons are named `cancel` and `action` from the keyboard, as
// a person would: once the card stands open and laid out, with Cancel left of the action, Tab
// walks onto Cancel first when `onCancel`, and Return follows; without `onCancel` no button has
// the focus, so Return is the card's default. What kept it from being answered, or empty.
inline QString answerFromKeys(QQuickWindow &window, const QString &cancel, const QString &action, bool onCancel)
{
    const bool open = QTest::qWaitFor([&] {
        QQuickItem *button = findItem(window.contentItem(), action, true);
        QObject *popup = button ? popupOf(button) : nullptr;
        return button && button->width() > 0 && popup && popup->property("opened").toBool();
    }, 5000);
    if (!open)
        return QStringLiteral("no open question has a button named %1").arg(action);
    if (!findItem(window.contentItem(), cancel, true))
        return QStringLiteral("the question has no button named %1").arg(cancel);
    if (!QTest::qWaitFor([&] { return standsLeftOf(window, cancel, action); }, 2000))
        return QStringLiteral("%1 does not stand left of %2 on one line").arg(cancel, action);
    if (onCancel && !tabOnto(window, cancel))
        return QStringLiteral("Tab never reached %1").arg(cancel);
    pressReturn(window);
    return {};
}

} // namespace halvern::test
