/*
 * Looks in the shared cache before it fetches, and flattens the series into entries that pair a
 * series with one mode.
 */
#include "media/catalog/MediaCatalog.h"

#include "media/catalog/CorvinaCatalogCache.h"
#include "providers/GenerationClient.h"

namespace halvern {

QCoro::Task<CorvinaGeneration::Catalog> loadMediaCatalog(QString key, CancelToken token)
{
    if (std::optional<CorvinaGeneration::Catalog> cached = CorvinaCatalogCache::shared().catalog(key))
        co_return *cached;
    CorvinaGeneration::Catalog fetched = co_await CorvinaGeneration::fetchCatalog(key, token);
    // Reached only when the fetch did not throw. Two calls that both miss while a fetch is under
    // way each ask for their own, and the later one replaces the entry.
    CorvinaCatalogCache::shared().store(key, fetched);
    co_return fetched;
}

QList<MediaCatalogEntry> mediaModes(const QList<CorvinaGeneration::Series> &series, MediaKind kind)
{
    QList<MediaCatalogEntry> entries;
    for (const CorvinaGeneration::Series &one : series) {
        for (const CorvinaGeneration::Mode &mode : one.modes) {
            const bool video = mode.group == QLatin1String("video");
            if (video == (kind == MediaKind::video))
                entries.append({one, mode});
        }
    }
    return entries;
}

} // namespace halvern
