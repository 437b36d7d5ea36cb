/*
 * Decodes, scales and crops pictures and encodes them as JPEG, and tells animated GIFs from still
 * ones. Every encoding path ends in jpegData, after its picture has been made opaque by a format
 * conversion or by drawing on a black canvas. Failures come back as an empty optional. The two
 * square paths differ in who picks the part: croppedSquareJPEG is given a rectangle, while
 * squareAvatarJPEG takes the centre.
 */
#include "ImageCoding.h"

#include "ThumbnailCache.h"

#include <QPainter>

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
    // The 0 to 1 quality becomes Qt's 0 to 100, so 0.85 is written as 85.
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
    // Pictures are only ever shrunk: 4000 × 3000 with a limit of 1000 gets 0.25 and becomes 1000 ×
    // 750, while 800 × 600 keeps its size.
    const double scale = longer > maxDimension ? maxDimension / longer : 1.0;
    // std::lround rounds halves away from zero: 166.5 becomes 167.
    const long width = std::lround(image.width() * scale);
    const long height = std::lround(image.height() * scale);
    // A very thin picture can round away: 5000 × 1 with a limit of 1000 has a height of 0.2, which
    // becomes 0.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const QImage scaled = (width == image.width() && height == image.height())
        ? image
        : image.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Premultiplied colours without their alpha are the picture over black, as JPEG has no alpha.
    const QImage opaque = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_RGB32);
    return jpegData(opaque, 0.85);
}

namespace {

// An opaque square to draw into: 8 bits per colour, no alpha; a transparent picture shows over
// black, as JPEG has no alpha (the same as downscaledJPEGData).
QImage squareCanvas(int side)
{
    QImage canvas(side, side, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    return canvas;
}

} // namespace

std::optional<QImage> downsampledImage(const QByteArray &data, int maxPixelSize)
{
    return thumbnailImage(data, double(maxPixelSize));
}

std::optional<QByteArray> croppedSquareJPEG(const QImage &image, int side, const QRect &rect)
{
    // Parts of the rectangle outside the picture are dropped, and what remains is stretched over
    // the whole canvas, so a cut that is not square changes its proportions.
    const QRect cut = rect.intersected(image.rect());
    if (image.isNull() || side < 1 || cut.isEmpty())
        return std::nullopt;
    QImage canvas = squareCanvas(side);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, side, side), image, QRectF(cut));
    painter.end();
    return jpegData(canvas, 0.85);
}

std::optional<QByteArray> squareAvatarJPEG(const QByteArray &data, int side)
{
    if (side < 1)
        return std::nullopt;
    const std::optional<QImage> picture = downsampledImage(data, side * 4);
    if (!picture || picture->width() <= 0 || picture->height() <= 0)
        return std::nullopt;
    // The larger ratio makes the picture cover the square. For a side of 256, a 1024 × 512 picture
    // gets 0.5 and is drawn 512 × 256 from x = -128, so 128 points fall off at the left and at the
    // right.
    const double scale = std::max(double(side) / picture->width(), double(side) / picture->height());
    const QSizeF drawn(picture->width() * scale, picture->height() * scale);
    QImage canvas = squareCanvas(side);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF((side - drawn.width()) / 2, (side - drawn.height()) / 2), drawn), *picture);
    painter.end();
    return jpegData(canvas, 0.85);
}

bool isAnimatedGIF(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    QImageReader reader(url.toLocalFile());
    // The reader tells the format by content; the count walks the blocks without decoding pixels.
    reader.setDecideFormatFromContent(true);
    // Other formats can hold several images too, so the count alone would not do.
    if (reader.format() != "gif")
        return false;
    // A GIF with a single frame counts as a still picture.
    return reader.imageCount() > 1;
}

} // namespace halvern
