#include "TestRegistry.h"

#include "platform/desktop/SingleInstance.h"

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
};

HALVERN_TEST(SingleInstanceTest)

#include "SingleInstanceTest.moc"
