#pragma once

namespace halvern {

// Starts, on a pooled thread, the work of the first frame that does not need the main thread:
// listing the system's fonts through fontconfig (done by the first text laid out otherwise) and
// reading the text table of the user's language. It runs while the main thread waits for the
// window's QML to be read.
void warmUpForFirstFrame();

} // namespace halvern
