/*
 * Builds the content value of a message from its text and attachments for both dialects.
 * contentText appends file texts, and the shared content() helper adds images, whose JSON shape
 * each dialect supplies as a callback. fileText and imageBase64 ask a process-wide cache first and
 * store only successful reads, so a failed read is tried again next time. The cache lock is not
 * held while a file is read, so two threads may both compute the same entry and the later store
 * wins.
 */
#include "providers/AttachmentPayloads.h"

#include "model/media/MediaFolder.h"

#include <QFile>
#include <QMutexLocker>
#include <QStringDecoder>

#include <functional>

namespace halvern::AIService {

namespace {

// Only the prefix and the attachment id enter the key, so a cached value is valid as long as the
// content behind that id stays the same.
QString cacheKey(const char *prefix, const ChatAttachment &attachment)
{
    return QLatin1String(prefix) + attachment.id.toString(QUuid::WithoutBraces).toUpper();
}

// A cached value that is not valid UTF-8 is ignored, so it is computed and stored again.
std::optional<QString> cachedText(const AttachmentPayloadCache &cache, const QString &key)
{
    const auto bytes = cache.value(key);
    if (!bytes)
        return std::nullopt;
    // With the Stateless flag a sequence cut off at the end counts as an error too, instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

nlohmann::json content(const ChatPayloadMessage &message,
                       const std::function<nlohmann::json(const ChatAttachment &, const QString &)> &imageObject)
{
    const QString text = contentText(message.content, message.attachments);
    QList<const ChatAttachment *> images;
    for (const ChatAttachment &attachment : message.attachments)
        if (attachment.kind == QLatin1String("image"))
            images.append(&attachment);
    // Only user messages carry images. For other roles the result is a plain string and image
    // attachments are left out.
    if (message.role != MessageRole::user || images.isEmpty())
        return utf8(text);
    nlohmann::json array = nlohmann::json::array();
    // Empty text adds no block, so a message with just an image holds just the image object.
    if (!text.isEmpty())
        array.push_back({{"type", "text"}, {"text", utf8(text)}});
    // An image that cannot be read is skipped without failing the message.
    for (const ChatAttachment *image : images)
        if (const auto base64 = imageBase64(*image))
            array.push_back(imageObject(*image, *base64));
    return array;
}

} // namespace

// Returns a copy made under the lock, so it stays usable after the entry is evicted.
std::optional<QByteArray> AttachmentPayloadCache::value(const QString &key) const
{
    QMutexLocker guard(&m_lock);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void AttachmentPayloadCache::store(const QByteArray &value, const QString &key)
{
    QMutexLocker guard(&m_lock);
    // A replaced value's size is taken off first, or the total would count the key twice. Only new
    // keys join the order, which keeps each key in it once.
    if (const auto it = m_values.constFind(key); it != m_values.constEnd())
        m_totalBytes -= it->size();
    else
        m_order.append(key);
    m_values.insert(key, value);
    m_totalBytes += value.size();
    // With a limit of 10, storing a (6 bytes) and then b (6) makes 12, so a is evicted and 6
    // remain. The loop also ends once the key just stored is the oldest, even if the total is
    // still above the limit.
    while (m_totalBytes > m_byteLimit && !m_order.isEmpty() && m_order.first() != key) {
        const QString oldest = m_order.takeFirst();
        if (const auto it = m_values.constFind(oldest); it != m_values.constEnd()) {
            m_totalBytes -= it->size();
            m_values.erase(it);
        }
    }
}

qint64 AttachmentPayloadCache::totalBytes() const
{
    QMutexLocker guard(&m_lock);
    return m_totalBytes;
}

QStringList AttachmentPayloadCache::order() const
{
    QMutexLocker guard(&m_lock);
    return m_order;
}

AttachmentPayloadCache &AttachmentPayloadCache::images()
{
    static AttachmentPayloadCache cache(qint64(32) * 1024 * 1024);
    return cache;
}

AttachmentPayloadCache &AttachmentPayloadCache::fileTexts()
{
    static AttachmentPayloadCache cache(qint64(4) * 1024 * 1024);
    return cache;
}

std::optional<QString> fileText(const ChatAttachment &attachment)
{
    const QString key = cacheKey("text:", attachment);
    if (auto cached = cachedText(AttachmentPayloadCache::fileTexts(), key))
        return cached;
    std::optional<QString> text = attachment.extractedText();
    if (!text)
        return std::nullopt;
    AttachmentPayloadCache::fileTexts().store(text->toUtf8(), key);
    return text;
}

std::optional<QString> imageBase64(const ChatAttachment &attachment)
{
    const QString key = cacheKey("b64:", attachment);
    if (auto cached = cachedText(AttachmentPayloadCache::images(), key))
        return cached;
    const std::optional<QUrl> url = resolveMediaURL(attachment.location);
    if (!url || !url->isLocalFile())
        return std::nullopt;
    QFile file(url->toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray base64 = file.readAll().toBase64();
    // readAll cannot report a failure itself, so the error state is checked before storing;
    // otherwise a partial image could be cached.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    AttachmentPayloadCache::images().store(base64, key);
    return QString::fromLatin1(base64);
}

QString contentText(const QString &content, const QList<ChatAttachment> &attachments)
{
    QString out = content;
    for (const ChatAttachment &attachment : attachments) {
        if (attachment.kind != QLatin1String("file"))
            continue;
        if (const auto text = fileText(attachment))
            out += QStringLiteral("\n\n--- ") + attachment.name + QStringLiteral(" ---\n") + *text + QStringLiteral("\n---");
        else
            out += QStringLiteral("\n\n[Attached file \"") + attachment.name + QStringLiteral("\" could not be read as text.]");
    }
    return out;
}

nlohmann::json openAIContent(const ChatPayloadMessage &message)
{
    return content(message, [](const ChatAttachment &image, const QString &base64) {
        // Type and data share one data URL, such as data:image/png;base64,AAAA, while the messages
        // dialect keeps them in separate fields.
        const std::string url = "data:" + utf8(image.mimeType) + ";base64," + utf8(base64);
        return nlohmann::json{{"type", "image_url"}, {"image_url", {{"url", url}}}};
    });
}

nlohmann::json anthropicContent(const ChatPayloadMessage &message)
{
    return content(message, [](const ChatAttachment &image, const QString &base64) {
        return nlohmann::json{
            {"type", "image"},
            {"source", {{"type", "base64"}, {"media_type", utf8(image.mimeType)}, {"data", utf8(base64)}}}};
    });
}

} // namespace halvern::AIService
