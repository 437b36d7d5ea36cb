#pragma once

#include "model/values/ChatAttachment.h"
#include "providers/ConversationHistory.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The message content both dialects send: attached files as text, images as base64.
namespace halvern::AIService {

// A byte-bounded, thread-safe cache that evicts first in, first out. Eviction never removes the
// entry just stored, so one entry larger than the limit stays and pushes out everything older.
class AttachmentPayloadCache {
public:
    explicit AttachmentPayloadCache(qint64 byteLimit) : m_byteLimit(byteLimit) {}
    AttachmentPayloadCache(const AttachmentPayloadCache &) = delete;
    AttachmentPayloadCache &operator=(const AttachmentPayloadCache &) = delete;

    std::optional<QByteArray> value(const QString &key) const;
    // A key stored again keeps its place in the eviction order.
    void store(const QByteArray &value, const QString &key);

    qint64 totalBytes() const;
    qint64 byteLimit() const { return m_byteLimit; }
    QStringList order() const;

    // Base64 texts of images, keyed "b64:<id>" (32 MiB), and files' texts, keyed "text:<id>" (4 MiB).
    static AttachmentPayloadCache &images();
    static AttachmentPayloadCache &fileTexts();

private:
    mutable QMutex m_lock;
    QHash<QString, QByteArray> m_values;
    QStringList m_order;
    qint64 m_totalBytes = 0;
    const qint64 m_byteLimit;
};

// The text a model gets for a file attachment, or nothing when it cannot be read as text.
std::optional<QString> fileText(const ChatAttachment &attachment);
// The image file's standard base64 text without line breaks, or nothing when it cannot be read.
std::optional<QString> imageBase64(const ChatAttachment &attachment);

// The message text with the texts of its file attachments appended.
QString contentText(const QString &content, const QList<ChatAttachment> &attachments);

// The "content" of a chat-completions message: a string, or for a user message with images an
// array of text and image_url objects.
nlohmann::json openAIContent(const ChatPayloadMessage &message);
// The same for the messages dialect, with base64 image source objects.
nlohmann::json anthropicContent(const ChatPayloadMessage &message);

} // namespace halvern::AIService
