#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUuid>

namespace halvern {

// An attachment waiting in the composer until it is sent or removed; never changes once made.
struct PendingChatAttachment {
    QUuid id;
    QString kind; // "image" or "file"
    QString name;
    QString mimeType;
    QByteArray data;

    friend bool operator==(const PendingChatAttachment &, const PendingChatAttachment &) = default;
};

inline size_t qHash(const PendingChatAttachment &attachment, size_t seed = 0)
{
    return qHashMulti(seed, attachment.id, attachment.kind, attachment.name, attachment.mimeType, attachment.data);
}

} // namespace halvern

Q_DECLARE_METATYPE(halvern::PendingChatAttachment)
