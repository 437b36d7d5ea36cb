#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

namespace halvern::test {

// PNG files built byte by byte: the signature and chunks of a length, a type, data and a CRC
// field (the importer reads no CRC, so it stays zero).
inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    return chunk + type + data + QByteArray(4, '\0');
}

inline QByteArray pngFile(const QList<QByteArray> &chunks)
{
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    // A 1 × 1 header first, as real files have; the importer does not read it.
    file += pngChunk("IHDR", QByteArray::fromHex("00000001000000010806000000"));
    for (const QByteArray &chunk : chunks)
        file += chunk;
    return file;
}

inline QByteArray textChunk(const QByteArray &keyword, const QByteArray &text)
{
    return pngChunk("tEXt", keyword + '\0' + text);
}

// An uncompressed iTXt chunk (flag 0, method 0) with the given language tag and translated keyword.
inline QByteArray internationalChunk(const QByteArray &keyword, const QByteArray &text, bool compressed = false,
                                     const QByteArray &language = {}, const QByteArray &translated = {})
{
    QByteArray data = keyword + '\0' + char(compressed ? 1 : 0) + '\0' + language + '\0' + translated + '\0' + text;
    return pngChunk("iTXt", data);
}

inline QByteArray cardChunk(const QByteArray &keyword, const QByteArray &json)
{
    return textChunk(keyword, json.toBase64());
}

inline QByteArray pngEnd()
{
    return pngChunk("IEND", {});
}

} // namespace halvern::test
