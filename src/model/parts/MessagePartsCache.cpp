/*
 * Keeps a recency list of entries and a hash from key to list position, both changed together
 * under one mutex. Look-ups and writes move an entry to the front; an insertion that exceeds the
 * limit drops the one at the back.
 */
#include "model/parts/MessagePartsCache.h"

#include <QHash>
#include <QMutex>

#include <list>

namespace halvern {

struct MessagePartsCache::State {
    qsizetype limit;
    mutable QMutex mutex;
    // Most recently used first; the map points into the list.
    mutable std::list<std::pair<QString, EntryPtr>> order;
    QHash<QString, std::list<std::pair<QString, EntryPtr>>::iterator> index;
};

MessagePartsCache &MessagePartsCache::shared()
{
    static MessagePartsCache cache;
    return cache;
}

MessagePartsCache::MessagePartsCache(qsizetype limit) : d(std::make_unique<State>())
{
    d->limit = limit;
}

MessagePartsCache::~MessagePartsCache() = default;

MessagePartsCache::EntryPtr MessagePartsCache::object(const QString &key) const
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->index.constFind(key);
    if (it == d->index.constEnd())
        return nullptr;
    // Splicing relinks the node without copying it, so the iterators held in the index stay valid.
    d->order.splice(d->order.begin(), d->order, it.value());
    return it.value()->second;
}

void MessagePartsCache::setObject(const QString &key, EntryPtr entry)
{
    EntryPtr dropped; // released after the lock
    QMutexLocker lock(&d->mutex);
    if (const auto it = d->index.find(key); it != d->index.end()) {
        dropped = std::move(it.value()->second);
        it.value()->second = std::move(entry);
        d->order.splice(d->order.begin(), d->order, it.value());
        return;
    }
    d->order.emplace_front(key, std::move(entry));
    d->index.insert(key, d->order.begin());
    // With a limit of 64, the 65th key evicts the back entry; with a limit of 0, the entry just
    // inserted is itself dropped.
    if (d->order.size() > size_t(d->limit)) {
        dropped = std::move(d->order.back().second);
        // The key is read from the back node, so this must come before pop_back().
        d->index.remove(d->order.back().first);
        d->order.pop_back();
    }
}

void MessagePartsCache::removeObject(const QString &key)
{
    EntryPtr dropped;
    QMutexLocker lock(&d->mutex);
    if (const auto it = d->index.find(key); it != d->index.end()) {
        dropped = std::move(it.value()->second);
        d->order.erase(it.value());
        d->index.erase(it);
    }
}

qsizetype MessagePartsCache::count() const
{
    QMutexLocker lock(&d->mutex);
    return d->index.size();
}

} // namespace halvern
