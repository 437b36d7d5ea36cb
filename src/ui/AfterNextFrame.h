#pragma once

#include <functional>

class QObject;
class QQuickWindow;

namespace halvern {

// Runs `work` on `context`'s thread once `window` has swapped its next frame (its first, for a
// window just shown); never if `context` goes first.
void afterNextFrame(QQuickWindow *window, QObject *context, std::function<void()> work);

} // namespace halvern
