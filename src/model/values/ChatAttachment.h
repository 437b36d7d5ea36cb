#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

#include <nlohmann/json.hpp>

namespace halvern {

// A picture or file attached to a user's message; the stored copy lives in the media folder.
struct ChatAttachment {
    QUuid id;
    QString kind; // "image" or "file"
    QString name;
    QString location;
    QString mimeType;

    friend bool operator==(const ChatAttachment &, const ChatAttachment &) = default;

    nlohmann::json toJson() const;
    // Throws DecodingError when a key is missing or null, a value is not a string, or "id" is
    // not a UUID.
    static ChatAttachment fromJson(const nlohmann::json &object, const QString &where = QStringLiteral("[0]"));

    // A message's attachments as the stored JSON array (UTF-8), and back. Decoding is all or
    // nothing: one bad element fails the whole list (DecodingError).
    static QByteArray encodeList(const QList<ChatAttachment> &attachments);
    static QList<ChatAttachment> decodeList(const QByteArray &data);

    // The text of a "file" attachment that a model is given (PDF pages or a text file, cut at
    // 20000 characters with a notice), or nothing. Reads the file on every call; never fails.
    std::optional<QString> extractedText() const;

    // The fifteen extensions whose files reach the model as text.
    static const QStringList &textExtensions();
    static constexpr int textCharacterLimit = 20000;
    // Cuts `text` to the limit in grapheme clusters and appends the notice when it was longer.
    static QString cutForModel(const QString &text);
};

size_t qHash(const ChatAttachment &attachment, size_t seed = 0);

} // namespace halvern
