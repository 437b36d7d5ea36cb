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

} // namespace halvern::test
