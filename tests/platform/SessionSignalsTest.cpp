#include "TestRegistry.h"

#include "platform/desktop/SessionSignals.h"

#include <QTest>

#include <csignal>

using namespace halvern;

// The session's signals reach the event loop as one quit: without the handler each of them
// would end this test process at once.
class SessionSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void aSignalQuitsOnceThroughTheEventLoop()
    {
        int quits = 0;
        quitOnSessionSignals([&quits] { ++quits; });
        QVERIFY(::raise(SIGTERM) == 0);
        // Nothing runs inside the handler: the quit waits for the event loop.
        QCOMPARE(quits, 0);
        QTRY_COMPARE(quits, 1);
        // Signals that come while the quit is under way ask for nothing more.
        for (const int number : {SIGHUP, SIGINT, SIGTERM})
            QVERIFY(::raise(number) == 0);
        QTest::qWait(50);
        QCOMPARE(quits, 1);
    }
};

HALVERN_TEST(SessionSignalsTest)
#include "SessionSignalsTest.moc"
