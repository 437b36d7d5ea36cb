/*
 * Runs the installed media decoder on a file, directly or on a worker, with a process-wide stop.
 * The decoder sits behind a mutex; the stop is a separate atomic flag that decodeMedia() checks on
 * both sides of the decoder call.
 */
#include "platform/files/DecodedMedia.h"

#include "platform/async/CancelToken.h"
#include "platform/async/InBackground.h"

#include <QMutex>

#include <atomic>

namespace halvern {

namespace {

struct Installed {
    QMutex mutex;
    MediaDecoder decoder;
};

Installed &installed()
{
    static Installed slot;
    return slot;
}

std::atomic<bool> stopped{false};

void throwIfStopped()
{
    if (stopped.load())
        throw Cancelled();
}

MediaDecoder currentDecoder()
{
    // Returns a copy, so the lock is not held while a slow decoder runs.
    Installed &slot = installed();
    QMutexLocker lock(&slot.mutex);
    return slot.decoder;
}

} // namespace

void installMediaDecoder(MediaDecoder decoder)
{
    Installed &slot = installed();
    QMutexLocker lock(&slot.mutex);
    slot.decoder = std::move(decoder);
}

std::optional<DecodedMedia> decodeMedia(const QString &path)
{
    throwIfStopped();
    const MediaDecoder decoder = currentDecoder();
    std::optional<DecodedMedia> decoded = decoder ? decoder(path) : std::nullopt;
    // A decoder that ended early because of the stop may have returned nothing; throwing keeps
    // that from passing as "not media".
    throwIfStopped();
    return decoded;
}

QCoro::Task<std::optional<DecodedMedia>> decodeMediaInBackground(QString path)
{
    QCoro::Task<std::optional<DecodedMedia>> decoding = inBackground([path] { return decodeMedia(path); });
    std::optional<DecodedMedia> decoded = co_await decoding;
    co_return decoded;
}

void stopMediaDecoding()
{
    stopped.store(true);
}

bool mediaDecodingStopped()
{
    return stopped.load();
}

void detail::restartMediaDecoding()
{
    stopped.store(false);
}

} // namespace halvern
