#include "TestRegistry.h"

#include "app/root/QuietMemory.h"
#include "chat/controller/ChatGenerationRegistry.h"

#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <atomic>

using namespace halvern;

// Freed memory goes back to the system after the launch's first frame and again once the replies
// running at once have all ended, never on the main thread, whose frames would wait for it.
class QuietMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void releasesAfterTheFirstFrameAndAfterTheLastReply()
    {
        QQuickWindow window;
        window.resize(120, 80);
        std::atomic<int> releases = 0;
        std::atomic<int> onMainThread = 0;
        QThread *const mainThread = QThread::currentThread();
        releaseMemoryAfterBursts(&window, [&] {
            onMainThread += QThread::currentThread() == mainThread;
            ++releases;
        });
        QCOMPARE(releases, 0);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(releases, 1, 15000);

        ChatGenerationRegistry &registry = ChatGenerationRegistry::shared();
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        const QUuid firstReply = QUuid::createUuid();
        const QUuid secondReply = QUuid::createUuid();
        registry.start(first, firstReply, TaskHandle());
        registry.start(second, secondReply, TaskHandle());
        registry.finish(first, firstReply);
        registry.finish(second, secondReply);
        QTRY_COMPARE_WITH_TIMEOUT(releases, 2, 15000);
        QCOMPARE(onMainThread.load(), 0);
    }
};

HALVERN_TEST(QuietMemoryTest)
#include "QuietMemoryTest.moc"
