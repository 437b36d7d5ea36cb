/*
 * Turns one location string into something a view can draw. The setters compare thumbnail keys and
 * queue a single load() on the event loop. From there a local file goes through the shared
 * ThumbnailLoader, whose finished signal comes back to the handler made in the constructor, while
 * a web address goes through loadRemote and a worker decode. look() is derived from m_image,
 * m_animatedGIFURL and m_remoteFailed, so code that changes one of them must emit lookChanged.
 * Workers get copies of what they need and their results return through future watchers, so the
 * members are touched on the loader's own thread alone.
 */
#include "LocalOrRemoteImageLoader.h"

#include "ImageCoding.h"
#include "ThumbnailCache.h"
#include "model/media/MediaFolder.h"
#include "platform/async/WorkerPool.h"
#include "platform/net/HttpClient.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace halvern {

LocalOrRemoteImageLoader::LocalOrRemoteImageLoader(QObject *parent) : QObject(parent)
{
    // The thumbnail loader is shared, so this signal also reports other views' files. Comparing
    // the key with the current location and size filters those out, along with late results for a
    // location this object has since left.
    connect(&ThumbnailLoader::shared(), &ThumbnailLoader::finished, this, [this](const QString &key, bool) {
        if (m_image.isNull() && key == thumbnailCacheKey(m_location, m_maxPixel)) {
            if (const auto cached = ThumbnailLoader::shared().cached(m_location, m_maxPixel)) {
                m_image = *cached;
                emit lookChanged();
            }
        }
        // The animation check follows the thumbnail step whether or not a thumbnail was found.
        if (key == thumbnailCacheKey(m_location, m_maxPixel))
            if (const auto url = resolveMediaURL(m_location); url && url->isLocalFile())
                detectAnimation(*url);
    });
}

LocalOrRemoteImageLoader::~LocalOrRemoteImageLoader()
{
    if (m_reply)
        m_reply->abort();
}

void LocalOrRemoteImageLoader::setLocation(const QString &location)
{
    if (location == m_location)
        return;
    // Both setters take the old key before the member changes, because the key decides whether
    // there is anything new to load.
    const QString oldKey = thumbnailCacheKey(m_location, m_maxPixel);
    m_location = location;
    m_remoteFailed = false;
    emit keyChanged();
    emit lookChanged();
    if (thumbnailCacheKey(m_location, m_maxPixel) != oldKey)
        scheduleLoad();
}

void LocalOrRemoteImageLoader::setMaxPixel(double maxPixel)
{
    if (maxPixel == m_maxPixel)
        return;
    const QString oldKey = thumbnailCacheKey(m_location, m_maxPixel);
    m_maxPixel = maxPixel;
    emit keyChanged();
    // The key truncates the size, so going from 600.2 to 600.9 keeps "#600" and starts no load.
    if (thumbnailCacheKey(m_location, m_maxPixel) != oldKey)
        scheduleLoad();
}

void LocalOrRemoteImageLoader::setAnimatesGIF(bool on)
{
    if (on == m_animatesGIF)
        return;
    // The flag is just stored here; detectAnimation reads it when a thumbnail step ends.
    m_animatesGIF = on;
    emit animatesGIFChanged();
}

bool LocalOrRemoteImageLoader::isRemoteAddress() const
{
    // The prefix test is case-sensitive, and strict parsing turns away addresses with characters
    // that a tolerant parse would repair.
    return (m_location.startsWith(QLatin1String("http://")) || m_location.startsWith(QLatin1String("https://")))
        && QUrl(m_location, QUrl::StrictMode).isValid();
}

QString LocalOrRemoteImageLoader::look() const
{
    const std::optional<QUrl> url = resolveMediaURL(m_location);
    if (url && url->isLocalFile()) {
        // A GIF found to be animated wins over its still thumbnail.
        if (!m_animatedGIFURL.isEmpty())
            return QStringLiteral("animated");
        return m_image.isNull() ? QStringLiteral("loading") : QStringLiteral("picture");
    }
    if (isRemoteAddress()) {
        if (m_remoteFailed)
            return QStringLiteral("unavailable");
        return m_image.isNull() ? QStringLiteral("remoteLoading") : QStringLiteral("remote");
    }
    return QStringLiteral("unavailable");
}

// Property changes arrive one by one while QML builds the item; load once they have settled.
void LocalOrRemoteImageLoader::scheduleLoad()
{
    if (m_loadScheduled)
        return;
    m_loadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before load() runs, so a property change made from within it can queue another
        // pass.
        m_loadScheduled = false;
        load();
    });
}

void LocalOrRemoteImageLoader::load()
{
    // A loaded picture is never replaced, even when the key has changed.
    if (!m_image.isNull())
        return;
    const std::optional<QUrl> url = resolveMediaURL(m_location);
    if (url && url->isLocalFile()) {
        if (const auto cached = ThumbnailLoader::shared().cached(m_location, m_maxPixel)) {
            m_image = *cached;
            emit lookChanged();
            detectAnimation(*url);
            return;
        }
        // The outcome arrives through the handler connected in the constructor, for a file already
        // being decoded for another view as well.
        ThumbnailLoader::shared().request(m_location, m_maxPixel);
        return;
    }
    if (isRemoteAddress())
        loadRemote(QUrl(m_location));
}

void LocalOrRemoteImageLoader::loadRemote(const QUrl &url)
{
    // m_reply is a QPointer, so it reads null again once the finished reply has been destroyed.
    if (m_reply)
        return;
    QNetworkRequest request(url);
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = Http::manager().get(request);
    reply->setParent(this);
    m_reply = reply;
    // An outside address must not make us hold an unbounded body.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 when the server gives no length, so the received count is tested too.
        // Aborting makes the reply finish with an error, which leads to the unavailable look.
        if (received > maxRemoteBytes || total > maxRemoteBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Deleted later because this code runs inside a signal of the reply itself.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status >= 400) {
            m_remoteFailed = true;
            emit lookChanged();
            return;
        }
        const QByteArray data = reply->readAll();
        const double maxPixel = m_maxPixel;
        auto *watcher = new QFutureWatcher<std::optional<QImage>>(this);
        // Connected before setFuture, so even a decode that ends at once is reported. The watcher
        // is a child of the loader: if the loader goes first, the result is dropped while the
        // worker finishes on its own copies.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            const std::optional<QImage> image = watcher->result();
            watcher->deleteLater();
            if (image)
                m_image = *image;
            else
                m_remoteFailed = true;
            emit lookChanged();
        });
        // Decoded bounded to the caller's size, so an outside picture cannot exhaust memory.
        watcher->setFuture(QtConcurrent::run(&workerPool(),
                [data, maxPixel] { return thumbnailImage(data, maxPixel); }));
    });
}

void LocalOrRemoteImageLoader::detectAnimation(const QUrl &fileUrl)
{
    // The suffix is compared in lower case, so "clip.GIF" qualifies. It spares other files the
    // content check, and m_detecting keeps a second check from starting while one runs.
    if (!m_animatesGIF || !m_animatedGIFURL.isEmpty() || m_detecting
        || QFileInfo(fileUrl.toLocalFile()).suffix().toLower() != QLatin1String("gif"))
        return;
    m_detecting = true;
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, fileUrl] {
        const bool animated = watcher->result();
        watcher->deleteLater();
        m_detecting = false;
        if (animated && m_animatedGIFURL.isEmpty()) {
            m_animatedGIFURL = fileUrl;
            emit lookChanged();
        }
    });
    watcher->setFuture(QtConcurrent::run(&workerPool(), [fileUrl] { return isAnimatedGIF(fileUrl); }));
}

} // namespace halvern
