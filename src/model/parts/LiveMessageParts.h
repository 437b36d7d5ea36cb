#pragma once

#include "model/values/MessagePart.h"

#include <QMutex>
#include <QObject>
#include <QUuid>

#include <memory>

namespace halvern {

// The newest parts of one reply that is still streaming. Views read it and follow partsChanged.
class LivePartsBox : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<halvern::MessagePart> parts READ parts NOTIFY partsChanged)
public:
    explicit LivePartsBox(QList<MessagePart> parts) : m_parts(std::move(parts)) {}

    QList<MessagePart> parts() const;
    // Notifies only when the list differs from the one held.
    void setParts(QList<MessagePart> parts);

signals:
    void partsChanged();

private:
    mutable QMutex m_mutex;
    QList<MessagePart> m_parts;
};

// Process-wide registry of the boxes of streaming replies, by message id; safe from any thread.
// The agent run publishes a reply's parts on every update and removes the box when it ends.
class LiveMessageParts {
public:
    using Box = LivePartsBox;

    static std::shared_ptr<Box> box(const QUuid &messageID);
    // Sets the parts of the message's box, registering a new box (notifying nobody) when there
    // is none. Look-up and insertion are one step, so two publishers of a new id share one box.
    static void publish(QList<MessagePart> parts, const QUuid &messageID);
    // Whoever still holds the box keeps a valid object whose parts no longer change.
    static void remove(const QUuid &messageID);
};

} // namespace halvern
