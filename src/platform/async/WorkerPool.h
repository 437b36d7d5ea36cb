#pragma once

class QThreadPool;

namespace halvern {

// The threads the app's own background work runs on (QtConcurrent::run(&workerPool(), …)).
// Not Qt's global pool: Qt's raster engine splits a window's large fills over that one and waits
// for every piece, so work holding its threads (a search, a login shell's PATH, a name lookup)
// would hold the window's frames until it ended.
QThreadPool &workerPool();

} // namespace halvern
