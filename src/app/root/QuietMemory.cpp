#include "app/root/QuietMemory.h"

#include "chat/controller/ChatGenerationRegistry.h"
#include "platform/async/WorkerPool.h"
#include "ui/AfterNextFrame.h"

#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

namespace halvern {

namespace {

// Long enough for the work a burst leaves queued (views read after the first frame, the last
// reply's layout) to have run and freed its buffers.
constexpr int kSettleMs = 2000;

} // namespace

void releaseMemoryAfterBursts(QQuickWindow *window, std::function<void()> release)
{
    if (!window)
        return;
    auto *settle = new QTimer(window);
    settle->setSingleShot(true);
    settle->setInterval(kSettleMs);
    // Giving back walks every arena and its cost grows with how fragmented the heap is (a few
    // hundred milliseconds after a long day): on a worker, so no frame waits for it. The
    // allocator keeps serving the other threads meanwhile; one release at a time is enough.
    auto releasing = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(settle, &QTimer::timeout, settle, [release = std::move(release), releasing] {
        if (ChatGenerationRegistry::shared().hasRunningTask() || releasing->exchange(true))
            return;
        workerPool().start([release, releasing] {
            release();
            releasing->store(false);
        });
    });
    afterNextFrame(window, settle, [settle] { settle->start(); });
    QObject::connect(&ChatGenerationRegistry::shared(), &ChatGenerationRegistry::tasksChanged, settle, [settle] {
        if (!ChatGenerationRegistry::shared().hasRunningTask())
            settle->start();
    });
}

} // namespace halvern
