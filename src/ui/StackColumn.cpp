#include "ui/StackColumn.h"

#include <algorithm>

namespace halvern {

StackColumn::StackColumn(QQuickItem *parent) : QQuickItem(parent) {}

void StackColumn::setSpacing(qreal spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    relayout();
    emit spacingChanged();
}

void StackColumn::watch(QQuickItem *child)
{
    connect(child, &QQuickItem::heightChanged, this, &StackColumn::relayout);
    connect(child, &QQuickItem::widthChanged, this, &StackColumn::relayout);
    connect(child, &QQuickItem::visibleChanged, this, &StackColumn::relayout);
}

void StackColumn::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange) {
        watch(value.item);
        relayout();
    } else if (change == ItemChildRemovedChange) {
        disconnect(value.item, nullptr, this, nullptr);
        relayout();
    } else if (change == ItemVisibleHasChanged) {
        relayout();
    }
    QQuickItem::itemChange(change, value);
}

void StackColumn::componentComplete()
{
    QQuickItem::componentComplete();
    relayout();
}

void StackColumn::relayout()
{
    // Until complete, children arrive one by one: lay them out once at the end.
    if (!isComponentComplete())
        return;
    // A change made by the layout itself (a child bound to this column's size) is laid out
    // again right after, not from inside the pass.
    if (m_laying) {
        m_again = true;
        return;
    }
    m_laying = true;
    for (int pass = 0; pass < 4; ++pass) {
        m_again = false;
        qreal y = 0;
        qreal width = 0;
        bool first = true;
        // A child's own visibility is only known while this column shows: hidden itself (or
        // not yet in a shown item, as rows being made), every child reads as hidden. It then
        // counts every child, and lays out again once shown.
        const bool shown = isVisible();
        for (QQuickItem *child : childItems()) {
            // As in Column: hidden and empty children take no place and no spacing (a
            // Repeater among the children is one of these).
            if ((shown && !child->isVisible()) || child->width() <= 0 || child->height() <= 0)
                continue;
            if (!first)
                y += m_spacing;
            first = false;
            child->setY(y);
            y += child->height();
            width = std::max(width, child->width());
        }
        setImplicitSize(width, y);
        if (!m_again)
            break;
    }
    m_laying = false;
}

} // namespace halvern
