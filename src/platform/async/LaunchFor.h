#pragma once

#include "platform/async/TaskHandle.h"

#include <QPointer>

namespace halvern {

// Starts `start(*owner)` as a detached run for a button or a signal that does not wait for it;
// nothing runs when the owner is gone before the run begins. `start` returns the task to await.
template<typename Owner, typename Start>
TaskHandle launchFor(Owner *owner, Start start, QString name = {})
{
    QPointer<Owner> self(owner);
    return launchDetached(
        [self, start = std::move(start)](CancelToken) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto running = start(*self);
            co_await std::move(running);
        },
        std::move(name));
}

} // namespace halvern
