#pragma once

namespace halvern {

// Starts, on a pooled thread, the work of the first frame that does not need the main thread:
// listing the system's fonts through fontconfig (done by the first text laid out otherwise),
// reading the text table of the user's language, and asking the keyring whether an account is
// signed in. It runs while the main thread waits for the window's QML to be read.
void warmUpForFirstFrame();

} // namespace halvern
