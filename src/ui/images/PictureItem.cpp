/*
 * Paints a decoded image into a Qt Quick item, scaled to fit or fill it. The placement is computed
 * in pictureRect() on demand and not stored, so each input to it (image, fill mode, alignment,
 * item size) has to emit pictureRectChanged when it changes. The radius affects just the clip, so
 * its setter only repaints.
 */
#include "PictureItem.h"

#include <QPainter>
#include <QPainterPath>

namespace halvern {

PictureItem::PictureItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PictureItem::setImage(const QImage &image)
{
    // Compares the identity of the shared pixel data, not the pixels: a copy of the same QImage is
    // skipped cheaply.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    emit imageChanged();
    emit pictureRectChanged();
    update();
}

void PictureItem::setFills(bool fills)
{
    if (fills == m_fills)
        return;
    m_fills = fills;
    emit fillsChanged();
    emit pictureRectChanged();
    update();
}

void PictureItem::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    emit pictureRectChanged();
    update();
}

void PictureItem::setRadius(qreal radius)
{
    // qFuzzyCompare is relative and unusable near zero, hence the shift by one.
    if (qFuzzyCompare(radius + 1, m_radius + 1))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

QRectF PictureItem::pictureRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    const QSizeF size = QSizeF(m_image.size())
                            .scaled(QSizeF(width(), height()), m_fills ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // The spare room is negative when filling: a 400 × 200 picture in a 100 × 100 item becomes 200
    // × 100, spareX is -100 and centring gives x = -50. Fitted, it is 100 × 50 with y = 25.
    const double spareX = width() - size.width();
    const double spareY = height() - size.height();
    const double x = m_alignment & Qt::AlignLeft ? 0 : m_alignment & Qt::AlignRight ? spareX : spareX / 2;
    const double y = m_alignment & Qt::AlignTop ? 0 : m_alignment & Qt::AlignBottom ? spareY : spareY / 2;
    return QRectF(QPointF(x, y), size);
}

void PictureItem::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_radius > 0) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
        painter->setClipPath(outline);
    }
    painter->drawImage(pictureRect(), m_image);
}

void PictureItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        emit pictureRectChanged();
}

} // namespace halvern
