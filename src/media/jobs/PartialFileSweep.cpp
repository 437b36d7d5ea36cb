#include "media/jobs/PartialFileSweep.h"

#include "model/media/PhotoLibrary.h"
#include "platform/async/WorkerPool.h"
#include "platform/files/PartialFile.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace halvern {

namespace {

struct Sweeps {
    QMutex mutex;
    QSet<QString> swept; // folders this process has swept
    QList<QFuture<void>> started;
};

Sweeps &sweeps()
{
    static Sweeps state;
    return state;
}

// Whether `folder` is still to be swept in this process; from now on it is not.
bool claim(const QString &folder)
{
    Sweeps &state = sweeps();
    QMutexLocker lock(&state.mutex);
    if (folder.isEmpty() || state.swept.contains(folder))
        return false;
    state.swept.insert(folder);
    return true;
}

} // namespace

void sweepEarlierPartialFiles(const QString &mediaFolder)
{
    QFuture<void> sweeping = QtConcurrent::run(&workerPool(), [mediaFolder] {
        // The desktop's folders are read from its settings file, so here too, off the main thread.
        const QStringList folders = {mediaFolder, photoLibraryFolder(MediaKind::image),
                                     photoLibraryFolder(MediaKind::video)};
        for (const QString &folder : folders)
            if (claim(folder))
                sweepPartialFiles(folder);
    });
    Sweeps &state = sweeps();
    QMutexLocker lock(&state.mutex);
    state.started.removeIf([](const QFuture<void> &future) { return future.isFinished(); });
    state.started.append(sweeping);
}

void detail::forgetPartialFileSweeps()
{
    waitForPartialFileSweeps();
    Sweeps &state = sweeps();
    QMutexLocker lock(&state.mutex);
    state.swept.clear();
}

void detail::waitForPartialFileSweeps()
{
    Sweeps &state = sweeps();
    QList<QFuture<void>> started;
    {
        QMutexLocker lock(&state.mutex);
        started = state.started;
    }
    for (QFuture<void> &future : started)
        future.waitForFinished();
}

} // namespace halvern
