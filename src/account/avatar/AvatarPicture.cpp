/*
 * Keeps an avatar's picture in step with its bytes and size. Setters that change either one call
 * decodeIfChanged(), which gathers the changes of one event loop pass and starts at most one
 * thumbnail decode on the worker pool. The result comes back through a QFutureWatcher and reaches
 * setImage() only if its serial is still the latest.
 */
#include "account/avatar/AvatarPicture.h"

#include "account/avatar/AvatarInitial.h"
#include "platform/async/WorkerPool.h"
#include "ui/images/ThumbnailCache.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace halvern {

AvatarPicture::AvatarPicture(QObject *parent) : QObject(parent) {}

// Size 30 gives 90 and is raised to 96; size 40 gives 120. A negative size counts as 0.
int AvatarPicture::maxPixelSize(double size)
{
    return std::max(96, int(std::ceil(3 * std::max(0.0, size))));
}

void AvatarPicture::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

QString AvatarPicture::initial() const
{
    return AvatarInitial::of(m_name).value_or(QString());
}

void AvatarPicture::setImageData(const QByteArray &data)
{
    // The flag is compared too, so that setting empty bytes on a new avatar still marks them as
    // present.
    if (m_imageData == data && m_hasImageData)
        return;
    m_imageData = data;
    m_hasImageData = true;
    emit imageDataChanged();
    decodeIfChanged();
}

void AvatarPicture::setHasImageData(bool has)
{
    if (m_hasImageData == has)
        return;
    // Turning the flag off also drops the bytes; turning it on keeps whatever bytes are there.
    m_hasImageData = has;
    if (!has)
        m_imageData.clear();
    emit imageDataChanged();
    decodeIfChanged();
}

void AvatarPicture::setSize(double size)
{
    if (m_size == size)
        return;
    m_size = size;
    emit sizeChanged();
    decodeIfChanged();
}

void AvatarPicture::setImage(const QImage &image)
{
    if (image.isNull() && m_image.isNull())
        return;
    m_image = image;
    emit imageChanged();
}

void AvatarPicture::decodeIfChanged()
{
    // QML sets the properties one by one; decide once they are all in.
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        const int bound = maxPixelSize(m_size);
        if (!m_hasImageData) {
            ++m_serial; // a decode still running is stale now
            m_decodedData.reset();
            setImage(QImage());
            return;
        }
        // A size change that leaves the bound alone decodes nothing: 30 and 32 both give 96.
        if (m_decodedData && *m_decodedData == m_imageData && m_decodedBound == bound)
            return;
        m_decodedData = m_imageData;
        m_decodedBound = bound;
        const int serial = ++m_serial;
        ++m_decodes;
        const QByteArray data = m_imageData;
        auto *watcher = new QFutureWatcher<std::optional<QImage>>(this);
        // Connected before setFuture(), as Qt advises, so that a decode that ends at once is not
        // missed.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, serial] {
            const std::optional<QImage> image = watcher->result();
            watcher->deleteLater();
            if (serial != m_serial)
                return;
            // Bytes that are no picture (or claim one too large to allocate) show the initial.
            setImage(image.value_or(QImage()));
        });
        // The worker gets its own copies of the bytes and the bound and never touches this object,
        // which may be destroyed meanwhile.
        watcher->setFuture(QtConcurrent::run(&workerPool(), [data, bound] { return thumbnailImage(data, bound); }));
    });
}

} // namespace halvern
