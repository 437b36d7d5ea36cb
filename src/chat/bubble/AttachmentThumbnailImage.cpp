/*
 * Paints one image preview with a picture from the shared thumbnail loader. A new location or size
 * leads to load(), which takes the picture from the cache or reports the loading state and
 * requests a decode. The loader's finished signal, matched by key, then fetches the result from
 * the cache, and paint() crops it into the rounded frame.
 */
#include "AttachmentThumbnailImage.h"

#include "ui/images/ThumbnailCache.h"

#include <QPainter>
#include <QPainterPath>

namespace halvern {

AttachmentThumbnailImage::AttachmentThumbnailImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Only this view's key interests it; a decode it started fills the cache even after it left.
    connect(&ThumbnailLoader::shared(), &ThumbnailLoader::finished, this, [this](const QString &finishedKey, bool found) {
        // A result that arrives after load() has already found the picture changes nothing.
        if (finishedKey != key() || m_image)
            return;
        if (found)
            m_image = ThumbnailLoader::shared().cached(m_location, m_maxPixelSize);
        // An entry the cache dropped at once (too costly) is no preview either.
        setStatus(m_image ? QStringLiteral("ready") : QStringLiteral("missing"));
        update();
    });
}

QString AttachmentThumbnailImage::key() const
{
    return thumbnailCacheKey(m_location, m_maxPixelSize);
}

void AttachmentThumbnailImage::setLocation(const QString &location)
{
    if (location == m_location)
        return;
    m_location = location;
    emit locationChanged();
    // While QML is still setting the initial properties nothing is loaded; componentComplete()
    // then loads once with the final location and size.
    if (isComponentComplete())
        load();
}

void AttachmentThumbnailImage::setMaxPixelSize(int size)
{
    if (size == m_maxPixelSize || size <= 0)
        return;
    m_maxPixelSize = size;
    emit locationChanged();
    if (isComponentComplete())
        load();
}

void AttachmentThumbnailImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void AttachmentThumbnailImage::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    load();
}

void AttachmentThumbnailImage::load()
{
    // On a cache miss this also drops the previous picture, which the finished handler relies on:
    // it ignores results while m_image is set.
    m_image = ThumbnailLoader::shared().cached(m_location, m_maxPixelSize);
    if (m_image) {
        setStatus(QStringLiteral("ready"));
    } else {
        setStatus(QStringLiteral("loading"));
        ThumbnailLoader::shared().request(m_location, m_maxPixelSize);
    }
    update();
}

void AttachmentThumbnailImage::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void AttachmentThumbnailImage::paint(QPainter *painter)
{
    // The size checks also keep the divisions below from dividing by zero.
    if (!m_image || m_image->isNull() || width() <= 0 || height() <= 0)
        return;
    // Fill the frame keeping the aspect ratio: crop the middle of the picture to the frame's shape.
    const QRectF frame(0, 0, width(), height());
    const QSizeF picture = m_image->size();
    // The larger ratio makes the picture cover the frame. A 400x200 picture in a 100x100 frame
    // gives max(0.25, 0.5) = 0.5, so shown is 200x200 and source starts at (100, 0).
    const qreal scale = std::max(frame.width() / picture.width(), frame.height() / picture.height());
    const QSizeF shown(frame.width() / scale, frame.height() / scale);
    const QRectF source((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    QPainterPath clip;
    clip.addRoundedRect(frame, m_radius, m_radius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(clip);
    painter->drawImage(frame, *m_image, source);
}

} // namespace halvern
