#include "ui/SharedImageItem.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace halvern {

SharedImageItem::SharedImageItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setAntialiasing(true);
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
    if (width() > 0 && height() > 0 && window()) {
        const qreal dpr = window()->effectiveDevicePixelRatio();
        image = renderImage(QSize(qCeil(width() * dpr), qCeil(height() * dpr)), dpr);
    }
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
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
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
