#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QUrl>

#include <optional>

namespace halvern {

// Encoding and inspecting pictures; no state, safe on any thread, failures are only "nothing".

// The picture as JPEG bytes at a quality between 0 and 1.
std::optional<QByteArray> jpegData(const QImage &image, double quality);

// The picture redrawn as opaque 8-bit RGB with its longer side at most `maxDimension` (a smaller
// picture keeps its size but is still re-encoded; sides rounded half away from zero), as JPEG at
// quality 0.85. Nothing for a null picture or when a side rounds to zero.
std::optional<QByteArray> downscaledJPEGData(const QImage &image, double maxDimension);

// The picture of the bytes, its stored orientation applied, with the longer side at most
// `maxPixelSize` (never enlarged). Nothing when the bytes hold no picture.
std::optional<QImage> downsampledImage(const QByteArray &data, int maxPixelSize);

// The rectangle (image pixels) cut out and stretched over a side × side opaque square, as JPEG
// at quality 0.85. Nothing for a null picture, a side below 1, or a rectangle outside the image.
std::optional<QByteArray> croppedSquareJPEG(const QImage &image, int side, const QRect &rect);

// The picture of the bytes scaled to fill a side × side square, centred, the overflow of the
// longer side cut evenly from both ends; JPEG at quality 0.85. Nothing when there is no picture.
std::optional<QByteArray> squareAvatarJPEG(const QByteArray &data, int side);

// True for a GIF file holding more than one image, judged from its content, not its name.
bool isAnimatedGIF(const QUrl &url);

} // namespace halvern
