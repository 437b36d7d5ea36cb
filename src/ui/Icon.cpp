#include "ui/Icon.h"

#include "ui/IconTable.h"

#include <QCache>
#include <QPainter>
#include <QSvgRenderer>

namespace halvern {

namespace {

// Rendered symbols by symbol, colour and pixel size; only touched on the GUI thread.
QImage renderedSymbol(const QString &symbol, const QColor &color, const QSize &pixels, qreal dpr)
{
    static QCache<QString, QImage> cache(512);
    const QString key = symbol + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|')
        + QString::number(pixels.width()) + QLatin1Char('x') + QString::number(pixels.height()) + QLatin1Char('@')
        + QString::number(dpr);
    if (const QImage *cached = cache.object(key))
        return *cached;
    QSvgRenderer renderer(IconTable::shared().tintedSvg(symbol, color.name(QColor::HexRgb)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(dpr);
    cache.insert(key, new QImage(image));
    return image;
}

} // namespace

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

void Icon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    polish();
}

QImage Icon::renderImage(const QSize &pixels, qreal dpr)
{
    return m_symbol.isEmpty() ? QImage() : renderedSymbol(m_symbol, m_color, pixels, dpr);
}

} // namespace halvern
