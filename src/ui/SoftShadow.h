#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// A soft shadow of a rounded card: the card's shape in `color`, fading out over `blurRadius`
// beyond its edge. The item is the card grown by `blurRadius` on every side. The fade is worked
// out once for the corners and stretched along the edges, so a card that changes size costs
// only a redraw: no effects module or shader compiler is loaded for it.
class SoftShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal cardRadius READ cardRadius WRITE setCardRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
public:
    explicit SoftShadow(QQuickItem *parent = nullptr);

    qreal cardRadius() const { return m_cardRadius; }
    void setCardRadius(qreal radius);
    qreal blurRadius() const { return m_blurRadius; }
    void setBlurRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

    // The opacity (0–1) of the shadow at `distance` points outside the card's edge (negative
    // inside), before `color`'s own alpha.
    static qreal falloff(qreal distance, qreal blurRadius);

signals:
    void shapeChanged();

private:
    // The shadow of a card of the smallest size with these corners: corners and one row and
    // column of pixels to stretch between them.
    QImage makeTile(int corner, qreal scale) const;

    qreal m_cardRadius = 0;
    qreal m_blurRadius = 14;
    QColor m_color = QColor(0, 0, 0, 15);
    QImage m_tile;
};

} // namespace halvern
