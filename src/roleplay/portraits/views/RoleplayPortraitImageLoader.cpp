/*
 * Loads one portrait image for a view in two asynchronous steps: getting the file path, which may
 * mean a download, and decoding a thumbnail in the background. Changing the id or the size starts
 * a fresh load, and running ones are not cancelled. Each load carries a serial number instead, and
 * fail and finish ignore a result whose number is no longer the latest.
 */
#include "RoleplayPortraitImageLoader.h"

#include "platform/async/InBackground.h"
#include "platform/async/TaskHandle.h"
#include "roleplay/portraits/RoleplayPortraits.h"
#include "ui/images/ThumbnailCache.h"

#include <QPointer>
#include <QUrl>

namespace halvern {

void RoleplayPortraitImageLoader::setPortraitID(const QString &id)
{
    if (m_portraitID == id)
        return;
    m_portraitID = id;
    emit portraitIDChanged();
    start();
}

void RoleplayPortraitImageLoader::setMaxPixel(double pixels)
{
    if (m_maxPixel == pixels)
        return;
    m_maxPixel = pixels;
    emit maxPixelChanged();
    start();
}

void RoleplayPortraitImageLoader::start()
{
    if (m_portraitID.isEmpty())
        return;
    // A newer load makes every older one's result stale.
    const int serial = ++m_serial;
    // The values are copied because the members may change, or the loader may be destroyed, while
    // the task is suspended; self becomes null in the latter case and is tested after each wait.
    const QString id = m_portraitID;
    const double maxPixel = m_maxPixel;
    QPointer<RoleplayPortraitImageLoader> self(this);
    launchDetached(
        [self, serial, id, maxPixel](CancelToken) -> QCoro::Task<> {
            std::optional<QImage> image;
            QString path;
            try {
                QCoro::Task<QString> file = RoleplayPortraits::filePath(id);
                path = co_await std::move(file);
            } catch (...) {
                // The placeholder says it; there is no message and no retry here.
                if (self)
                    self->fail(serial);
                co_return;
            }
            try {
                // Runs off the main thread, so it captures copies and does not touch the loader.
                auto decode = [path, maxPixel] { return thumbnailImage(QUrl::fromLocalFile(path), maxPixel); };
                QCoro::Task<std::optional<QImage>> decoding = inBackground(std::move(decode));
                image = co_await std::move(decoding);
            } catch (...) {
            }
            // A decode that threw leaves image empty, and finish treats that as a failure.
            if (self)
                self->finish(serial, image);
        },
        QStringLiteral("portrait image"));
}

// Handles a file that could not be obtained. If load 1 fails after load 2 has started, serial 1 no
// longer equals m_serial and nothing changes.
void RoleplayPortraitImageLoader::fail(int serial)
{
    // The picture shown so far stays; only the flag changes.
    if (serial == m_serial && !m_failed) {
        m_failed = true;
        emit failedChanged();
    }
}

void RoleplayPortraitImageLoader::finish(int serial, const std::optional<QImage> &image)
{
    if (serial != m_serial)
        return;
    const QImage decoded = image.value_or(QImage());
    // Unlike fail, a failed decode clears the previous picture. Going from no image to no image
    // emits nothing.
    if (!decoded.isNull() || !m_image.isNull()) {
        m_image = decoded;
        emit imageChanged();
    }
    const bool failed = decoded.isNull();
    // A successful decode is also what takes back an earlier failure.
    if (m_failed != failed) {
        m_failed = failed;
        emit failedChanged();
    }
}

} // namespace halvern
