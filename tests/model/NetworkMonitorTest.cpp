#include "TestRegistry.h"

#include "model/network/NetworkMonitor.h"

#include <QThread>
#include <QTest>
#include <QSignalSpy>

using namespace halvern;

namespace {
// Reports paths when told to, from whatever thread calls report().
class FakePathWatcher : public NetworkPathWatcher {
    Q_OBJECT
public:
    void start() override { started = true; }
    void report(bool satisfied) { emit pathUpdated(satisfied); }
    bool started = false;
};
} // namespace

class NetworkMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void followsThePathOnTheMainThread()
    {
        auto owned = std::make_unique<FakePathWatcher>();
        FakePathWatcher *watcher = owned.get();
        NetworkMonitor monitor(std::move(owned));
        QVERIFY(watcher->started);
        QVERIFY(!monitor.isOffline());
        QSignalSpy spy(&monitor, &NetworkMonitor::isOfflineChanged);
        QList<QThread *> threads;
        connect(&monitor, &NetworkMonitor::isOfflineChanged, this, [&] { threads << QThread::currentThread(); });

        // Reports arrive from another thread, as the platform delivers them.
        auto deliver = [&](bool satisfied) {
            std::unique_ptr<QThread> t(QThread::create([&] { watcher->report(satisfied); }));
            t->start();
            t->wait();
            QCoreApplication::processEvents();
        };
        deliver(true);
        QCOMPARE(spy.size(), 0);
        deliver(false);
        QVERIFY(monitor.isOffline());
        deliver(false);
        deliver(false);
        QCOMPARE(spy.size(), 1);
        deliver(true);
        QVERIFY(!monitor.isOffline());
        QCOMPARE(spy.size(), 2);
        for (QThread *t : threads)
            QCOMPARE(t, QCoreApplication::instance()->thread());
    }

    // Held (the app holds it until its first frame), a monitor watches only once let go.
    void aHeldMonitorWatchesOnceLetGo()
    {
        NetworkMonitor::holdWatching();
        auto owned = std::make_unique<FakePathWatcher>();
        FakePathWatcher *watcher = owned.get();
        NetworkMonitor monitor(std::move(owned));
        QVERIFY(!watcher->started);
        QVERIFY(!monitor.isOffline());
        NetworkMonitor::letWatch();
        QVERIFY(watcher->started);
        // Made after, it watches at once.
        auto later = std::make_unique<FakePathWatcher>();
        FakePathWatcher *laterWatcher = later.get();
        NetworkMonitor second(std::move(later));
        QVERIFY(laterWatcher->started);
    }

    void sharedMonitorStartsOnline()
    {
        // Whatever backend this machine has, the monitor starts out assuming it is online.
        NetworkMonitor monitor(std::make_unique<ReachabilityWatcher>());
        QVERIFY(!monitor.isOffline());
    }
};

HALVERN_TEST(NetworkMonitorTest)
#include "NetworkMonitorTest.moc"
