#include "media/PngDataCheck.h"

#include "media/MediaPixelBound.h"

#include <QIODevice>

#include <zlib.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace halvern {

namespace {

constexpr quint32 chunkName(const char (&name)[5])
{
    return quint32(uchar(name[0])) << 24 | quint32(uchar(name[1])) << 16 | quint32(uchar(name[2])) << 8
        | uchar(name[3]);
}
constexpr quint32 IHDR = chunkName("IHDR");
constexpr quint32 PLTE = chunkName("PLTE");
constexpr quint32 IDAT = chunkName("IDAT");
constexpr quint32 IEND = chunkName("IEND");

constexpr qint64 bufferSize = 64 * 1024;

quint32 bigEndian(const uchar *bytes)
{
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
}

bool readExactly(QIODevice &device, uchar *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const qint64 read = device.read(reinterpret_cast<char *>(data) + done, size - done);
        if (read <= 0)
            return false;
        done += read;
    }
    return true;
}

struct Header {
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;
};

int channelsOf(int colourType)
{
    switch (colourType) {
    case 0: return 1; // greyscale
    case 2: return 3; // RGB
    case 3: return 1; // palette
    case 4: return 2; // greyscale and alpha
    case 6: return 4; // RGBA
    }
    return 0;
}

bool depthFits(int colourType, int depth)
{
    switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    }
    return false;
}

std::optional<Header> parseHeader(const uchar *data)
{
    Header header;
    header.width = bigEndian(data);
    header.height = bigEndian(data + 4);
    header.bitDepth = data[8];
    header.colourType = data[9];
    const int compression = data[10];
    const int filter = data[11];
    const int interlace = data[12];
    if (header.width == 0 || header.height == 0 || header.width > 0x7fffffffu || header.height > 0x7fffffffu)
        return std::nullopt;
    if (!depthFits(header.colourType, header.bitDepth) || compression != 0 || filter != 0 || interlace > 1)
        return std::nullopt;
    header.interlaced = interlace == 1;
    return header;
}

// The rows of the image data in order: one pass over the whole picture, or Adam7's seven passes
// over its sub-images. Each row is a filter byte (0 to 4) and then the row's packed samples.
class RowWalk {
public:
    explicit RowWalk(const Header &header) : m_header(header) { startPass(0); }

    bool complete() const { return m_pass >= passCount(); }

    // Takes the next inflated bytes; false at a row whose filter byte names no filter. Bytes past
    // the last row are ignored, as libpng ignores them.
    bool take(const uchar *data, size_t size)
    {
        while (size > 0 && !complete()) {
            if (m_left == 0) {
                if (*data > 4)
                    return false;
                m_left = m_rowBytes;
                ++data;
                --size;
                continue;
            }
            const size_t taken = size < m_left ? size : size_t(m_left);
            data += taken;
            size -= taken;
            m_left -= taken;
            if (m_left == 0 && --m_rows == 0)
                startPass(m_pass + 1);
        }
        return true;
    }

private:
    struct Pass {
        quint32 x0, y0, dx, dy;
    };
    static constexpr Pass wholePicture{0, 0, 1, 1};
    static constexpr std::array<Pass, 7> adam7{
        {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

    int passCount() const { return m_header.interlaced ? int(adam7.size()) : 1; }

    static quint64 extent(quint32 size, quint32 start, quint32 step)
    {
        return size > start ? (size - start + step - 1) / step : 0;
    }

    // Moves to the first pass from `pass` on that has rows (small interlaced pictures skip some).
    void startPass(int pass)
    {
        for (m_pass = pass; m_pass < passCount(); ++m_pass) {
            const Pass &p = m_header.interlaced ? adam7[size_t(m_pass)] : wholePicture;
            const quint64 width = extent(m_header.width, p.x0, p.dx);
            m_rows = extent(m_header.height, p.y0, p.dy);
            if (width == 0 || m_rows == 0)
                continue;
            const quint64 bits = width * quint64(channelsOf(m_header.colourType)) * quint64(m_header.bitDepth);
            m_rowBytes = (bits + 7) / 8;
            m_left = 0;
            return;
        }
    }

    const Header m_header;
    int m_pass = 0;
    quint64 m_rows = 0;     // rows left in this pass, the current one included
    quint64 m_rowBytes = 0; // samples of one row of this pass, in bytes
    quint64 m_left = 0;     // bytes of the current row still to come; 0 before its filter byte
};

// The zlib stream of the image data, inflated through one buffer and handed to the row walk.
class ImageData {
public:
    ImageData() { m_ready = inflateInit(&m_stream) == Z_OK; }
    ~ImageData()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    ImageData(const ImageData &) = delete;
    ImageData &operator=(const ImageData &) = delete;

    // False on damaged data, or on a stream that ends before the last row.
    bool feed(const uchar *data, size_t size, RowWalk &rows)
    {
        if (!m_ready)
            return false;
        m_stream.next_in = const_cast<uchar *>(data);
        m_stream.avail_in = uInt(size);
        while (m_stream.avail_in > 0 && !rows.complete()) {
            m_stream.next_out = m_buffer.data();
            m_stream.avail_out = uInt(m_buffer.size());
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            if (!rows.take(m_buffer.data(), m_buffer.size() - m_stream.avail_out))
                return false;
            if (rows.complete())
                return true; // what follows the last row, damaged or not, libpng only warns about
            if (result != Z_OK)
                return false; // damaged, or ended with rows missing
        }
        return true;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
    std::vector<uchar> m_buffer = std::vector<uchar>(bufferSize);
};

// One chunk's data, read a buffer at a time and checked against the chunk's checksum at its end.
class Chunk {
public:
    Chunk(QIODevice &device, quint32 length, const uchar *name) : m_device(device), m_left(length)
    {
        m_crc = crc32(0L, name, 4);
        m_critical = (name[0] & 0x20) == 0;
    }

    quint32 left() const { return m_left; }

    bool read(uchar *data, quint32 size)
    {
        if (size > m_left || !readExactly(m_device, data, size))
            return false;
        m_crc = crc32(m_crc, data, size);
        m_left -= size;
        return true;
    }

    // Reads the rest (handing each buffer to `use`, when given) and the checksum. A critical
    // chunk must match it; a damaged ancillary chunk is only dropped, as libpng drops it.
    template<typename Use>
    bool finish(Use &&use)
    {
        std::vector<uchar> buffer(size_t(m_left < bufferSize ? m_left : bufferSize));
        while (m_left > 0) {
            const quint32 size = m_left < buffer.size() ? m_left : quint32(buffer.size());
            if (!read(buffer.data(), size) || !use(buffer.data(), size))
                return false;
        }
        uchar stored[4];
        if (!readExactly(m_device, stored, 4))
            return false;
        return !m_critical || bigEndian(stored) == quint32(m_crc);
    }
    bool finish()
    {
        return finish([](const uchar *, quint32) { return true; });
    }

private:
    QIODevice &m_device;
    quint32 m_left;
    uLong m_crc = 0;
    bool m_critical = false;
};

bool isChunkName(const uchar *name)
{
    for (int i = 0; i < 4; ++i) {
        const uchar c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

} // namespace

bool pngDecodes(QIODevice &device)
{
    static constexpr uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uchar start[8];
    if (!readExactly(device, start, 8) || std::memcmp(start, signature, 8) != 0)
        return false;

    std::optional<Header> header;
    std::optional<RowWalk> rows;
    ImageData imageData;
    bool havePalette = false;
    enum class Stage { beforeData, inData, afterData } stage = Stage::beforeData;
    while (true) {
        uchar head[8];
        if (!readExactly(device, head, 8))
            return false; // ended before IEND
        const quint32 length = bigEndian(head);
        const quint32 name = bigEndian(head + 4);
        if (length > 0x7fffffffu || !isChunkName(head + 4))
            return false;
        Chunk chunk(device, length, head + 4);
        if (!header && name != IHDR)
            return false;
        // Image data comes in consecutive IDAT chunks: anything else before the last row means
        // rows are missing.
        if (stage == Stage::inData && name != IDAT)
            return false;

        if (name == IHDR) {
            uchar fields[13];
            if (header || length != 13 || !chunk.read(fields, 13) || !chunk.finish())
                return false;
            header = parseHeader(fields);
            if (!header || !withinMediaPixelBound(QSize(int(header->width), int(header->height))))
                return false;
            rows.emplace(*header);
        } else if (name == PLTE) {
            const bool used = header->colourType == 3 && stage == Stage::beforeData;
            if (used && (havePalette || length == 0 || length % 3 != 0 || length > 3 * 256))
                return false;
            if (!chunk.finish())
                return false;
            havePalette = havePalette || used;
        } else if (name == IDAT) {
            if (stage == Stage::beforeData) {
                if (header->colourType == 3 && !havePalette)
                    return false;
                stage = Stage::inData;
            }
            const bool ok = chunk.finish([&](const uchar *data, quint32 size) {
                if (stage != Stage::inData)
                    return true; // data past the last row
                if (!imageData.feed(data, size, *rows))
                    return false;
                if (rows->complete())
                    stage = Stage::afterData;
                return true;
            });
            if (!ok)
                return false;
        } else if (name == IEND) {
            return chunk.finish() && stage == Stage::afterData;
        } else {
            // A critical chunk libpng does not know stops it; ancillary ones it may skip.
            if ((head[4] & 0x20) == 0 || !chunk.finish())
                return false;
        }
    }
}

} // namespace halvern
