#include "TestRegistry.h"

#include "platform/desktop/SingleInstance.h"
#include "platform/log/LogCapture.h"

#include <QFileInfo>
#include <QFuture>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace halvern;

namespace {

// What a later launch on another thread did: whether it could claim, and whether its hand-over
// was taken. Another thread, because the running instance answers on this thread's event loop.
struct LaterLaunch {
    bool claimed = false;
    bool handedOver = false;
};

QFuture<LaterLaunch> launchLater(const QString &folder, const QStringList &arguments, int timeoutMs = 10000)
{
    return QtConcurrent::run([folder, arguments, timeoutMs] {
        SingleInstance later(folder);
        LaterLaunch launch;
        launch.claimed = later.claim().isInstance();
        if (!launch.claimed)
            launch.handedOver = later.handOver(arguments, timeoutMs).kind == LaunchOutcome::handedOver;
        return launch;
    });
}

// A later launch's whole hand-over on another thread: what it met in the end.
QFuture<LaunchOutcome> handOverLater(const QString &folder, int timeoutMs = 10000)
{
    return QtConcurrent::run([folder, timeoutMs] { return SingleInstance(folder).handOver({QStringLiteral("halvern-ai")}, timeoutMs); });
}

} // namespace

// One running instance per data folder: a later launch hands its arguments to the running one.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void laterLaunchHandsItsArgumentsToTheRunningInstance()
    {
        QTemporaryDir folder;
        SingleInstance running(folder.path());
        QVERIFY(running.claim().isInstance());
        QSignalSpy activated(&running, &SingleInstance::activated);
        const QStringList arguments{QStringLiteral("halvern-ai"), QStringLiteral("--new"), QStringLiteral("wörter mit \"Zeichen\"\n")};
        QFuture<LaterLaunch> later = launchLater(folder.path(), arguments);
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 15000);
        QVERIFY(!later.result().claimed);
        QVERIFY(later.result().handedOver);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toStringList(), arguments);
    }

    void eachDataFolderHasItsOwnInstance()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        SingleInstance running(first.path());
        QVERIFY(running.claim().isInstance());
        QVERIFY(SingleInstance::socketPath(first.path()) != SingleInstance::socketPath(second.path()));
        QFuture<LaterLaunch> other = launchLater(second.path(), {});
        QTRY_VERIFY_WITH_TIMEOUT(other.isFinished(), 15000);
        QVERIFY(other.result().claimed);
    }

    // Once the running instance has ended, the next launch is the running one.
    void anEndedInstanceLeavesTheFolderFree()
    {
        QTemporaryDir folder;
        {
            SingleInstance running(folder.path());
            QVERIFY(running.claim().isInstance());
        }
        SingleInstance next(folder.path());
        QVERIFY(next.claim().isInstance());
        QVERIFY(QFileInfo::exists(SingleInstance::socketPath(folder.path())));
    }

    // A lock held with nobody listening (an instance hung before it listened): the later launch
    // gives up within its time instead of running beside it.
    void unansweredHandOverFails()
    {
        QTemporaryDir folder;
        SingleInstance running(folder.path());
        QVERIFY(running.claim().isInstance());
        QFile::remove(SingleInstance::socketPath(folder.path()));
        QFuture<LaterLaunch> later = launchLater(folder.path(), {}, 500);
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 15000);
        QVERIFY(!later.result().claimed);
        QVERIFY(!later.result().handedOver);
    }

    // A running instance that stops answering and then ends (or one that is quitting and says
    // so): the launch waiting for it becomes the instance once it has ended, instead of giving up
    // or handing its arguments to a process that is about to go.
    void laterLaunchBecomesTheInstanceOnceTheRunningOneEnds_data()
    {
        QTest::addColumn<bool>("quitting");
        QTest::newRow("stopped answering") << false;
        QTest::newRow("quitting") << true;
    }
    void laterLaunchBecomesTheInstanceOnceTheRunningOneEnds()
    {
        QFETCH(bool, quitting);
        QTemporaryDir folder;
        LogCapture log;
        auto running = std::make_unique<SingleInstance>(folder.path());
        QVERIFY(running->claim().isInstance());
        QSignalSpy activated(running.get(), &SingleInstance::activated);
        if (quitting)
            running->stopAnswering();
        else
            QFile::remove(SingleInstance::socketPath(folder.path()));
        QFuture<LaunchOutcome> later = handOverLater(folder.path());
        if (quitting) {
            // Asked, and told to wait, while the running instance is still there.
            const QString told = QStringLiteral("A later launch waits until this instance has ended.");
            QVERIFY(QTest::qWaitFor([&] { return log.contains(QStringLiteral("default"), told); }, 10000));
            QVERIFY(!later.isFinished());
        }
        running.reset();
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 15000);
        QCOMPARE(int(later.result().kind), int(LaunchOutcome::claimed));
        QCOMPARE(activated.size(), 0);
    }

    // An instance still quitting when the launch's time is up: the launch says so.
    void quittingTooLongIsSaid()
    {
        QTemporaryDir folder;
        SingleInstance running(folder.path());
        QVERIFY(running.claim().isInstance());
        running.stopAnswering();
        QFuture<LaunchOutcome> later = handOverLater(folder.path(), 300);
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 15000);
        QCOMPARE(int(later.result().kind), int(LaunchOutcome::stillQuitting));
    }
};

HALVERN_TEST(SingleInstanceTest)

#include "SingleInstanceTest.moc"
