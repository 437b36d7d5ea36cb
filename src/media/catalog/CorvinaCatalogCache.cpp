/*
 * Answers from a single stored entry, which store() replaces whole, and measures its age with a
 * clock that can be swapped.
 */
#include "media/catalog/CorvinaCatalogCache.h"

#include "platform/async/Time.h"

namespace halvern {

CorvinaCatalogCache &CorvinaCatalogCache::shared()
{
    static CorvinaCatalogCache cache;
    return cache;
}

CorvinaCatalogCache::CorvinaCatalogCache(const Clock *clock) : m_clock(clock) {}

const Clock &CorvinaCatalogCache::clock() const
{
    return m_clock ? *m_clock : SystemClock::shared();
}

std::optional<CorvinaGeneration::Catalog> CorvinaCatalogCache::catalog(const QString &key) const
{
    if (!cached || cached->key != key)
        return std::nullopt;
    const qint64 ageMs = clock().nowMs() - cached->fetchedAt.toMSecsSinceEpoch();
    // An age of exactly 600000 ms already counts as stale; a clock set back gives a negative age,
    // which still passes.
    if (ageMs >= lifetimeSeconds * 1000)
        return std::nullopt;
    return cached->catalog;
}

void CorvinaCatalogCache::store(const QString &key, CorvinaGeneration::Catalog catalog)
{
    cached = Entry{key, std::move(catalog), clock().now()};
}

} // namespace halvern
