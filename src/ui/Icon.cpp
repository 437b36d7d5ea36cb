/*
 * Renders the tinted SVG of a symbol when the base item asks for its picture.
 */
#include "ui/Icon.h"

#include "ui/IconTable.h"

#include <QPainter>
#include <QSvgRenderer>

namespace halvern {

Icon::Icon(QQuickItem *parent) : SharedImageItem(parent)
{
    setImplicitSize(16, 16);
}

void Icon::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    emit symbolChanged();
    polish();
}

void Icon::paintPicture(QPainter &painter, const QSize &pixels) const
{
    QSvgRenderer renderer(IconTable::shared().tintedSvg(m_symbol, color().name(QColor::HexRgb)));
    // The tint is written as #rrggbb, which has no alpha, so the colour's transparency is applied
    // through the painter.
    painter.setOpacity(color().alphaF());
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
}

} // namespace halvern
