/*
 * Offers copy and open actions for one URL, each checking first whether the URL is a local file or
 * a web address and doing nothing, or returning false, when it is the wrong kind. Copying ends in
 * copied(): at once for links and plain files, but after a background decode for pictures. The
 * properties share urlChanged() as their one notification.
 */
#include "ShareActions.h"

#include "platform/async/InBackground.h"
#include "platform/async/TaskHandle.h"
#include "platform/desktop/FileRevealer.h"
#include "platform/desktop/UrlOpener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>

namespace halvern {

void ShareActions::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged();
}

bool ShareActions::isRemote() const
{
    const QString scheme = m_url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void ShareActions::setImage(bool image)
{
    if (m_isImage == image)
        return;
    m_isImage = image;
    emit urlChanged();
}

void ShareActions::copyFile()
{
    if (!isLocal())
        return;
    // The copy keeps the decode on this file even if setUrl() is called meanwhile.
    const QUrl url = m_url;
    if (!m_isImage) {
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        auto *data = new QMimeData;
        data->setUrls({url});
        data->setText(url.toLocalFile());
        QGuiApplication::clipboard()->setMimeData(data);
        emit copied();
        return;
    }
    // A large picture takes a while to decode; the clipboard is filled when it is ready.
    QPointer<ShareActions> self(this);
    launchDetached(
        [self, url](CancelToken) -> QCoro::Task<> {
            QCoro::Task<QImage> read = inBackground([url] {
                QImageReader reader(url.toLocalFile());
                // Applies the orientation stored in the picture's metadata, which the reader
                // ignores by default.
                reader.setAutoTransform(true);
                return reader.read();
            });
            const QImage image = co_await read;
            auto *data = new QMimeData;
            data->setUrls({url});
            data->setText(url.toLocalFile());
            // A file that cannot be decoded still reaches the clipboard as URL and path.
            if (!image.isNull())
                data->setImageData(image);
            QGuiApplication::clipboard()->setMimeData(data);
            // The object may be gone by the time the decode ends; the clipboard is filled all the
            // same, and just the signal is dropped.
            if (self)
                emit self->copied();
        },
        QStringLiteral("copy picture"));
}

bool ShareActions::openWithDefault()
{
    return isLocal() && UrlOpener::open(m_url);
}

bool ShareActions::showInFileManager()
{
    return isLocal() && FileRevealer::reveal(m_url.toLocalFile());
}

void ShareActions::copyLink()
{
    if (!isRemote())
        return;
    QGuiApplication::clipboard()->setText(m_url.toString());
    emit copied();
}

bool ShareActions::openInBrowser()
{
    return isRemote() && UrlOpener::open(m_url);
}

} // namespace halvern
