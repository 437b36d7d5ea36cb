#include "agent/shell/ShellSleep.h"

#include "platform/async/Time.h"

namespace halvern {

QCoro::Task<> sleepMilliseconds(int milliseconds)
{
    // A token of its own that nobody cancels.
    const CancelToken never;
    QCoro::Task<> wait = sleepFor(std::chrono::milliseconds(milliseconds), never);
    co_await wait;
}

} // namespace halvern
