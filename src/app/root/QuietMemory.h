#pragma once

#include "platform/memory/ReleaseFreedMemory.h"

#include <functional>

class QQuickWindow;

namespace halvern {

// Gives the memory freed by bursts of work back to the system once each burst is over: the
// launch (a little after `window` has drawn its first frame, when the loading workers are done)
// and every reply (a little after the last running one ended and its text was laid out).
// `release` does the giving back, on a worker thread (tests count its calls).
void releaseMemoryAfterBursts(QQuickWindow *window, std::function<void()> release = &releaseFreedMemory);

} // namespace halvern
