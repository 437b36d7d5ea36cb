#pragma once

#include "SamplePicture.h"
#include "SourcePaths.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>

namespace halvern::test {

// Small real pictures and videos, and bodies that only begin like them.

inline QByteArray mediaFixture(const QString &name)
{
    QFile file(fixturesDir() + QStringLiteral("/media/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray encodedPicture(const char *format, QSize size = QSize(24, 16))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray samplePNGBytes() { return solidPNG(QSize(24, 16)); }
inline QByteArray sampleJPEGBytes() { return encodedPicture("JPEG"); }
inline QByteArray sampleGIFBytes() { return mediaFixture(QStringLiteral("still.gif")); }
// Empty when the WebP image plugin is missing (then the app cannot show WebP either).
inline QByteArray sampleWebPBytes() { return encodedPicture("WEBP"); }
inline bool webPReadable() { return QImageReader::supportedImageFormats().contains("webp"); }
inline QByteArray sampleMP4Bytes() { return mediaFixture(QStringLiteral("landscape.mp4")); }
// The same clip with the QuickTime brand: the reader of both is the same.
inline QByteArray sampleMOVBytes()
{
    QByteArray bytes = sampleMP4Bytes();
    if (bytes.size() > 12)
        bytes.replace(8, 4, "qt  ");
    return bytes;
}

} // namespace halvern::test
