/*
 * Gives a tile the still of a video, from the shared cache or from a probe on the worker pool.
 * Setting a location resets the state and starts the load; the finished probe fills the cache
 * first and then updates the loader, provided it still exists and still wants that result.
 */
#include "VideoFrameLoader.h"

#include "VideoProbe.h"
#include "model/media/MediaFolder.h"
#include "platform/async/WorkerPool.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <limits>

namespace halvern {

namespace {
std::atomic<int> g_probeCount{0};
}

VideoFrameCache &videoFrameCache()
{
    // Counted only: frames are stored without a cost.
    static VideoFrameCache cache(150, std::numeric_limits<qint64>::max());
    return cache;
}

int VideoFrameLoader::probeCount()
{
    return g_probeCount.load();
}

VideoFrameLoader::VideoFrameLoader(QObject *parent) : QObject(parent) {}

void VideoFrameLoader::setLocation(const QString &location)
{
    if (location == m_location)
        return;
    m_location = location;
    m_frame = {};
    m_failed = false;
    // Makes the result of any probe still running for an earlier location stale.
    ++m_generation;
    emit locationChanged();
    // A cache hit sets the frame inside this call, so the lookChanged below already announces it.
    load();
    emit lookChanged();
}

QString VideoFrameLoader::look() const
{
    if (!m_frame.isNull())
        return QStringLiteral("frame");
    return m_failed ? QStringLiteral("failed") : QStringLiteral("loading");
}

void VideoFrameLoader::load()
{
    // A cached still shows from the first pass, without opening the file.
    if (const auto cached = videoFrameCache().find(m_location)) {
        m_frame = *cached;
        return;
    }
    const std::optional<QUrl> url = resolveMediaURL(m_location);
    if (!url)
        return;
    // Cache hits and unresolved locations return above and are not counted.
    ++g_probeCount;
    const QString location = m_location;
    const int generation = m_generation;
    // The watcher outlives this view: a frame taken after the view has gone still fills the cache.
    auto *watcher = new QFutureWatcher<std::optional<QImage>>(QCoreApplication::instance());
    QPointer<VideoFrameLoader> self(this);
    connect(watcher, &QFutureWatcherBase::finished, watcher, [self, watcher, location, generation] {
        const std::optional<QImage> frame = watcher->result();
        watcher->deleteLater();
        // Failures are not cached, so a later load of this location probes again.
        if (frame)
            videoFrameCache().insert(location, std::make_shared<const QImage>(*frame), 0);
        // Going from A to B and back to A makes the generations 1, 2 and 3: the first probe's
        // result carries 1 and is dropped here, though the location matches again.
        if (!self || generation != self->m_generation)
            return;
        if (frame)
            self->m_frame = *frame;
        else
            self->m_failed = true;
        emit self->lookChanged();
    });
    const QUrl fileUrl = *url;
    // Set after connecting, so a probe that ends quickly cannot finish unheard.
    watcher->setFuture(QtConcurrent::run(&workerPool(), [fileUrl] { return firstVideoFrame(fileUrl); }));
}

} // namespace halvern
