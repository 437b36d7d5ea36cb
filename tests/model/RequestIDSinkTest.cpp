/*
 * Checks how request ids are taken from HTTP headers into a sink: trimmed, without repeats, in
 * order of arrival and from several threads at once.
 */
#include "TestRegistry.h"

#include "model/account/RequestIDSink.h"

#include <QTest>

#include <thread>
#include <vector>

using namespace halvern;

class RequestIDSinkTest : public QObject {
    Q_OBJECT
private slots:
    void capturesTrimmedIdsOnce()
    {
        RequestIDSink sink;
        // The header name matches in any case, so this already yields req-1 and the next capture
        // is a duplicate. A blank value or a missing header adds nothing.
        RequestIDSink::capture(&sink, HttpHeaders{{"x-zezere-request-id", "  req-1 \t"}});
        RequestIDSink::capture(&sink, HttpHeaders{{"X-Zezere-Request-Id", "req-1"}});
        RequestIDSink::capture(&sink, HttpHeaders{{"X-Zezere-Request-Id", "   "}});
        RequestIDSink::capture(&sink, HttpHeaders{{"Content-Type", "text/plain"}});
        RequestIDSink::capture(&sink, HttpHeaders{{"X-Zezere-Request-Id", "req-2"}});
        QCOMPARE(sink.collected(), QStringList({"req-1", "req-2"}));
    }

    void withoutSinkNothingHappens()
    {
        RequestIDSink::capture(nullptr, HttpHeaders{{"X-Zezere-Request-Id", "req-1"}});
        RequestContext context;
        QVERIFY(!context.requestIDs);
    }

    void concurrentCapturesKeepEveryId()
    {
        RequestIDSink sink;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&sink, t] {
                // i * 4 + t covers 0 to 999 without overlap, so the count falls below 1000 if an
                // id gets lost between threads.
                for (int i = 0; i < 250; ++i)
                    sink.add(QStringLiteral("id-%1").arg(i * 4 + t));
            });
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(sink.collected().size(), 1000);
    }
};

HALVERN_TEST(RequestIDSinkTest)
#include "RequestIDSinkTest.moc"
