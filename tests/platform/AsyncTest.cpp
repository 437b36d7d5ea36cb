/*
 * Checks the coroutine building blocks: cancellation tokens, one-time values, shared work, sleeps
 * and detached runs. test::await() keeps events running until a task ends and then hands back its
 * result or rethrows its exception, so a plain test slot can check a coroutine. Several
 * cancellation tests wait on a value that is never set or on a sleep far longer than the test, so
 * that only the token can end the wait.
 */
#include "Await.h"
#include "TestRegistry.h"

#include "platform/async/CancelToken.h"
#include "platform/async/OneShot.h"
#include "platform/async/SharedTask.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Time.h"
#include "platform/log/LogCapture.h"

#include <QCoroTask>
#include <QTimer>
#include <QTest>

using namespace halvern;
using namespace std::chrono_literals;

class AsyncTest : public QObject {
    Q_OBJECT
private slots:
    void cancelBeforeSuspensionThrowsAtOnce()
    {
        CancelToken token;
        token.cancel();
        OneShot<int> never;
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::await(never.wait(token)));
    }

    void cancelAfterSuspensionWakesTheWaiter()
    {
        CancelToken token;
        OneShot<int> never;
        // The lambda holds a copy of the token, and cancelling that copy ends the wait: copies
        // share one state.
        QTimer::singleShot(10, [token] { token.cancel(); });
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::await(never.wait(token)));
    }

    void childTokenFollowsParent()
    {
        CancelToken parent;
        CancelToken child = parent.child();
        child.cancel();
        QVERIFY(!parent.isCancelled());
        // A new child, since the first is already cancelled and would say nothing about the
        // parent's effect.
        CancelToken second = parent.child();
        parent.cancel();
        QVERIFY(second.isCancelled());
        int calls = 0;
        // Registered after the cancellation, so the callback has to run at once.
        second.onCancel(this, [&] { ++calls; });
        QCOMPARE(calls, 1);
    }

    void oneShotDeliversOnceToEveryWaiter()
    {
        OneShot<QString> shot;
        int resumed = 0;
        QStringList seen;
        // Runs up to its co_await as soon as it is called, so both waiters are in place before the
        // timer fires. The coroutines use the lambda's captures, so the lambda must outlive them.
        auto waiter = [&]() -> QCoro::Task<> {
            const QString value = co_await shot.wait();
            seen << value;
            ++resumed;
        };
        auto a = waiter();
        auto b = waiter();
        QTimer::singleShot(5, [&] {
            QVERIFY(shot.set(QStringLiteral("first")));
            QVERIFY(!shot.set(QStringLiteral("second")));
        });
        test::await(a);
        test::await(b);
        QTest::qWait(20); // a stray second wake-up would show here
        QCOMPARE(resumed, 2);
        QCOMPARE(seen, QStringList({"first", "first"}));
    }

    void oneShotFailureRethrows()
    {
        OneShot<int> shot;
        // Failed before anyone waits: the error is kept and reaches the later waiter with its own
        // type.
        shot.fail(std::make_exception_ptr(std::runtime_error("boom")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(shot.wait()));
    }

    void sharedTaskRunsOnceForTwoJoiners()
    {
        int starts = 0;
        auto shared = SharedTask<int>::start([&]() -> QCoro::Task<int> {
            ++starts;
            co_await sleepFor(10ms);
            co_return 42;
        });
        // Both join while the work still sleeps, so a second start would raise starts to 2.
        auto one = shared.result();
        auto two = shared.result();
        QCOMPARE(test::await(one), 42);
        QCOMPARE(test::await(two), 42);
        QCOMPARE(starts, 1);
        QCOMPARE(test::await(shared.result()), 42); // a late joiner gets the kept result
    }

    void cancelledJoinerDoesNotStopTheWork()
    {
        auto shared = SharedTask<int>::start([]() -> QCoro::Task<int> {
            co_await sleepFor(20ms);
            co_return 7;
        });
        CancelToken token;
        token.cancel();
        // Only this joiner gives up; the work goes on and delivers 7 to the next one.
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::await(shared.result(token)));
        QCOMPARE(test::await(shared.result()), 7);
    }

    void sleepIsCancellable()
    {
        CancelToken token;
        QElapsedTimer timer;
        timer.start();
        QTimer::singleShot(10, [token] { token.cancel(); });
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::await(sleepFor(5s, token)));
        QVERIFY(timer.elapsed() < 1000);
    }

    void realSleepWaitsItsTime()
    {
        QElapsedTimer timer;
        timer.start();
        test::await(sleepFor(30ms));
        QVERIFY(timer.elapsed() >= 29);
    }

    void manualTimeWakesInDeadlineOrder()
    {
        ManualTime time(1000);
        QStringList order;
        auto sleeper = [&](int ms, QString name) -> QCoro::Task<> {
            co_await time.sleep(std::chrono::milliseconds(ms), {});
            order << name;
        };
        // The deadlines are 1000 + 200 = 1200 and 1000 + 100 = 1100. Time 1050 wakes nobody; 1250
        // passes both in one step, and the earlier deadline comes first although it was registered
        // last.
        auto late = sleeper(200, "late");
        auto early = sleeper(100, "early");
        QCOMPARE(time.pendingSleepers(), 2);
        time.advance(50ms);
        // Gives the event loop a chance to deliver a wrong wake-up, or the empty list would prove
        // nothing.
        QTest::qWait(5);
        QVERIFY(order.isEmpty());
        time.advance(200ms);
        test::await(late);
        test::await(early);
        QCOMPARE(order, QStringList({"early", "late"}));
        QCOMPARE(time.nowMs(), 1250);
        QCOMPARE(time.pendingSleepers(), 0);
    }

    void manualSleepCancelled()
    {
        ManualTime time;
        CancelToken token;
        auto task = time.sleep(1h, token);
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::await(task));
        // Time never moves here, so it is the cancellation that takes the sleeper off the list.
        QCOMPARE(time.pendingSleepers(), 0);
    }

    void detachedTaskOutlivesItsStarter()
    {
        bool done = false;
        TaskHandle handle;
        {
            auto owner = std::make_unique<QObject>();
            handle = launchDetached([&done](CancelToken token) -> QCoro::Task<> {
                co_await sleepFor(20ms, token);
                done = true;
            });
        } // the starter is gone; the run goes on
        QVERIFY(!handle.isFinished());
        // Also keeps `done` alive long enough, as the run writes to it by reference.
        test::await(handle.waitFinished());
        QVERIFY(done);
        QVERIFY(handle.isFinished());
    }

    void detachedTaskCancelEndsQuietly()
    {
        LogCapture log;
        bool reachedEnd = false;
        auto handle = launchDetached([&](CancelToken token) -> QCoro::Task<> {
            co_await sleepFor(10s, token);
            reachedEnd = true;
        });
        int finishedCalls = 0;
        // A cancelled run still counts as finished and tells its handler once, but unlike other
        // exceptions Cancelled leaves no log line.
        handle.onFinished(this, [&] { ++finishedCalls; });
        handle.cancel();
        test::await(handle.waitFinished());
        QVERIFY(!reachedEnd);
        QCOMPARE(finishedCalls, 1);
        QVERIFY(log.messages("HalvernAI.network").isEmpty());
    }

    void detachedTaskErrorIsLogged()
    {
        LogCapture log;
        auto handle = launchDetached(
            [](CancelToken) -> QCoro::Task<> {
                co_await sleepFor(1ms);
                throw std::runtime_error("disk on fire");
            },
            QStringLiteral("import"));
        // Returns normally even though the run threw; the test finds the error in the log, next to
        // the label given at launch.
        test::await(handle.waitFinished());
        const auto lines = log.messages("HalvernAI.network");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains("import"));
        QVERIFY(lines.first().contains("disk on fire"));
    }
};

HALVERN_TEST(AsyncTest)
#include "AsyncTest.moc"
