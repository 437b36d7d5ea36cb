#include "ImageCoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace halvern {

std::optional<QByteArray> jpegData(const QImage &image, double quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> downscaledJPEGData(const QImage &image, double maxDimension)
{
    if (image.isNull())
        return std::nullopt;
    const int longer = std::max(image.width(), image.height());
    const double scale = longer > maxDimension ? maxDimension / longer : 1.0;
    // std::lround rounds halves away from zero: 166.5 becomes 167.
    const long width = std::lround(image.width() * scale);
    const long height = std::lround(image.height() * scale);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const QImage scaled = (width == image.width() && height == image.height())
        ? image
        : image.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Premultiplied colours without their alpha are the picture over black, as JPEG has no alpha.
    const QImage opaque = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_RGB32);
    return jpegData(opaque, 0.85);
}

bool isAnimatedGIF(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    QImageReader reader(url.toLocalFile());
    // The reader tells the format by content; the count walks the blocks without decoding pixels.
    reader.setDecideFormatFromContent(true);
    if (reader.format() != "gif")
        return false;
    return reader.imageCount() > 1;
}

} // namespace halvern
