#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets: the input as Qt types, and a hard stop when an invariant breaks
// (libFuzzer saves the input that did it).
namespace halvern::fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

[[noreturn]] inline void broken(const char *what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Piece lengths for feeding an input in chunks, taken from the input's own bytes so that the
// fuzzer explores the splits too: 1 to 64 bytes each.
class Pieces {
public:
    Pieces(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    size_t next()
    {
        const size_t length = 1 + (m_size ? m_data[m_at++ % m_size] % 64 : 0);
        return length;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace halvern::fuzz
