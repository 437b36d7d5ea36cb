#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zlib.h>

#include <array>
#include <functional>
#include <vector>

namespace halvern::test {

// PNGs of any colour type, bit depth and size written row by row, so that a picture of 8000 x
// 8000 in 16-bit colour takes a few megabytes to make instead of the half gigabyte it decodes to
// (Qt's writer makes no greyscale-and-alpha pictures, no 2- or 4-bit ones and no interlaced ones).
struct PngShape {
    int width = 1;
    int height = 1;
    int colourType = 6; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
};

namespace png {

inline void appendBigEndian(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// One chunk: length, name, data and its checksum.
inline QByteArray chunk(const char *name, const QByteArray &data)
{
    QByteArray out;
    appendBigEndian(out, quint32(data.size()));
    out.append(name, 4);
    out.append(data);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(name), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    appendBigEndian(out, quint32(crc));
    return out;
}

inline int channels(int colourType)
{
    return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

inline QByteArray header(const PngShape &shape)
{
    QByteArray fields;
    appendBigEndian(fields, quint32(shape.width));
    appendBigEndian(fields, quint32(shape.height));
    fields.append(char(shape.bitDepth)).append(char(shape.colourType)).append('\0').append('\0');
    fields.append(char(shape.interlaced ? 1 : 0));
    return chunk("IHDR", fields);
}

// The sub-images the rows come in: the whole picture, or Adam7's seven passes.
inline std::vector<std::array<int, 2>> passSizes(const PngShape &shape)
{
    if (!shape.interlaced)
        return {{shape.width, shape.height}};
    static constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::vector<std::array<int, 2>> sizes;
    for (const auto &p : passes) {
        const int w = shape.width > p[0] ? (shape.width - p[0] + p[2] - 1) / p[2] : 0;
        const int h = shape.height > p[1] ? (shape.height - p[1] + p[3] - 1) / p[3] : 0;
        if (w > 0 && h > 0)
            sizes.push_back({w, h});
    }
    return sizes;
}

// The image data, deflated: every row filtered with None and filled with a byte that changes
// every 64 rows (bands; palette indices stay within the palette).
inline void imageData(const PngShape &shape, const std::function<void(const QByteArray &)> &put)
{
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    std::vector<Bytef> out(1 << 16);
    const auto drain = [&](int flush) {
        int result = Z_OK;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            result = deflate(&stream, flush);
            const qsizetype produced = qsizetype(out.size() - stream.avail_out);
            if (produced > 0)
                put(QByteArray(reinterpret_cast<const char *>(out.data()), produced));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    for (const auto &[width, height] : passSizes(shape)) {
        const qsizetype rowBytes = (qsizetype(width) * channels(shape.colourType) * shape.bitDepth + 7) / 8;
        std::vector<Bytef> row(size_t(rowBytes + 1));
        for (int y = 0; y < height; ++y) {
            const bool odd = y / 64 % 2;
            const Bytef fill = shape.colourType == 3 ? Bytef(odd ? (shape.bitDepth == 8 ? 1 : 0xff) : 0)
                                                    : Bytef(0x40 + y / 64 % 64);
            std::fill(row.begin() + 1, row.end(), fill);
            stream.next_in = row.data();
            stream.avail_in = uInt(row.size());
            drain(Z_NO_FLUSH);
        }
    }
    drain(Z_FINISH);
    deflateEnd(&stream);
}

// The PNG's bytes in order, the image data in IDAT chunks of at most 64 KB; `beforeData` (whole
// chunks) goes between the palette and the image data.
inline void writePngTo(const PngShape &shape, const QByteArray &beforeData, const std::function<void(const QByteArray &)> &put)
{
    put(QByteArray("\x89PNG\r\n\x1a\n", 8));
    put(header(shape));
    if (shape.colourType == 3) {
        QByteArray palette;
        for (int i = 0; i < (1 << shape.bitDepth); ++i)
            palette.append(char(i * 37)).append(char(255 - i)).append(char(i * 11));
        put(chunk("PLTE", palette));
    }
    put(beforeData);
    QByteArray pending;
    imageData(shape, [&](const QByteArray &data) {
        pending.append(data);
        if (pending.size() >= (1 << 16)) {
            put(chunk("IDAT", pending));
            pending.clear();
        }
    });
    if (!pending.isEmpty())
        put(chunk("IDAT", pending));
    put(chunk("IEND", {}));
}

} // namespace png

inline QByteArray pngBytes(const PngShape &shape, const QByteArray &beforeData = {})
{
    QByteArray bytes;
    png::writePngTo(shape, beforeData, [&](const QByteArray &data) { bytes.append(data); });
    return bytes;
}

inline bool writePng(const QString &path, const PngShape &shape)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool ok = true;
    png::writePngTo(shape, {}, [&](const QByteArray &data) { ok = ok && file.write(data) == data.size(); });
    return ok && file.flush();
}

} // namespace halvern::test
