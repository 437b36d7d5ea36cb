/*
 * Renders a subclass's picture into an image, shares it through a process-wide cache and shows it
 * as a texture. Changes of colour, size, scene or pixel ratio call polish(); updatePolish() then
 * finds or paints the image, and updatePaintNode() uploads it when m_imageChanged says it differs.
 * Painting thus stays out of the scene graph step, which may run on the render thread.
 */
#include "ui/SharedImageItem.h"

#include <QCache>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

namespace halvern {

namespace {

// Rendered pictures of every shared-image item; only touched on the GUI thread.
QCache<QString, QImage> &renderedPictures()
{
    // Entries go in at the default cost of 1, so the limit counts pictures, not bytes.
    static QCache<QString, QImage> cache(512);
    return cache;
}

} // namespace

SharedImageItem::SharedImageItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setAntialiasing(true);
}

void SharedImageItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    polish();
}

void SharedImageItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

void SharedImageItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        polish();
    QQuickItem::itemChange(change, value);
}

void SharedImageItem::updatePolish()
{
    QImage image;
    const QString picture = pictureKey();
    if (!picture.isEmpty() && width() > 0 && height() > 0 && window()) {
        const qreal dpr = window()->effectiveDevicePixelRatio();
        // Rounded up so that a fractional size is covered: 20.5 wide at a ratio of 1.5 is 30.75,
        // hence 31 pixels.
        const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
        // The class name keeps apart two subclasses that use the same picture key. The ratio is
        // included because the cached image carries it.
        const QString key = QLatin1String(metaObject()->className()) + QLatin1Char('|') + picture + QLatin1Char('|')
            + m_color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(pixels.width()) + QLatin1Char('x')
            + QString::number(pixels.height()) + QLatin1Char('@') + QString::number(dpr);
        if (const QImage *cached = renderedPictures().object(key)) {
            image = *cached;
        } else {
            image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            paintPicture(painter, pixels);
            painter.end();
            // Set after painting, so that paintPicture() works in plain device pixels rather than
            // scaled units.
            image.setDevicePixelRatio(dpr);
            renderedPictures().insert(key, new QImage(image));
        }
    }
    // Equal cache keys mean the same shared pixel data, so the texture already uploaded can stay.
    if (image.cacheKey() != m_image.cacheKey() || image.isNull() != m_image.isNull()) {
        m_image = image;
        m_imageChanged = true;
    }
    update();
}

QSGNode *SharedImageItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    if (m_image.isNull()) {
        delete oldNode;
        return nullptr;
    }
    auto *node = static_cast<QSGImageNode *>(oldNode);
    if (!node) {
        node = window()->createImageNode();
        // The node deletes its texture when it is replaced or the node goes away.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A fresh node has no texture, even if the image has not changed since the last one.
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        // Small images share one texture atlas on the hardware path.
        node->setTexture(window()->createTextureFromImage(
            m_image, QQuickWindow::CreateTextureOptions(QQuickWindow::TextureHasAlphaChannel)
                         | QQuickWindow::TextureCanUseAtlas));
        m_imageChanged = false;
    }
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}

} // namespace halvern
