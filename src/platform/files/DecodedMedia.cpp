#include "platform/files/DecodedMedia.h"

#include "platform/async/InBackground.h"

#include <QMutex>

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

MediaDecoder currentDecoder()
{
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
    const MediaDecoder decoder = currentDecoder();
    return decoder ? decoder(path) : std::nullopt;
}

QCoro::Task<std::optional<DecodedMedia>> decodeMediaInBackground(QString path)
{
    QCoro::Task<std::optional<DecodedMedia>> decoding = inBackground([path] { return decodeMedia(path); });
    std::optional<DecodedMedia> decoded = co_await decoding;
    co_return decoded;
}

} // namespace halvern
