#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace halvern {

// What a file from outside really holds, told by decoding it: its name, the type its sender gave
// and its first bytes can all claim a picture for an error page.
struct DecodedMedia {
    bool isVideo = false;
    // "png", "jpg", "gif", "webp", "mp4", "mov" or "webm": what the file is.
    QString extension;
};

// Decodes the file at a path far enough to trust it (a picture's header and first frame, a
// video's stream); nothing when it is no picture or video the app shows. Blocks; any thread.
using MediaDecoder = std::function<std::optional<DecodedMedia>(const QString &path)>;

// The decoders live above this layer (the image reader, the video library); the app installs
// them at start. Until then nothing counts as media.
void installMediaDecoder(MediaDecoder decoder);

// The installed decoder's answer for `path`, here and now (blocks). Throws Cancelled when media
// decoding stopped before or during the check: a check cut short says nothing of the file.
std::optional<DecodedMedia> decodeMedia(const QString &path);

// The same on a worker thread.
QCoro::Task<std::optional<DecodedMedia>> decodeMediaInBackground(QString path);

// Quitting stops the checks still running: the worker pool they run on is waited for as the app
// exits, and a check of a large file would hold the exit until it ended. Decoders end at their
// next read once stopped, and every later check is cancelled at once. Any thread.
void stopMediaDecoding();
bool mediaDecodingStopped();

namespace detail {
// Lets a test check files again after stopping.
void restartMediaDecoding();
} // namespace detail

} // namespace halvern
