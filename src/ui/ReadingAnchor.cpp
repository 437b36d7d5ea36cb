/*
 * Holds one row of a list at a fixed distance from the top of the view. take() records the row and
 * its offset; when that row's y changes, a polish is scheduled, and updatePolish() writes contentY
 * so that the recorded offset holds again. The list's contentY, spacing and itemAt are reached by
 * name, since the list is held as a plain QQuickItem.
 */
#include "ReadingAnchor.h"

#include <QtMath>

namespace halvern {

ReadingAnchor::ReadingAnchor(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void ReadingAnchor::setList(QQuickItem *list)
{
    if (m_list == list)
        return;
    disconnect(m_listConnection);
    m_list = list;
    if (m_list) {
        // Every scroll that is not ours, by the user or the list, re-takes the anchor.
        m_listConnection = connect(m_list, SIGNAL(contentYChanged()), this, SLOT(take()));
    }
    take();
    emit listChanged();
}

void ReadingAnchor::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    take();
    emit activeChanged();
}

double ReadingAnchor::contentY() const
{
    return m_list ? m_list->property("contentY").toDouble() : 0;
}

void ReadingAnchor::take()
{
    // updatePolish() writing contentY signals straight back here; taking the anchor then would
    // overwrite the row and offset being restored.
    if (m_moving)
        return;
    if (!m_active || !m_list) {
        setAnchor(nullptr);
        return;
    }
    // The middle, or just off it when that falls in the spacing between two rows.
    const double spacing = m_list->property("spacing").toDouble();
    const double middle = contentY() + m_list->height() / 2;
    QQuickItem *found = nullptr;
    // With a spacing of 10 the probes lie at 0, 11 and -11, far enough to leave a gap.
    for (const double dy : {0.0, spacing + 1, -spacing - 1}) {
        QMetaObject::invokeMethod(m_list, "itemAt", Q_RETURN_ARG(QQuickItem *, found),
                                  Q_ARG(qreal, m_list->width() / 2), Q_ARG(qreal, middle + dy));
        if (found)
            break;
    }
    setAnchor(found);
    m_offset = found ? found->y() - contentY() : 0;
}

void ReadingAnchor::setAnchor(QQuickItem *anchor)
{
    if (m_anchor == anchor)
        return;
    disconnect(m_anchorConnection);
    m_anchor = anchor;
    if (m_anchor)
        m_anchorConnection = connect(m_anchor, &QQuickItem::yChanged, this, &QQuickItem::polish);
    emit anchorChanged();
}

void ReadingAnchor::updatePolish()
{
    if (!m_active || !m_list || !m_anchor)
        return;
    // A row at 1000 with contentY 900 has offset 100; moved to 1040, it asks for 940.
    const double target = m_anchor->y() - m_offset;
    if (qAbs(contentY() - target) < 0.5)
        return;
    m_moving = true;
    m_list->setProperty("contentY", target);
    m_moving = false;
}

} // namespace halvern
