/*
 * Starts a store refresh in the background, holding the store only weakly, so a store deleted
 * before the run begins is skipped.
 */
#include "RoleplayLibraryTasks.h"

#include "roleplay/store/RoleplayStore.h"

namespace halvern {

void launchRefresh(RoleplayStore *store, bool force, const QString &name)
{
    QPointer<RoleplayStore> held(store);
    launchDetached(
        [held, force](CancelToken) -> QCoro::Task<> {
            if (!held)
                co_return;
            QCoro::Task<> loading = held->refresh(force);
            co_await std::move(loading);
        },
        name);
}

} // namespace halvern
