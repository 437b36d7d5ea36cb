#include "media/MediaDecoding.h"

#include "media/MediaPixelBound.h"
#include "media/PngDataCheck.h"
#include "media/StoppableFile.h"
#include "media/VideoProbe.h"
#include "platform/files/MediaSignature.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QUrl>

namespace halvern {

namespace {

// The image reader's handler for each picture kind it decodes here (PNG has a check of its own).
QByteArray readerFormat(const QString &extension)
{
    if (extension == u"jpg")
        return "jpeg";
    if (extension == u"gif" || extension == u"webp")
        return extension.toLatin1();
    return {};
}

// The first frame of the file's video stream, decoded by the video library within the bound.
bool firstFrameDecodes(const QString &path)
{
    VideoProbeOptions options;
    options.atSeconds = 0;
    options.bound = QSize(64, 64);
    options.maxSide = mediaMaxSide;
    options.maxPixels = mediaMaxPixels;
    options.stopped = &mediaDecodingStopped;
    const std::optional<VideoProbeResult> probe = probeVideo(QUrl::fromLocalFile(path), options);
    return probe && !probe->frame.isNull();
}

// Whether Qt's reader refuses to decode a picture of `size` whole: its allocation limit counts
// four bytes a pixel.
bool pastQtsAllocationLimit(QSize size)
{
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    return limit > 0 && qint64(size.width()) * size.height() * 4 > limit;
}

// A JPEG, GIF or WebP picture: its header within the bound, then a small first frame. JPEG
// decodes scaled down (libjpeg's 1/8 steps); a progressive one still holds its coefficients for
// the whole picture, which the bound keeps in reach. Qt decodes a WebP whole, so one past its
// allocation limit goes to the video library, which holds its one frame (1.5 to 4 bytes a
// pixel; an animated WebP it cannot read).
bool pictureDecodes(StoppableFile &file, const QByteArray &format)
{
    QImageReader reader(&file, format);
    // Only the handler of what the first bytes say, never a guess by another plugin.
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (!withinMediaPixelBound(size))
        return false;
    if (format == "webp" && pastQtsAllocationLimit(size)) {
        file.close();
        return firstFrameDecodes(file.fileName());
    }
    // Only whether it decodes matters here.
    if (size.width() > 256 || size.height() > 256)
        reader.setScaledSize(size.scaled(256, 256, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return !reader.read().isNull();
}

std::optional<DecodedMedia> decoded(const QString &path)
{
    StoppableFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The kind from the first bytes, trusted only once the file decodes as that kind.
    const std::optional<QString> extension = mediaExtensionOfContent(file.peek(mediaSignatureBytes));
    if (!extension)
        return std::nullopt;
    if (*extension == u"png")
        return pngDecodes(file) ? std::optional(DecodedMedia{false, *extension}) : std::nullopt;
    if (const QByteArray format = readerFormat(*extension); !format.isEmpty())
        return pictureDecodes(file, format) ? std::optional(DecodedMedia{false, *extension}) : std::nullopt;
    file.close();
    return firstFrameDecodes(path) ? std::optional(DecodedMedia{true, *extension}) : std::nullopt;
}

} // namespace

std::optional<DecodedMedia> decodeMediaFile(const QString &path)
{
    if (mediaDecodingStopped())
        return std::nullopt;
    std::optional<DecodedMedia> media = decoded(path);
    // A check cut short proves nothing (a JPEG handler fills in what it could not read).
    if (mediaDecodingStopped())
        return std::nullopt;
    return media;
}

void installMediaDecoding()
{
    installMediaDecoder(&decodeMediaFile);
    static bool stopsAtQuit = false;
    if (QCoreApplication *app = QCoreApplication::instance(); app && !stopsAtQuit) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &stopMediaDecoding);
        stopsAtQuit = true;
    }
}

} // namespace halvern
