/*
 * Finds, decodes and caches avatar pictures, and derives the monogram shown in their place. load()
 * looks in the shared cache first, then gets the bytes from a data URL or over HTTP and has
 * decodeAvatar() turn them into a thumbnail on a background thread. Cache entries are keyed by
 * avatar text and pixel size together, so whoever looks a picture up must build the key with the
 * same pixel size it was loaded at. Failures come back as null and leave the cache as it was.
 */
#include "RoleplayAvatar.h"

#include "platform/async/InBackground.h"
#include "platform/net/HttpClient.h"
#include "roleplay/RoleplayMedia.h"
#include "ui/images/ThumbnailCache.h"

#include <QBuffer>
#include <QImageReader>
#include <QTextBoundaryFinder>

#include <array>
#include <cmath>
#include <limits>

namespace halvern::RoleplayAvatar {

namespace {

constexpr qsizetype keyTailLength = 64;

// Counts the bytes the text would take in UTF-8 without building the encoded copy, which matters
// for long data URLs. "aé" gives 1 + 2 = 3, and a surrogate pair counts 4 once, its second half
// being skipped.
qsizetype utf8Length(const QString &text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3; // a lone surrogate is written as the replacement character
    }
    return bytes;
}

// Where the last `count` grapheme clusters of the text begin; 0 when it has no more than that.
qsizetype startOfLastClusters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Walks back from the end one cluster at a time. The finder answers -1 when there is no
    // earlier boundary, which the max turns into 0.
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype n = 0; n < count && position > 0; ++n)
        position = std::max<qsizetype>(0, finder.toPreviousBoundary());
    return position;
}

} // namespace

int pixelSize(double size, double displayScale)
{
    return int(std::ceil(std::max(1.0, displayScale) * size));
}

QString cacheKey(const QString &avatar, int pixelSize)
{
    // Only a tail is scanned for clusters, so a long data URL costs no more than a short one;
    // the whole text only when that tail holds too few clusters.
    const qsizetype window = std::min<qsizetype>(avatar.size(), keyTailLength * 8);
    const QString tail = avatar.right(window);
    const qsizetype start = startOfLastClusters(tail, keyTailLength);
    // A start above 0 means the tail was long enough to hold all 64 clusters. With 1000 ASCII
    // characters the window is 512 and start is 448, leaving the last 64. A start of 0 in a
    // shortened tail may mean that clusters are missing, so the whole text is walked instead.
    const QString last = start > 0 || window == avatar.size()
                             ? tail.mid(start)
                             : avatar.mid(startOfLastClusters(avatar, keyTailLength));
    return QStringLiteral("%1-%2-%3").arg(utf8Length(avatar)).arg(last).arg(pixelSize);
}

int monogramIndex(const QString &name)
{
    // Unsigned, so a long name wraps with a defined result. "AB" gives 65 × 31 + 66 = 2081, and
    // 2081 mod 8 is index 1. The name keeps its colour as long as this formula and the palette
    // order stay the same.
    quint64 h = 0;
    for (const char32_t scalar : name.toUcs4())
        h = h * 31 + scalar;
    return int(h % 8);
}

QColor monogramColor(const QString &name)
{
    static const std::array<QColor, 8> palette{QColor(0xE0, 0x78, 0x56), QColor(0x5B, 0x8D, 0xD9),
                                               QColor(0x4C, 0xAF, 0x7D), QColor(0xB0, 0x6C, 0xC9),
                                               QColor(0xD9, 0xA0, 0x3F), QColor(0x4D, 0xB8, 0xB4),
                                               QColor(0xD9, 0x6A, 0x92), QColor(0x7D, 0x8F, 0xE0)};
    return palette[size_t(monogramIndex(name))];
}

QString monogramText(const QString &name)
{
    if (name.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    // A cluster may span several code units, as with an emoji or a letter plus a combining accent,
    // so cutting after one unit could split it.
    const qsizetype end = finder.toNextBoundary();
    return name.left(end < 0 ? name.size() : end);
}

Cache &avatarCache()
{
    // A count limit only: entries carry no cost.
    static Cache cache(200, std::numeric_limits<qint64>::max());
    return cache;
}

int decodeSide(int width, int height, int pixelSize)
{
    if (width <= 0 || height <= 0)
        return pixelSize;
    // A 400 × 200 picture at 56 pixels has aspect 2 and decodes at 112, which leaves the shorter
    // side at 56. A 60 × 30 one would also need 112 but stops at its own 60.
    const double aspect = double(std::max(width, height)) / double(std::min(width, height));
    const int longest = std::max({width, height, pixelSize});
    return std::min(longest, int(std::ceil(aspect * pixelSize)));
}

std::shared_ptr<const QImage> decodeAvatar(const QByteArray &data, const QString &avatar, int pixelSize)
{
    // Looked up again here because another load of the same key may have finished while this one
    // was fetching or waiting for a thread.
    const QString key = cacheKey(avatar, pixelSize);
    if (auto cached = avatarCache().find(key))
        return cached;
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Only the dimensions are asked for here, to choose the decode size before the real decode. An
    // unreadable picture gives an invalid size, for which decodeSide() falls back to the pixel
    // size.
    const QSize size = reader.canRead() ? reader.size() : QSize();
    const std::optional<QImage> picture = thumbnailImage(data, decodeSide(size.width(), size.height(), pixelSize));
    if (!picture || picture->isNull())
        return nullptr;
    auto shared = std::make_shared<const QImage>(*picture);
    avatarCache().insert(key, shared, 0);
    return shared;
}

QCoro::Task<std::shared_ptr<const QImage>> load(QString avatar, int pixelSize, CancelToken token)
{
    if (avatar.isEmpty())
        co_return std::shared_ptr<const QImage>();
    // A hit is answered here without a request or a trip to a background thread.
    if (auto cached = avatarCache().find(cacheKey(avatar, pixelSize)))
        co_return cached;
    if (avatar.startsWith(QLatin1String("data:"))) {
        // The lambda runs on another thread, so it holds its own copies of the text and size.
        // Unpacking the data URL happens there too, keeping that work off the main thread.
        auto decode = inBackground([avatar, pixelSize]() -> std::shared_ptr<const QImage> {
            const std::optional<QByteArray> bytes = dataFromDataURL(avatar);
            return bytes ? decodeAvatar(*bytes, avatar, pixelSize) : nullptr;
        });
        co_return co_await decode;
    }
    const std::optional<QUrl> url = RoleplayAPI::mediaURL(avatar);
    if (!url)
        co_return std::shared_ptr<const QImage>();
    HttpRequest request("GET", *url);
    HttpResponse response;
    try {
        auto fetch = Http::fetch(request, token);
        response = co_await fetch;
    } catch (...) {
        // A network failure or a cancellation leaves the monogram; nothing is reported.
        co_return std::shared_ptr<const QImage>();
    }
    if (response.status != 200)
        co_return std::shared_ptr<const QImage>();
    const QByteArray body = response.body;
    auto decode = inBackground([body, avatar, pixelSize] { return decodeAvatar(body, avatar, pixelSize); });
    co_return co_await decode;
}

} // namespace halvern::RoleplayAvatar
