#pragma once

#include "platform/files/DecodedMedia.h"

#include <QString>

#include <optional>

namespace halvern {

// What the file at `path` is, by decoding it, the kind told by its first bytes: a PNG's every
// row (PngDataCheck), the header and a scaled-down first frame of a JPEG, GIF or WebP picture
// through the image reader, or the first frame of the video stream of an MP4, QuickTime or WebM
// file through the video library. A header past the media pixel bound (MediaPixelBound.h) is no
// media, and no more is read. Nothing for anything else, however it begins, and nothing once
// media decoding has stopped. Blocks; any thread.
std::optional<DecodedMedia> decodeMediaFile(const QString &path);

// Makes decodeMediaFile the app's media decoder (downloads and saves check with it); quitting
// stops the checks still running (stopMediaDecoding). Main thread, once the application exists.
void installMediaDecoding();

} // namespace halvern
