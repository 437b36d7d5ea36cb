#include "ui/Icon.h"

#include "ui/IconTable.h"

#include <QCache>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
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

Icon::Icon(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setImplicitSize(16, 16);
    setAntialiasing(true);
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

void Icon::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        polish();
    else if (newGeometry != oldGeometry)
        update();
}

void Icon::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        polish();
    QQuickItem::itemChange(change, value);
}

void Icon::updatePolish()
{
    QImage image;
    if (!m_symbol.isEmpty() && width() > 0 && height() > 0 && window()) {
        const qreal dpr = window()->effectiveDevicePixelRatio();
        image = renderedSymbol(m_symbol, m_color, QSize(qCeil(width() * dpr), qCeil(height() * dpr)), dpr);
    }
    if (image.cacheKey() != m_image.cacheKey() || image.isNull() != m_image.isNull()) {
        m_image = image;
        m_imageChanged = true;
    }
    update();
}

QSGNode *Icon::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    if (m_image.isNull()) {
        delete oldNode;
        return nullptr;
    }
    auto *node = static_cast<QSGImageNode *>(oldNode);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        node->setTexture(window()->createTextureFromImage(
            m_image, QQuickWindow::CreateTextureOptions(QQuickWindow::TextureHasAlphaChannel) | QQuickWindow::TextureCanUseAtlas));
        m_imageChanged = false;
    }
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}

} // namespace halvern
