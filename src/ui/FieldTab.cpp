/*
 * Turns a plain Tab press on one item into a focus move by filtering that item's events while
 * `movesFocus` is set. The item is also the filter's parent, so the filter goes when the field
 * does.
 */
#include "ui/FieldTab.h"

#include <QKeyEvent>
#include <QQuickItem>

namespace halvern {

FieldTab::FieldTab(QObject *field)
    : QObject(field)
    , m_field(qobject_cast<QQuickItem *>(field))
{
}

FieldTab *FieldTab::qmlAttachedProperties(QObject *field)
{
    return new FieldTab(field);
}

void FieldTab::setMovesFocus(bool moves)
{
    // On an object that is no QQuickItem there is nothing to filter, so the property stays false.
    if (m_movesFocus == moves || !m_field)
        return;
    m_movesFocus = moves;
    if (moves)
        m_field->installEventFilter(this);
    else
        m_field->removeEventFilter(this);
    emit movesFocusChanged();
}

bool FieldTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Shift, Ctrl or Alt held with Tab leaves the key to the field.
    if (key->key() != Qt::Key_Tab || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    // Taken even at the end of the ring: a field alone in its window types no tab either.
    QQuickItem *next = m_field->nextItemInFocusChain(true);
    if (next && next != m_field)
        next->forceActiveFocus(Qt::TabFocusReason);
    event->accept();
    return true;
}

} // namespace halvern
