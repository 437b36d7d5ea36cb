/*
 * Drives a PartialEmitter on a hand-advanced clock, where the 60 ms boundary can be hit exactly,
 * and once on its default clock, where only a range of call counts can be expected. Each test
 * hands the emitter a callback that records or counts what gets through, then checks that record
 * against the calls made.
 */
#include "TestRegistry.h"

#include "platform/async/Time.h"
#include "providers/PartialEmitter.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace std::chrono_literals;

class PartialEmitterTest : public QObject {
    Q_OBJECT
private slots:
    void throttlesToOnePer60ms()
    {
        ManualTime time(1000);
        QList<int> seen;
        PartialEmitter<int> emitter([&](const int &v) { seen << v; }, time);
        emitter.emitPartial(1); // the first always passes
        time.advance(59ms);
        emitter.emitPartial(2);
        time.advance(1ms);
        emitter.emitPartial(3); // exactly 60 ms after the last call
        time.advance(10ms);
        // Dropped for good: 4 shows up neither now nor with the flush that follows.
        emitter.emitPartial(4);
        emitter.flush(5); // whatever the time
        time.advance(30ms);
        emitter.emitPartial(6); // 30 ms after the flush
        time.advance(30ms);
        // The flush ran at 1070 and this is 1130, exactly 60 ms later, so 7 passes.
        emitter.emitPartial(7);
        QCOMPARE(seen, (QList<int>{1, 3, 5, 7}));
    }

    void failedStepMakesNoFinalCall()
    {
        ManualTime time;
        QList<int> seen;
        PartialEmitter<int> emitter([&](const int &v) { seen << v; }, time);
        emitter.emitPartial(1);
        time.advance(100ms);
        emitter.emitPartial(2);
        // The loop fails here and never flushes: the caller only saw the partial updates.
        QCOMPARE(seen, (QList<int>{1, 2}));
    }

    void realClockThrottles()
    {
        int calls = 0;
        PartialEmitter<int> emitter([&](const int &) { ++calls; });
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 200) {
            emitter.emitPartial(0);
            QThread::msleep(1);
        }
        // Calls near 0, 60, 120 and 180 ms make four; the range leaves room for late wakeups.
        QVERIFY2(calls >= 2 && calls <= 5, qPrintable(QString::number(calls)));
    }
};

HALVERN_TEST(PartialEmitterTest)
#include "PartialEmitterTest.moc"
