#pragma once

#include "roleplay/portraits/RoleplayAlbum.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/store/RoleplayStory.h"

#include <QtQml/qqml.h>

namespace halvern {

// The store-side objects the portrait screens receive, made known to QML as property types
// (they cannot be created there).
struct RoleplayAlbumForeign {
    Q_GADGET
    QML_FOREIGN(halvern::RoleplayAlbum)
    QML_ANONYMOUS
};

struct RoleplayStoryForeign {
    Q_GADGET
    QML_FOREIGN(halvern::RoleplayStory)
    QML_ANONYMOUS
};

struct RoleplayStoreForeign {
    Q_GADGET
    QML_FOREIGN(halvern::RoleplayStore)
    QML_ANONYMOUS
};

} // namespace halvern
