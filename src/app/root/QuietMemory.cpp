#include "app/root/QuietMemory.h"

#include "chat/controller/ChatGenerationRegistry.h"
#include "ui/AfterNextFrame.h"

#include <QQuickWindow>
#include <QTimer>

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
    QObject::connect(settle, &QTimer::timeout, settle, [release = std::move(release)] {
        if (!ChatGenerationRegistry::shared().hasRunningTask())
            release();
    });
    afterNextFrame(window, settle, [settle] { settle->start(); });
    QObject::connect(&ChatGenerationRegistry::shared(), &ChatGenerationRegistry::tasksChanged, settle, [settle] {
        if (!ChatGenerationRegistry::shared().hasRunningTask())
            settle->start();
    });
}

} // namespace halvern
