#pragma once

#include "ui/BoundedCache.h"
#include "platform/async/CancelToken.h"

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QString>

#include <memory>

namespace halvern::RoleplayAvatar {

// The narrator's name; its avatar draws a book instead of an initial.
inline const QString narratorName = QStringLiteral("旁白");

// The avatar's side in device pixels: ceil(max(1, scale) × size).
int pixelSize(double size, double displayScale);
// "<UTF-8 byte count>-<last 64 characters>-<pixel size>": long data URLs make short keys, and
// the same avatar at another pixel size is another entry.
QString cacheKey(const QString &avatar, int pixelSize);

// The palette index of a name: h = h × 31 + scalar over its Unicode scalars, wrapping, mod 8.
int monogramIndex(const QString &name);
QColor monogramColor(const QString &name);
// The first character (grapheme cluster) of the name, as it is; empty for an empty name.
QString monogramText(const QString &name);

// Decoded avatars of the whole process, by cache key: 200 entries, thread-safe, never cleared.
using Cache = BoundedCache<QString, QImage>;
Cache &avatarCache();

// The longest side to decode a W × H picture at so that its shorter side still covers
// `pixelSize` without exceeding the picture's own longer side; `pixelSize` without dimensions.
int decodeSide(int width, int height, int pixelSize);
// Decodes the bytes for one avatar at one pixel size and caches the picture; null when the
// bytes are no picture (nothing is cached then). Any thread.
std::shared_ptr<const QImage> decodeAvatar(const QByteArray &data, const QString &avatar, int pixelSize);

// The picture an avatar text names at a pixel size: from the cache, a decoded "data:" URL, or a
// plain GET of a web address or service path that answered 200. Null on every failure, which
// is not cached, so the next load tries again. Main thread; decoding runs on the pool.
QCoro::Task<std::shared_ptr<const QImage>> load(QString avatar, int pixelSize, CancelToken token);

} // namespace halvern::RoleplayAvatar
