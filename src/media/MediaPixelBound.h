#pragma once

#include <QSize>

namespace halvern {

// The largest picture or video frame that a download or a save is decoded at before it is
// trusted as media; a header that claims more is refused before anything is decoded.
// Generation services return at most 4096 px a side and their 4x upscales 8192 x 8192; the side
// leaves room for panoramas. At the bound a check holds at most 8 bytes a pixel (a progressive
// JPEG's coefficients with four full-size components; 3 for the usual 4:2:0 colour), so 512 MiB;
// a PNG is checked row by row in a few hundred kilobytes, and a WebP's one frame takes at most 4
// bytes a pixel. A GIF's canvas is decoded by Qt within its own 128 MB allocation limit, so past
// 32 MiP (5792 x 5792) a GIF is refused.
inline constexpr int mediaMaxSide = 16384;
inline constexpr qint64 mediaMaxPixels = qint64(8192) * 8192;

inline bool withinMediaPixelBound(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= mediaMaxSide && size.height() <= mediaMaxSide
        && qint64(size.width()) * size.height() <= mediaMaxPixels;
}

} // namespace halvern
