#include "platform/async/WorkerPool.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace halvern {

QThreadPool &workerPool()
{
    static QThreadPool pool;
    // As with Qt's own pool: the work ends while the application object still exists, not
    // after it, when what it reaches may be gone.
    // (A post routine may be added before the application object exists.)
    static const bool waitsAtExit = (qAddPostRoutine([] { pool.waitForDone(); }), true);
    Q_UNUSED(waitsAtExit);
    return pool;
}

} // namespace halvern
