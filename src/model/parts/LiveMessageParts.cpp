/*
 * Holds the parts of streaming replies in boxes found by message id. A publish looks up or
 * registers the box under the registry's mutex, then updates an existing one under the box's own
 * mutex, and the change signal goes out with neither held.
 */
#include "model/parts/LiveMessageParts.h"

#include <QHash>

namespace halvern {

QList<MessagePart> LivePartsBox::parts() const
{
    QMutexLocker lock(&m_mutex);
    return m_parts;
}

void LivePartsBox::setParts(QList<MessagePart> parts)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_parts == parts)
            return;
        // The old list moves into the parameter, so it is released only after the inner block has
        // unlocked.
        m_parts.swap(parts);
    }
    // Observers run without the lock held.
    emit partsChanged();
}

namespace {
struct Registry {
    QMutex mutex;
    QHash<QUuid, std::shared_ptr<LivePartsBox>> boxes;
};

Registry &registry()
{
    static Registry r;
    return r;
}
} // namespace

std::shared_ptr<LivePartsBox> LiveMessageParts::box(const QUuid &messageID)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.boxes.value(messageID);
}

void LiveMessageParts::publish(QList<MessagePart> parts, const QUuid &messageID)
{
    Registry &r = registry();
    std::shared_ptr<LivePartsBox> existing;
    {
        QMutexLocker lock(&r.mutex);
        auto it = r.boxes.find(messageID);
        if (it == r.boxes.end()) {
            r.boxes.insert(messageID, std::make_shared<LivePartsBox>(std::move(parts)));
            return;
        }
        existing = it.value();
    }
    // The shared pointer copied under the lock keeps the box alive if remove() runs in between.
    existing->setParts(std::move(parts));
}

void LiveMessageParts::remove(const QUuid &messageID)
{
    std::shared_ptr<LivePartsBox> dropped; // released after the lock
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    dropped = r.boxes.take(messageID);
}

} // namespace halvern
