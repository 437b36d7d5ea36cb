#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// Stacks its visible, non-empty children top to bottom, like Column, but lays them out the moment a
// child's height or visibility changes instead of at the next polish. A list that makes a row
// then reads its height (ListView) gets the real one: with Column it read zero for rows still
// waiting for their polish and went on making rows far past the visible end.
class StackColumn : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    explicit StackColumn(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

    // Positions the children now (also done by itself whenever one changes).
    Q_INVOKABLE void relayout();
    // Between these, changes of the children are laid out once, at the release, instead of one
    // by one: for many children that change together. Holds nest.
    Q_INVOKABLE void holdLayout();
    Q_INVOKABLE void releaseLayout();

signals:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void componentComplete() override;

private:
    void watch(QQuickItem *child);
    // Positions the children from `start` on; those before it keep their places. A child added
    // at the end, or one near the end that changes, costs one step, not one per child: a long
    // reply's blocks arrive one by one.
    void layoutFrom(qsizetype start);
    void layoutFromChild(QQuickItem *child);
    bool takesPlace(const QQuickItem *child, bool shown) const;

    qreal m_spacing = 0;
    bool m_laying = false;
    bool m_again = false;
    qsizetype m_againFrom = 0;
    int m_holds = 0;
    // The first child changed while held, or -1.
    qsizetype m_heldFrom = -1;
};

} // namespace halvern
