#pragma once

#include "platform/async/TaskHandle.h"

#include <QPointer>
#include <QString>

namespace halvern {

class RoleplayStore;

// Starts a task of a screen object as a detached run: the button's action returns at once and
// the run does nothing once the object is gone.
template<typename Owner, typename... Params, typename... Args>
void launchOwned(Owner *owner, const QString &name, QCoro::Task<> (Owner::*task)(Params...), Args... args)
{
    QPointer<Owner> self(owner);
    launchDetached(
        [self, task, args...](CancelToken) -> QCoro::Task<> {
            if (!self)
                co_return;
            QCoro::Task<> running = ((*self).*task)(args...);
            co_await std::move(running);
        },
        name);
}

// The store's refresh (forced or not) as a detached run.
void launchRefresh(RoleplayStore *store, bool force, const QString &name);

} // namespace halvern
