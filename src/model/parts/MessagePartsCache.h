#pragma once

#include "model/values/MessagePart.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace halvern {

// Decoded parts of recently read or written messages, keyed by the message id's canonical text,
// each with the exact bytes it was decoded from. Bounded by count (least recently used goes
// first) and safe from any thread. An entry is only valid while its bytes equal the message's
// stored parts; the reader checks that.
class MessagePartsCache {
public:
    struct Entry {
        QByteArray data;
        QList<MessagePart> parts;
    };
    using EntryPtr = std::shared_ptr<const Entry>;

    static constexpr qsizetype countLimit = 64;

    static MessagePartsCache &shared();

    explicit MessagePartsCache(qsizetype limit = countLimit);
    ~MessagePartsCache();
    MessagePartsCache(const MessagePartsCache &) = delete;
    MessagePartsCache &operator=(const MessagePartsCache &) = delete;

    EntryPtr object(const QString &key) const;
    void setObject(const QString &key, EntryPtr entry);
    void removeObject(const QString &key);
    qsizetype count() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace halvern
