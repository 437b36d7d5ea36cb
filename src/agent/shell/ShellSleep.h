#pragma once

#include <QCoroTask>

namespace halvern {

// Waits `milliseconds` on the monotonic clock; a cancellation of the caller neither shortens
// the wait nor is reported by it.
QCoro::Task<> sleepMilliseconds(int milliseconds);

} // namespace halvern
