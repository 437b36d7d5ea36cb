#pragma once

#include "model/values/StoredEnums.h"
#include "platform/async/CancelToken.h"
#include "providers/GenerationCatalog.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace halvern {

// One catalogue entry: a series and one of its modes.
struct MediaCatalogEntry {
    CorvinaGeneration::Series series;
    CorvinaGeneration::Mode mode;
    friend bool operator==(const MediaCatalogEntry &, const MediaCatalogEntry &) = default;
};

// The catalogue for `key`: the shared cache's when it answers, else fetched and cached. A fetch
// error passes unchanged and leaves the cache as it was. Main thread.
QCoro::Task<CorvinaGeneration::Catalog> loadMediaCatalog(QString key, CancelToken token = {});

// The entries of one kind in catalogue order: video takes the modes whose group is exactly
// "video", image every other mode.
QList<MediaCatalogEntry> mediaModes(const QList<CorvinaGeneration::Series> &series, MediaKind kind);

} // namespace halvern
