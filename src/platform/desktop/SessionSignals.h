#pragma once

#include <functional>

namespace halvern {

// The signals a desktop session ends a program with: SIGTERM at logout, shutdown or `kill`,
// SIGHUP when its terminal goes away, SIGINT for Ctrl+C in a terminal. Each is turned into a
// call of `quit` on the thread of the calling event loop, so that the program ends as its
// own Quit command ends it (every run stopped and what it showed saved) instead of at once.
// Installed once; later calls change nothing. The signal only writes a byte to a pipe: the
// handler itself stays async-signal-safe.
void quitOnSessionSignals(std::function<void()> quit);

} // namespace halvern
