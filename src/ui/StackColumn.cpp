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
    connect(child, &QQuickItem::heightChanged, this, [this, child] { layoutFromChild(child); });
    connect(child, &QQuickItem::visibleChanged, this, [this, child] { layoutFromChild(child); });
    // A child that narrowed may have been the widest: then every width counts again.
    connect(child, &QQuickItem::widthChanged, this, [this, child] {
        if (child->width() < implicitWidth())
            relayout();
        else
            layoutFromChild(child);
    });
}

void StackColumn::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange) {
        watch(value.item);
        layoutFromChild(value.item);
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
    layoutFrom(0);
}

void StackColumn::holdLayout()
{
    ++m_holds;
}

void StackColumn::releaseLayout()
{
    if (m_holds == 0 || --m_holds > 0)
        return;
    const qsizetype from = m_heldFrom;
    m_heldFrom = -1;
    if (from >= 0)
        layoutFrom(from);
}

void StackColumn::layoutFromChild(QQuickItem *child)
{
    // Children mostly arrive and change at the end: looked for from there.
    const qsizetype index = childItems().lastIndexOf(child);
    layoutFrom(index < 0 ? 0 : index);
}

// As in Column: hidden and empty children take no place and no spacing (a Repeater among the
// children is one of these). A child's own visibility is only known while this column shows:
// hidden itself (or not yet in a shown item, as rows being made), every child reads as hidden,
// so then every non-empty child counts, and the column lays out again once shown.
bool StackColumn::takesPlace(const QQuickItem *child, bool shown) const
{
    return (!shown || child->isVisible()) && child->width() > 0 && child->height() > 0;
}

void StackColumn::layoutFrom(qsizetype start)
{
    // Until complete, children arrive one by one: lay them out once at the end.
    if (!isComponentComplete())
        return;
    if (m_holds > 0) {
        m_heldFrom = m_heldFrom < 0 ? start : std::min(m_heldFrom, start);
        return;
    }
    // A change made by the layout itself (a child bound to this column's size) is laid out
    // again right after, not from inside the pass.
    if (m_laying) {
        m_againFrom = m_again ? std::min(m_againFrom, start) : start;
        m_again = true;
        return;
    }
    m_laying = true;
    for (int pass = 0; pass < 4; ++pass) {
        m_again = false;
        const QList<QQuickItem *> children = childItems();
        const bool shown = isVisible();
        start = std::clamp<qsizetype>(start, 0, children.size());
        // A child that stopped taking place may have been the widest: every width counts again.
        if (start < children.size() && !takesPlace(children[start], shown) && children[start]->width() >= implicitWidth())
            start = 0;
        // The part from `start` goes below the last child before it that takes place; the
        // widths before it are in the width already.
        qreal y = 0;
        bool first = true;
        for (qsizetype i = start - 1; i >= 0; --i) {
            if (takesPlace(children[i], shown)) {
                y = children[i]->y() + children[i]->height();
                first = false;
                break;
            }
        }
        qreal width = start == 0 ? 0 : implicitWidth();
        for (qsizetype i = start; i < children.size(); ++i) {
            QQuickItem *child = children[i];
            if (!takesPlace(child, shown))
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
        start = m_againFrom;
    }
    m_laying = false;
}

} // namespace halvern
