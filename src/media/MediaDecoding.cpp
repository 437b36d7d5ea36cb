#include "media/MediaDecoding.h"

#include "media/VideoProbe.h"
#include "platform/files/MediaSignature.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QUrl>

namespace halvern {

namespace {

// The picture formats the app shows, by the image reader's names.
std::optional<QString> imageExtension(const QByteArray &format)
{
    if (format == "png")
        return QStringLiteral("png");
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("jpg");
    if (format == "gif")
        return QStringLiteral("gif");
    if (format == "webp")
        return QStringLiteral("webp");
    return std::nullopt;
}

std::optional<DecodedMedia> decodedImage(const QString &path)
{
    QImageReader reader(path);
    // The content decides, never the name.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return std::nullopt;
    const std::optional<QString> extension = imageExtension(reader.format());
    if (!extension)
        return std::nullopt;
    // The first frame is decoded small: only whether it decodes matters here.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 256 || size.height() > 256))
        reader.setScaledSize(size.scaled(256, 256, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    if (reader.read().isNull())
        return std::nullopt;
    return DecodedMedia{false, *extension};
}

std::optional<DecodedMedia> decodedVideo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The container's kind from its first bytes, trusted only once a frame decodes.
    const std::optional<QString> extension = mediaExtensionOfContent(file.read(mediaSignatureBytes));
    file.close();
    if (!extension || (*extension != u"mp4" && *extension != u"mov" && *extension != u"webm"))
        return std::nullopt;
    VideoProbeOptions options;
    options.atSeconds = 0;
    options.bound = QSize(64, 64);
    const std::optional<VideoProbeResult> probe = probeVideo(QUrl::fromLocalFile(path), options);
    if (!probe || probe->frame.isNull())
        return std::nullopt;
    return DecodedMedia{true, *extension};
}

} // namespace

std::optional<DecodedMedia> decodeMediaFile(const QString &path)
{
    if (std::optional<DecodedMedia> image = decodedImage(path))
        return image;
    return decodedVideo(path);
}

void installMediaDecoding()
{
    installMediaDecoder(&decodeMediaFile);
}

} // namespace halvern
