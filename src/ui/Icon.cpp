#include "ui/Icon.h"

#include "ui/IconTable.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace halvern {

Icon::Icon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(16, 16);
    setAntialiasing(true);
}

void Icon::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    emit symbolChanged();
    update();
}

void Icon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void Icon::paint(QPainter *painter)
{
    if (m_symbol.isEmpty() || width() <= 0 || height() <= 0)
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
    const QString key = m_symbol + m_color.name(QColor::HexArgb) + QString::number(pixels.width()) + 'x'
        + QString::number(pixels.height());
    if (key != m_renderedKey) {
        QSvgRenderer renderer(IconTable::shared().tintedSvg(m_symbol, m_color.name(QColor::HexRgb)));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setOpacity(m_color.alphaF());
        renderer.render(&p);
        p.end();
        image.setDevicePixelRatio(dpr);
        m_rendered = image;
        m_renderedKey = key;
    }
    painter->drawImage(QRectF(0, 0, width(), height()), m_rendered);
}

} // namespace halvern
