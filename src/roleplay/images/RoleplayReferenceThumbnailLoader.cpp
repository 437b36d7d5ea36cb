/*
 * Fetches a reference image, decodes it to a thumbnail on a worker and hands it to a QML tile. A
 * new reference id, or the end of QML setup, leads to reload, which starts load under a new
 * serial. The load tries the decoded image first, then the downloaded bytes, then the service;
 * both caches are shared by the loaders and keyed by reference id. After a suspension it touches
 * the loader only if that still exists and no newer load has begun.
 */
#include "roleplay/images/RoleplayReferenceThumbnailLoader.h"

#include "account/AccountSession.h"
#include "platform/async/WorkerPool.h"
#include "roleplay/RoleplayAPI.h"
#include "ui/images/ThumbnailCache.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <limits>

namespace halvern {

std::optional<QByteArray> ReferenceDataCache::find(const QString &referenceID) const
{
    const auto found = m_entries.constFind(referenceID);
    if (found == m_entries.cend())
        return std::nullopt;
    return *found;
}

void ReferenceDataCache::store(const QString &referenceID, const QByteArray &bytes)
{
    // With 12 entries held, a 13th is still added; the store after that finds 13, empties the
    // table and leaves one entry.
    if (m_entries.size() > emptyingCount)
        m_entries.clear();
    m_entries.insert(referenceID, bytes);
}

RoleplayReferenceThumbnailLoader::RoleplayReferenceThumbnailLoader(QObject *parent)
    : RoleplayReferenceThumbnailLoader(AccountSession::shared(), parent)
{
}

// The account is kept by reference, so it must outlive the loader.
RoleplayReferenceThumbnailLoader::RoleplayReferenceThumbnailLoader(AccountSession &account, QObject *parent)
    : QObject(parent), m_account(account)
{
}

ReferenceImageCache &RoleplayReferenceThumbnailLoader::imageCache()
{
    static ReferenceImageCache cache(120, std::numeric_limits<qint64>::max());
    return cache;
}

ReferenceDataCache &RoleplayReferenceThumbnailLoader::dataCache()
{
    static ReferenceDataCache cache;
    return cache;
}

void RoleplayReferenceThumbnailLoader::setRoleID(const QString &roleID)
{
    if (m_roleID == roleID)
        return;
    m_roleID = roleID;
    emit roleIDChanged();
}

void RoleplayReferenceThumbnailLoader::setReferenceID(const QString &referenceID)
{
    if (m_referenceID == referenceID)
        return;
    m_referenceID = referenceID;
    emit referenceIDChanged();
    reload();
}

void RoleplayReferenceThumbnailLoader::setSize(double size)
{
    if (m_size == size)
        return;
    m_size = size;
    emit sizeChanged();
}

void RoleplayReferenceThumbnailLoader::setImage(const QImage &image)
{
    m_image = image;
    emit imageChanged();
}

void RoleplayReferenceThumbnailLoader::componentComplete()
{
    m_ready = true;
    if (!m_referenceID.isEmpty())
        reload();
}

void RoleplayReferenceThumbnailLoader::reload()
{
    // QML sets the properties one by one after classBegin has cleared m_ready, so a load started
    // here would run with whichever ids had arrived. An object made in C++ starts ready.
    if (!m_ready)
        return;
    // The default size of 76 gives 228 pixels; a size of zero or less counts as 1 and gives 3.
    const int pixels = int(std::lround(std::max(1.0, m_size) * 3));
    load(++m_serial, m_roleID, m_referenceID, pixels);
}

// The ids are taken by value because the coroutine outlives the call, and the members may change
// while it waits.
QCoro::Task<> RoleplayReferenceThumbnailLoader::load(int serial, QString roleID, QString referenceID, int pixels)
{
    QPointer<RoleplayReferenceThumbnailLoader> self(this);
    if (const std::shared_ptr<const QImage> cached = imageCache().find(referenceID)) {
        setImage(*cached);
        emit loadFinished();
        co_return;
    }
    QByteArray bytes;
    try {
        QCoro::Task<QByteArray> loading = loadImageData(m_account, roleID, referenceID);
        bytes = co_await std::move(loading);
    } catch (...) {
        // A fetch that fails leaves the tile waiting; the editor has nothing better to show.
        if (self && serial == self->m_serial)
            emit self->loadFinished();
        co_return;
    }
    // A superseded load stops before the decode; its bytes are already in the data cache for a
    // later request.
    if (!self || serial != self->m_serial)
        co_return;
    QFuture<std::optional<QImage>> decoding =
        QtConcurrent::run(&workerPool(), [bytes, pixels] { return thumbnailImage(bytes, double(pixels)); });
    const std::optional<QImage> picture = co_await std::move(decoding);
    // Cached before the serial check, so a finished decode is kept even when this tile has moved
    // on or is gone.
    if (picture)
        imageCache().insert(referenceID, std::make_shared<const QImage>(*picture), 0);
    // A tile whose reference changed meanwhile shows the newer load's picture instead.
    if (!self || serial != self->m_serial)
        co_return;
    // Undecodable bytes give a null image, which replaces the old picture and turns hasImage
    // false.
    self->setImage(picture.value_or(QImage()));
    emit self->loadFinished();
}

QCoro::Task<QByteArray> RoleplayReferenceThumbnailLoader::loadImageData(AccountSession &account, QString roleID,
                                                                  QString referenceID)
{
    if (const std::optional<QByteArray> cached = dataCache().find(referenceID))
        co_return *cached;
    QCoro::Task<QByteArray> request = account.authorizedRequest<QByteArray>(fetchImage(roleID, referenceID));
    const QByteArray bytes = co_await std::move(request);
    // Reached only when the request succeeded: a throw above skips it, so a failed fetch is tried
    // again next time.
    dataCache().store(referenceID, bytes);
    co_return bytes;
}

std::function<QCoro::Task<QByteArray>(QString)> RoleplayReferenceThumbnailLoader::fetchImage(QString roleID,
                                                                                      QString referenceID)
{
    // The captures are read only before the first suspension. They live in the closure, not in the
    // coroutine's frame, so code after the co_await must use locals such as path.
    return [roleID, referenceID](QString token) -> QCoro::Task<QByteArray> {
        const QString path = QStringLiteral("roles/") + RoleplayAPI::pathSegment(roleID) + QStringLiteral("/references/")
            + RoleplayAPI::pathSegment(referenceID) + QStringLiteral("/image");
        QCoro::Task<RoleplayAPI::ImageData> fetching = RoleplayAPI::imageData(path, token);
        const RoleplayAPI::ImageData image = co_await std::move(fetching);
        co_return image.bytes;
    };
}

} // namespace halvern
