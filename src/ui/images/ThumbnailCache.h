#pragma once

#include "ui/BoundedCache.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QImageReader;

namespace halvern {

// Small previews of image files, decoded off the main thread and shared by every view that
// shows the same file at the same size.

// "<path>#<size>", the size truncated toward zero: the cache key of a preview at a pixel size.
QString thumbnailCacheKey(const QString &path, double maxPixelSize);

// A preview from an opened reader: the longer side at most `maxPixelSize` (never enlarged), the
// stored orientation applied. Nothing when the reader holds no image or the picture would need
// more memory than the reader's allocation limit. Any thread.
std::optional<QImage> thumbnailImage(QImageReader &reader, double maxPixelSize);
// The same from a local image file; nothing for a missing file or any other URL.
std::optional<QImage> thumbnailImage(const QUrl &url, double maxPixelSize);
// The same from encoded image bytes.
std::optional<QImage> thumbnailImage(const QByteArray &data, double maxPixelSize);

// What an image costs in the cache: four bytes per pixel.
qint64 estimatedCacheCost(const QImage &image);

// The shared previews: at most 180 images and 64 MiB; entries may leave at any time.
using ThumbnailCache = BoundedCache<QString, QImage>;
ThumbnailCache &thumbnailCache();

// Decodes previews of stored locations on the thread pool, one decode per key at a time, and
// puts each into the shared cache. Lives on the main thread; a decode that has begun completes
// and fills the cache even when the view that asked for it has gone.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    static ThumbnailLoader &shared();

    // The cached preview of `location` at `maxPixelSize`, if the cache holds it.
    std::shared_ptr<const QImage> cached(const QString &location, double maxPixelSize) const;
    // Starts decoding unless the preview is cached or already being decoded; `finished` tells
    // the outcome. A location that resolves to no file finishes at once without an image.
    void request(const QString &location, double maxPixelSize);

    // How many files were decoded so far (for tests of the sharing).
    int decodeCount() const { return m_decodeCount; }

signals:
    // `found` is false when the file is missing or holds no image.
    void finished(const QString &key, bool found);

private:
    ThumbnailLoader() = default;
    QHash<QString, bool> m_inFlight;
    int m_decodeCount = 0;
};

} // namespace halvern
