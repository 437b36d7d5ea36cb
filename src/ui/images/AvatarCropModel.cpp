/*
 * Carries a picture from encoded bytes to a cropped JPEG. New bytes are decoded on the worker pool
 * and the result returns through a watcher to this object, which resets the offset. Gestures then
 * work from the values last committed (m_lastZoom, m_lastOffset), while the geometry limits the
 * live ones, and crop() cuts what they show.
 */
#include "AvatarCropModel.h"

#include "ImageCoding.h"
#include "platform/async/WorkerPool.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace halvern {

AvatarCropModel::AvatarCropModel(QObject *parent) : QObject(parent) {}

void AvatarCropModel::setImageData(const QByteArray &data)
{
    // The count lets a first call through even when its data equals the initial empty value.
    if (m_load > 0 && data == m_imageData)
        return;
    m_imageData = data;
    emit imageDataChanged();
    // Decoding a large photo takes long enough to stall the window, so it runs on the pool; a
    // newer picture makes the older result stale.
    const int load = ++m_load;
    auto *watcher = new QFutureWatcher<std::optional<QImage>>(this);
    // Connected before setFuture, so a quick decode cannot finish unheard.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, load] {
        watcher->deleteLater();
        if (load != m_load)
            return;
        const std::optional<QImage> decoded = watcher->result();
        if (decoded)
            setImage(*decoded);
        setFailed(!decoded);
    });
    watcher->setFuture(QtConcurrent::run(&workerPool(), [data] { return downsampledImage(data, workingPixels); }));
}

void AvatarCropModel::setImage(const QImage &image)
{
    m_image = image;
    m_geometry.imageSize = image.size();
    m_offset = m_lastOffset = QPointF();
    emit imageChanged();
    emit geometryChanged();
}

void AvatarCropModel::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    emit failedChanged();
}

void AvatarCropModel::setOffset(QPointF offset)
{
    m_offset = m_geometry.clampedOffset(offset);
    emit geometryChanged();
}

void AvatarCropModel::setZoom(double value, bool commit)
{
    m_geometry.zoom = AvatarCropGeometry::clampedZoom(value);
    if (commit)
        m_lastZoom = m_geometry.zoom;
    // The new zoom must be in place first, as it sets the bound: for a square picture, going from
    // zoom 2 to 1 pulls an offset of 140 back to 0.
    setOffset(m_offset);
    m_lastOffset = m_offset;
}

void AvatarCropModel::dragChanged(QPointF translation)
{
    // The translation counts from the start of the drag, so it is added to the committed offset,
    // not the live one.
    setOffset(m_lastOffset + translation);
}

void AvatarCropModel::dragEnded()
{
    m_lastOffset = m_offset;
}

void AvatarCropModel::pinchChanged(double magnification)
{
    // From a committed zoom of 2, a magnification of 1.5 gives 3, and 2.5 stops at 4.
    setZoom(m_lastZoom * magnification, false);
}

void AvatarCropModel::pinchEnded()
{
    m_lastZoom = m_geometry.zoom;
}

bool AvatarCropModel::crop()
{
    if (!hasImage() || m_delivered)
        return false;
    const std::optional<QByteArray> jpeg = croppedSquareJPEG(m_image, avatarSide, m_geometry.cropRect(m_offset));
    if (!jpeg) {
        setFailed(true);
        return false;
    }
    // Set before the signal, so a slot that calls crop() again gets false.
    m_delivered = true;
    emit cropped(*jpeg);
    return true;
}

} // namespace halvern
