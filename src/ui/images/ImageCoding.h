#pragma once

#include <QByteArray>
#include <QImage>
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

// True for a GIF file holding more than one image, judged from its content, not its name.
bool isAnimatedGIF(const QUrl &url);

} // namespace halvern
