/*
 * Sends requests through a client to one shared fake service and compares what the caller receives
 * with what the service's core recorded. A typical test adds a rule or route, makes calls, then
 * reads rule hits and log entries, so the setup has to come before the call it should affect. The
 * fixture is built once, and the reset before each test function and data row clears the rules and
 * the log of the previous one. Pattern matching is the exception: it is tested directly on segment
 * lists, with no request sent.
 */
#include "ServiceFakeFixture.h"
#include "TestRegistry.h"

#include "platform/async/CancelToken.h"

#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::ServiceFakeFixture;

// The fake's core: routing on decoded segments, override rules before the stateful default,
// held and dropped replies, and the request log.
class ServiceRulesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceFakeFixture> m_service;
    // Usable once initTestCase() has built the fixture, since it reaches through that pointer.
    ServiceCore &core() { return m_service->fake->core(); }
    // Each use is a full request and so adds a log entry, which matters in tests that count
    // entries.
    int status(const QString &route) { return m_service->call("GET", route).status; }

private slots:
    void initTestCase() { m_service = std::make_unique<ServiceFakeFixture>(); }
    // Qt Test runs this before every data row too. Without it, log.front() in ruleTimes() would
    // still be the first row's entry.
    void init() { m_service->fake->reset(); }

    void ruleTimes_data()
    {
        QTest::addColumn<int>("mode"); // 0 once, 1 three times, 2 the 2nd call, 3 always
        QTest::addColumn<QList<int>>("statuses");
        QTest::newRow("once") << 0 << QList<int>{503, 200, 200, 200};
        QTest::newRow("three times") << 1 << QList<int>{503, 503, 503, 200};
        // The rule lets call 1 through to the default, answers call 2 with 503 and then stays out
        // of the way.
        QTest::newRow("the second call") << 2 << QList<int>{200, 503, 200, 200};
        QTest::newRow("always") << 3 << QList<int>{503, 503, 503, 503};
    }
    void ruleTimes()
    {
        QFETCH(int, mode);
        QFETCH(QList<int>, statuses);
        ServiceRule rule = ServiceRule::on("GET", "api/status").answer(ServiceReplies::refusal(503, "down"));
        // Mode 3 matches no branch, so the rule keeps no limit and answers all four calls.
        if (mode == 0)
            rule.once();
        else if (mode == 1)
            rule.timesN(3);
        else if (mode == 2)
            rule.nth(2);
        const int id = core().addRule(rule);
        QList<int> seen;
        for (int i = 0; i < statuses.size(); ++i)
            seen << status(QStringLiteral("api/status"));
        QCOMPARE(seen, statuses);
        // A hit is a call the rule answered, not one whose route merely fits: in the row for the
        // second call four requests fit, but the count is 1.
        QCOMPARE(core().ruleHits(id), int(statuses.count(503)));
        const auto log = core().requests("GET", "api/status");
        // An entry's rule text is empty when the default answered. It is filled when a rule did,
        // even for one like this that was given no name.
        QCOMPARE(log.front().rule.empty(), statuses.front() == 200);
    }

    void predicatesAndPassThrough()
    {
        core().addRule(ServiceRule::on("POST", "*")
                           .named("director turns")
                           .matching([](const ServiceCall &call) {
                               // The body is tested for parsed JSON before it is read, and a
                               // missing mode counts as empty text, so neither case matches the
                               // rule.
                               return call.request.json && call.request.json->value("mode", "") == "director";
                           })
                           .answer(ServiceReplies::workspaceError(429, "429: slow down", "rate_limited")));
        // Here the default builds the reply first and the function then edits it. That is why the
        // altered reply below has both the added header and the default's success value.
        core().addRule(ServiceRule::on("GET", "api/status").passThrough([](FakeReply &reply) {
            reply.withHeader("X-Extra", "yes");
        }));
        const HttpHeaders json{{"Content-Type", "application/json"}};
        QCOMPARE(m_service->call("POST", "workspace/api/chat/stream", json, R"({"mode":"director"})").status, 429);
        // The rule passes other bodies to the default: the story stream, which wants a token.
        QCOMPARE(m_service->call("POST", "workspace/api/chat/stream", json, R"({"mode":"group"})").status, 401);
        const HttpResponse altered = m_service->call("GET", "api/status");
        QCOMPARE(altered.headers.text("X-Extra"), QStringLiteral("yes"));
        QCOMPARE(ServiceFakeFixture::json(altered)["success"], true);
        // Entries keep arrival order, so index 0 is the director call; the group call, which the
        // rule let pass, comes after it.
        QCOMPARE(core().requests("POST", "workspace/api/chat/stream")[0].rule, std::string("director turns"));
    }

    void heldReplyIsReleased()
    {
        // The text given to heldBy() is the key that release() must use further down.
        core().addRule(ServiceRule::on("GET", "api/status").once().passThrough([](FakeReply &reply) { reply.heldBy("status"); }));
        bool done = false;
        int answered = 0;
        HttpRequest request("GET", m_service->fake->url("api/status"));
        // A named lambda: the coroutine refers to its captures until it ends.
        auto run = [&]() -> QCoro::Task<> {
            answered = (co_await Http::fetch(request)).status;
            done = true;
        };
        auto task = run();
        // The request is logged on arrival, while its reply is still held. Waiting for that entry
        // makes sure there is a reply to release.
        QTRY_COMPARE(core().count("GET", "api/status"), size_t(1));
        // Checking at once would pass even if nothing were held, because a reply needs time to
        // travel. The wait runs the event loop long enough for a reply that was not held to
        // arrive.
        QTest::qWait(200);
        QVERIFY(!done);
        core().release("status");
        // Releasing only starts the delivery; the coroutine resumes later from the event loop, so
        // this has to poll.
        QTRY_VERIFY(done);
        QCOMPARE(answered, 200);
    }

    void droppedConnectionIsATransportFailure()
    {
        // Every attempt is dropped: the HTTP client may try a closed connection once more.
        const int rule = core().addRule(ServiceRule::on("GET", "api/status").answer(FakeReply::text("x").dropped()));
        try {
            m_service->call("GET", "api/status");
            // QFAIL records the failure and returns rather than throwing, so the handler below
            // cannot swallow it.
            QFAIL("a dropped connection answered");
        } catch (const NetworkError &) {
        }
        QVERIFY(core().ruleHits(rule) >= 1);
        // With the rule gone the same route answers from the default again, which shows that a
        // dropped connection does not stop the service.
        core().removeRule(rule);
        QCOMPARE(status("api/status"), 200);
    }

    void logKeepsRawTargetsAndDecodesCarefully()
    {
        core().route("GET", "workspace/api/roles/{id}", [](const ServiceCall &call) {
            return FakeReply::json({{"id", call.capture("id")}});
        });
        // The path is split at slashes before it is decoded, so a%2Fb%20c stays one segment and
        // {id} captures "a/b c". Decoding first would give one segment too many and the route
        // would not match.
        const HttpResponse role = m_service->call("GET", "workspace/api/roles/a%2Fb%20c");
        QCOMPARE(ServiceFakeFixture::json(role)["id"], "a/b c");
        // In the query a plain plus stays a plus and %2B becomes one as well, so a+b%2Bc reads as
        // a+b+c. Form-style decoding would have turned the first plus into a space.
        QCOMPARE(status(QStringLiteral("api/verification?email=a+b%2Bc%40x.org&x=1")), 200);
        const ServiceLogEntry entry = core().requests("GET", "api/verification").back();
        QCOMPARE(entry.request.target, std::string("/api/verification?email=a+b%2Bc%40x.org&x=1"));
        QCOMPARE(entry.request.queryItem("email"), std::string("a+b+c@x.org"));
        // The pattern is the route that matched, without the leading slash and query that the raw
        // target keeps.
        QCOMPARE(entry.pattern, std::string("api/verification"));
        QCOMPARE(entry.status, 200);
        QVERIFY(entry.replyBody.find("\"success\":true") != std::string::npos);
        // The account stored its code under the decoded text, so the route handler and the log
        // agree on the value.
        QCOMPARE(m_service->fake->account().verificationCodes().count("a+b+c@x.org"), size_t(1));
        QCOMPARE(status(QStringLiteral("no/such/route")), 404);
        // The three entries are the role, the verification and the unknown route: a 404 is logged
        // like any other call.
        QCOMPARE(core().log().size(), size_t(3));
        core().clearLog();
        QVERIFY(core().log().empty());
    }

    void patternsMatchSegments_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("capture");
        QTest::newRow("exact") << "api/status" << QStringList{"api", "status"} << true << "";
        QTest::newRow("longer path") << "api/status" << QStringList{"api", "status", "x"} << false << "";
        // Segments arrive here already split and decoded, so a slash inside one belongs to its
        // text and does not start another.
        QTest::newRow("one segment") << "sessions/{id}/cost" << QStringList{"sessions", "a/b", "cost"} << true << "a/b";
        // A starred capture takes all remaining segments, at least one, and joins them with
        // slashes: "a" and "b c" give "a/b c".
        QTest::newRow("rest") << "record/{job*}" << QStringList{"record", "a", "b c"} << true << "a/b c";
        QTest::newRow("rest needs one") << "record/{job*}" << QStringList{"record"} << false << "";
        QTest::newRow("home") << "" << QStringList{} << true << "";
        // A trailing slash counts as an empty last segment, which the request must have too.
        QTest::newRow("trailing slash") << "api/token/" << QStringList{"api", "token", ""} << true << "";
    }
    void patternsMatchSegments()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, segments);
        QFETCH(bool, matches);
        QFETCH(QString, capture);
        std::vector<std::string> parts;
        for (const QString &s : segments)
            parts.push_back(s.toStdString());
        std::map<std::string, std::string> captures;
        QCOMPARE(ServiceCore::matches(pattern.toStdString(), parts, &captures), matches);
        // Rows without a capture may leave the map empty, and begin() must not be dereferenced
        // then.
        if (!capture.isEmpty())
            QCOMPARE(QString::fromStdString(captures.begin()->second), capture);
    }

    void resetClearsRulesLogAndWorld()
    {
        core().addRule(ServiceRule::on("GET", "api/status").answer(ServiceReplies::empty(500)));
        m_service->fake->account().setStatusKey("email_verification", true);
        // Proves that the rule is in force, so the normal answer after the reset means something.
        QCOMPARE(status("api/status"), 500);
        m_service->fake->reset();
        QVERIFY(core().log().empty());
        const auto data = ServiceFakeFixture::json(m_service->call("GET", "api/status"))["data"];
        QCOMPARE(data["email_verification"], false);
    }
};

HALVERN_TEST(ServiceRulesTest)
#include "ServiceRulesTest.moc"
