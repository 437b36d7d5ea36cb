#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

namespace halvern::test {

// The picture as PNG bytes.
inline QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG of one colour, for tests of decoding sizes and caching.
inline QByteArray solidPNG(QSize size, QColor color = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return pngOf(image);
}

// A square PNG of `side` pixels that reads as a portrait (head and shoulders on blue), for
// screens that show a user's picture.
inline QByteArray samplePortraitPNG(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(40, 110, 170));
    QPainter painter(&image);
    painter.setBrush(QColor(250, 200, 120));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(side * 0.5, side * 0.4), side * 0.2, side * 0.2);
    painter.drawEllipse(QPointF(side * 0.5, side * 1.05), side * 0.4, side * 0.38);
    painter.end();
    return pngOf(image);
}

} // namespace halvern::test
