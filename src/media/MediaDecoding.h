#pragma once

#include "platform/files/DecodedMedia.h"

#include <QString>

#include <optional>

namespace halvern {

// What the file at `path` is, by decoding it: the image reader reads the header and the first
// frame of a PNG, JPEG, GIF or WebP picture; otherwise the video library opens the stream of an
// MP4, QuickTime or WebM file and decodes its first frame. Nothing for anything else, however it
// begins. Blocks; any thread.
std::optional<DecodedMedia> decodeMediaFile(const QString &path);

// Makes decodeMediaFile the app's media decoder (downloads and saves check with it).
void installMediaDecoding();

} // namespace halvern
