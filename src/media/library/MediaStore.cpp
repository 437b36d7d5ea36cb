/*
 * Asks the installed source for the context if there is one, otherwise the open data space;
 * nothing is cached, so each call sees the present state.
 */
#include "media/library/MediaStore.h"

#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContainer.h"

namespace halvern {

namespace {

MediaContextSource &sourceSlot()
{
    static MediaContextSource source;
    return source;
}

} // namespace

std::shared_ptr<ModelContext> currentMediaContext()
{
    // A null from an installed source is returned as it is.
    if (sourceSlot())
        return sourceSlot()();
    const std::shared_ptr<ModelContainer> container = DataSpaceStore::shared().container();
    return container ? container->mainContext() : nullptr;
}

void installMediaContextSource(MediaContextSource source)
{
    sourceSlot() = std::move(source);
}

} // namespace halvern
