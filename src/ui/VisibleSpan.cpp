#include "ui/VisibleSpan.h"

#include <QQuickWindow>

#include <limits>

namespace halvern {

VisibleSpan::VisibleSpan(QQuickItem *parent) : QQuickItem(parent) {}

void VisibleSpan::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange)
        follow(value.window);
    QQuickItem::itemChange(change, value);
}

void VisibleSpan::componentComplete()
{
    QQuickItem::componentComplete();
    refresh();
}

void VisibleSpan::follow(QQuickWindow *window)
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    // Emitted on the GUI thread before the frame's polish, so blocks made live here are laid
    // out and drawn in the same frame.
    if (m_window)
        connect(m_window, &QQuickWindow::afterAnimating, this, &VisibleSpan::refresh);
    if (isComponentComplete())
        refresh();
}

void VisibleSpan::refresh()
{
    if (!m_window) {
        // Nothing is drawn without a window, so nothing is left out either; an item leaving
        // its window (a row being removed) keeps the span it had.
        constexpr qreal unbounded = std::numeric_limits<qreal>::infinity();
        if (!m_ready)
            apply(-unbounded, unbounded);
        return;
    }
    QRectF visible(QPointF(0, 0), QSizeF(m_window->size()));
    for (QQuickItem *ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->clip()) {
            // A list scrolled out of the window still has a place: the blocks nearest to it
            // stay ready.
            const QRectF clip = ancestor->mapRectToScene(ancestor->clipRect());
            const QRectF both = visible & clip;
            visible = both.isEmpty() ? clip : both;
            break;
        }
    }
    const QRectF local = mapRectFromScene(visible);
    apply(local.top(), std::max(local.top(), local.bottom()));
}

void VisibleSpan::apply(qreal top, qreal bottom)
{
    if (m_ready && top == m_top && bottom == m_bottom)
        return;
    m_ready = true;
    m_top = top;
    m_bottom = bottom;
    emit spanChanged();
}

} // namespace halvern
