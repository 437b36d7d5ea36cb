/*
 * Decodes bounded previews and shares them through one cache. The file and byte overloads of
 * thumbnailImage both end in the reader overload, which does the scaling. ThumbnailLoader::request
 * runs that on the worker pool and, back on its own thread, stores the image and emits finished.
 * The same key string identifies a preview in the cache, in m_inFlight and in the signal, so
 * listeners must build theirs with thumbnailCacheKey.
 */
#include "ThumbnailCache.h"

#include "model/media/MediaFolder.h"
#include "platform/async/WorkerPool.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace halvern {

QString thumbnailCacheKey(const QString &path, double maxPixelSize)
{
    return path + QLatin1Char('#') + QString::number(qint64(std::trunc(maxPixelSize)));
}

std::optional<QImage> thumbnailImage(QImageReader &reader, double maxPixelSize)
{
    const int limit = int(std::trunc(maxPixelSize));
    if (limit <= 0)
        return std::nullopt;
    reader.setAutoTransform(true);
    // Decode straight at the preview size where the format allows it, not the full picture. The
    // reader's allocation limit refuses headers that claim an enormous picture.
    const QSize size = reader.size();
    // The bound is a square, so it holds even if the stored orientation later swaps the sides.
    // With a limit of 600, a 4000 × 3000 picture is decoded at 600 × 450.
    if (size.isValid() && std::max(size.width(), size.height()) > limit)
        reader.setScaledSize(size.scaled(limit, limit, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Catches pictures whose size was not known before decoding.
    if (std::max(image.width(), image.height()) > limit)
        image = image.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QImage> thumbnailImage(const QUrl &url, double maxPixelSize)
{
    if (!url.isLocalFile())
        return std::nullopt;
    QImageReader reader(url.toLocalFile());
    return thumbnailImage(reader, maxPixelSize);
}

std::optional<QImage> thumbnailImage(const QByteArray &data, double maxPixelSize)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    return thumbnailImage(reader, maxPixelSize);
}

qint64 estimatedCacheCost(const QImage &image)
{
    // Widened before multiplying, so large sides cannot overflow int. A 600 × 450 preview costs
    // 1,080,000 bytes.
    return 4 * qint64(image.width()) * qint64(image.height());
}

ThumbnailCache &thumbnailCache()
{
    static ThumbnailCache cache(180, 64LL * 1024 * 1024);
    return cache;
}

ThumbnailLoader &ThumbnailLoader::shared()
{
    static auto *loader = new ThumbnailLoader;
    return *loader;
}

std::shared_ptr<const QImage> ThumbnailLoader::cached(const QString &location, double maxPixelSize) const
{
    return thumbnailCache().find(thumbnailCacheKey(location, maxPixelSize));
}

void ThumbnailLoader::request(const QString &location, double maxPixelSize)
{
    const QString key = thumbnailCacheKey(location, maxPixelSize);
    // The decode under way will emit finished with this key, which serves this caller too.
    if (m_inFlight.contains(key))
        return;
    if (thumbnailCache().contains(key)) {
        // Queued, so finished is not emitted before request() returns, just as with a real decode.
        QTimer::singleShot(0, this, [this, key] { emit finished(key, true); });
        return;
    }
    const std::optional<QUrl> url = resolveMediaURL(location);
    if (!url || !url->isLocalFile()) {
        QTimer::singleShot(0, this, [this, key] { emit finished(key, false); });
        return;
    }
    m_inFlight.insert(key, true);
    ++m_decodeCount;
    auto *watcher = new QFutureWatcher<std::optional<QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
        const std::optional<QImage> image = watcher->result();
        watcher->deleteLater();
        // Removed before finished is emitted, so a listener may request the same key again. A
        // failed decode is not cached, and such a request starts a new one.
        m_inFlight.remove(key);
        if (image)
            thumbnailCache().insert(key, std::make_shared<const QImage>(*image), estimatedCacheCost(*image));
        emit finished(key, image.has_value());
    });
    const QUrl fileUrl = *url;
    watcher->setFuture(QtConcurrent::run(&workerPool(),
            [fileUrl, maxPixelSize] { return thumbnailImage(fileUrl, maxPixelSize); }));
}

} // namespace halvern
