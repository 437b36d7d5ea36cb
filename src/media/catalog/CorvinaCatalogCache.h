#pragma once

#include "providers/GenerationCatalog.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace halvern {

class Clock;

// The service's generation catalogue, kept for one key at a time so that the studio, the
// agent tools and the model list share one fetch per 600 s. Main thread only.
class CorvinaCatalogCache {
public:
    struct Entry {
        QString key;
        CorvinaGeneration::Catalog catalog;
        QDateTime fetchedAt;
    };

    static constexpr qint64 lifetimeSeconds = 600;

    static CorvinaCatalogCache &shared();
    explicit CorvinaCatalogCache(const Clock *clock = nullptr);

    // The entry; any main-thread code may set or clear it.
    std::optional<Entry> cached;

    // The cached catalogue when it is for exactly this key and less than 600 s old. Never fetches.
    std::optional<CorvinaGeneration::Catalog> catalog(const QString &key) const;
    // Caches `catalog` for `key` as fetched now.
    void store(const QString &key, CorvinaGeneration::Catalog catalog);

    const Clock &clock() const;
    // Tests move time by hand; nullptr goes back to the system clock.
    void setClock(const Clock *clock) { m_clock = clock; }

private:
    const Clock *m_clock;
};

} // namespace halvern
