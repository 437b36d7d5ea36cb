/*
 * Checks what each roleplay route sends and how it reads the answer. A test queues an answer in
 * the shared fake or fills the fake's own data, calls a RoleplayAPI function and waits, then
 * inspects the result and the last request logged. Most calls pass the token directly; those that
 * concern a 401 go through the world's authorized(), which can renew the token and repeat the
 * call. The world, with its user and token, is new for every test.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "providers/APIError.h"

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// The portrait test has columns of this type, and Qt Test needs a declared metatype for a column.
// The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(std::optional<QString>)

// The routes against the service fake, through the real authorized request: list and
// required-object reading, body and Content-Type per route, the portrait query, the relay
// post, and one refresh with one repeat on 401.
class RoleplayRoutesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Built anew by init(). Declared after m_service, so it is destroyed before the fake it was
    // built on.
    std::unique_ptr<test::RoleplayWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    QString token() const { return QString::fromStdString(m_world->user.token); }
    // Answers a single request, so it must be queued before the call it is meant for, and once
    // more for each further call.
    void answer(const char *method, const char *route, FakeReply reply)
    {
        fake().core().addRule(ServiceRule::on(method, route).once().answer(std::move(reply)));
    }
    // The request logged most recently. At least one must have been made, as back() needs an
    // entry.
    ServiceRequest last() { return fake().core().log().back().request; }
    // True only for an APIError of exactly this case; another error does not pass.
    static bool invalidResponse(std::exception_ptr failure)
    {
        return test::errorAs<APIError>(failure) == std::optional(APIError(APIError::Case::invalidResponse));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { m_world = std::make_unique<test::RoleplayWorld>(fake()); }
    void cleanup() { m_world.reset(); }

    // Lists are read leniently: entries that are no objects are skipped, and a missing or wrongly
    // typed list gives an empty result instead of an error.
    void listsSkipWhatIsNoObject_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("count");
        QTest::newRow("object, number, null") << QByteArray(R"({"roles":[{"id":"a"},3,null]})") << 1;
        QTest::newRow("missing") << QByteArray(R"({})") << 0;
        QTest::newRow("object instead of array") << QByteArray(R"({"roles":{"id":"a"}})") << 0;
        QTest::newRow("strings only") << QByteArray(R"({"roles":["a","b"]})") << 0;
        QTest::newRow("two in order") << QByteArray(R"({"roles":[{"id":"b"},{"id":"a","x":1}]})") << 2;
    }
    void listsSkipWhatIsNoObject()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, count);
        // The fetched column named answer hides the member function, hence this->.
        this->answer("GET", "workspace/api/roles", FakeReply::text(answer.toStdString(), 200, "application/json"));
        const auto roles = await(RoleplayAPI::fetchRoles(token()));
        QCOMPARE(roles.size(), count);
        if (count == 2) {
            QCOMPARE(roles[0].id(), QStringLiteral("b"));
            QCOMPARE(roles[1].raw["x"], json(1)); // unknown keys kept
        }
        // replace() changes the fetched bytes in place, turning the key roles into sessions, so
        // the same row also serves the second route.
        this->answer("GET", "workspace/api/sessions", FakeReply::text(answer.replace("roles", "sessions").toStdString(), 200, "application/json"));
        QCOMPARE(await(RoleplayAPI::fetchSessions(token())).size(), count);
        QCOMPARE(last().target, std::string("/workspace/api/sessions?kind=roleplay"));
    }

    // Unlike a list, a single object is required. If it is missing or of another type, the call
    // fails even though the status is 200.
    void requiredObjects_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("valid");
        // Both keys stand in one body, so each row can answer the role route and the session
        // route.
        QTest::newRow("object") << QByteArray(R"({"role":{"id":"r"},"session":{"id":"s"}})") << true;
        QTest::newRow("missing") << QByteArray(R"({})") << false;
        QTest::newRow("string") << QByteArray(R"({"role":"r","session":"s"})") << false;
        QTest::newRow("array") << QByteArray(R"({"role":[],"session":[]})") << false;
        QTest::newRow("empty body") << QByteArray() << false;
    }
    void requiredObjects()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, valid);
        this->answer("POST", "workspace/api/roles", FakeReply::text(answer.toStdString(), 200, "application/json"));
        // failureOf() gives the exception that was thrown, or null if there was none, so !saved
        // means that the call succeeded.
        const auto saved = test::failureOf([&] { await(RoleplayAPI::saveRole(RoleCard(json{{"name", "A"}}), token())); });
        QCOMPARE(!saved, valid);
        if (!valid)
            QVERIFY(invalidResponse(saved));
        this->answer("GET", "workspace/api/sessions/{id}", FakeReply::text(answer.toStdString(), 200, "application/json"));
        const auto loaded = test::failureOf([&] { await(RoleplayAPI::fetchSession(QStringLiteral("s"), token())); });
        QCOMPARE(!loaded, valid);
        if (!valid)
            QVERIFY(invalidResponse(loaded));
    }

    // The session object is required but its messages are not: without the key the list is empty.
    // Of four entries the string and the null are skipped, which puts m2 at index 1.
    void storyWithoutMessagesAndWithJunkMessages()
    {
        answer("GET", "workspace/api/sessions/{id}", FakeReply::json({{"session", {{"id", "s"}}}}));
        QVERIFY(await(RoleplayAPI::fetchSession(QStringLiteral("s"), token())).messages.isEmpty());
        answer("GET", "workspace/api/sessions/{id}",
               FakeReply::json({{"session", {{"id", "s"}}}, {"messages", {{{"id", "m1"}}, "x", nullptr, {{"id", "m2"}}}}}));
        const auto loaded = await(RoleplayAPI::fetchSession(QStringLiteral("s"), token()));
        QCOMPARE(loaded.messages.size(), 2);
        QCOMPARE(loaded.messages[1].id(), QStringLiteral("m2"));
    }

    void charactersRoundTripThroughTheFakeWorld()
    {
        RoleCard role(json{{"id", ""}, {"name", "Mira"}, {"builtin", true}, {"avatar", nullptr}, {"future", 1}});
        const RoleCard created = await(RoleplayAPI::saveRole(role, token()));
        // Of the five keys only the name is sent. The empty id, the builtin flag, the null avatar
        // and the unknown key are all left out of the body.
        QCOMPARE(last().json, std::optional(json{{"name", "Mira"}}));
        QVERIFY(!created.id().isEmpty());
        RoleCard changed = created;
        // The copy keeps the id it was given when created, so this save updates the role. The list
        // still holding one entry shows that no second role was made.
        changed.raw["name"] = "Mira II";
        const RoleCard updated = await(RoleplayAPI::saveRole(changed, token()));
        QCOMPARE(updated.name(), QStringLiteral("Mira II"));
        QCOMPARE(updated.id(), created.id());
        QCOMPARE(await(RoleplayAPI::fetchRoles(token())).size(), 1);

        await(RoleplayAPI::promoteRole(created.id(), token()));
        // Neither promoting nor deleting a role has a body, and a request without one must not
        // announce a Content-Type.
        QVERIFY(last().body.empty());
        QVERIFY(!last().header("Content-Type"));
        await(RoleplayAPI::deleteRole(created.id(), token()));
        QCOMPARE(last().method, std::string("DELETE"));
        QVERIFY(!last().header("Content-Type"));
        QVERIFY(await(RoleplayAPI::fetchRoles(token())).isEmpty());
    }

    void messageDeleteSendsAnEmptyObject()
    {
        const std::string story = fake().roleplay().addStory({{"title", "T"}});
        const std::string message = fake().roleplay().addMessage(story, {{"role", "user"}, {"content", "hi"}});
        fake().roleplay().addMessage(story, {{"role", "assistant"}, {"content", "yo"}});
        await(RoleplayAPI::deleteMessage(QString::fromStdString(message), token()));
        // Deleting a message sends an empty JSON object with its Content-Type, whereas deleting
        // the whole session below sends nothing.
        QCOMPARE(last().body, std::string("{}"));
        QCOMPARE(last().header("Content-Type"), std::optional<std::string>("application/json"));
        QVERIFY(fake().roleplay().messages(story).empty()); // delete from here
        await(RoleplayAPI::deleteSession(QString::fromStdString(story), token()));
        QVERIFY(last().body.empty());
        QVERIFY(!fake().roleplay().story(story));
    }

    // An absent id and an empty one differ: the first leaves its parameter out, the second is sent
    // as sessionId= with no value. Reserved characters are encoded, so r&1 becomes r%261 and
    // cannot start a new parameter.
    void portraitQuery_data()
    {
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<std::optional<QString>>("session");
        QTest::addColumn<QString>("target");
        QTest::newRow("none") << std::optional<QString>() << std::optional<QString>() << "/workspace/api/roleplay/portraits";
        QTest::newRow("both, role first") << std::optional<QString>("r&1") << std::optional<QString>("s 2")
                                          << "/workspace/api/roleplay/portraits?roleId=r%261&sessionId=s%202";
        QTest::newRow("empty id still sent") << std::optional<QString>() << std::optional<QString>("")
                                             << "/workspace/api/roleplay/portraits?sessionId=";
    }
    void portraitQuery()
    {
        QFETCH(std::optional<QString>, role);
        QFETCH(std::optional<QString>, session);
        QFETCH(QString, target);
        // Of five entries two remain, a and c. The entry without an id, the one of kind video and
        // the bare number are dropped.
        fake().portraits().setListAnswer(json::parse(R"({"portraits": [{"id": "a", "kind": "cg"}, {"kind": "cg"},
            {"id": "b", "kind": "video"}, 3, {"id": "c", "kind": "avatar"}]})"));
        const auto portraits = await(RoleplayAPI::fetchPortraits(role, session, token()));
        QCOMPARE(last().target, target.toStdString());
        QCOMPARE(portraits.size(), 2);
        QCOMPARE(portraits[0].id, QStringLiteral("a"));
        QCOMPARE(portraits[1].id, QStringLiteral("c"));
    }

    // Any status from 200 to 299 counts as accepted. The others give false and do not throw, so
    // the caller decides what a refusal means.
    void relayPostsReportTheStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("299") << 299 << true;
        QTest::newRow("401 without refresh") << 401 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("409") << 409 << false;
        QTest::newRow("500") << 500 << false;
    }
    void relayPostsReportTheStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, accepted);
        answer("POST", "workspace/api/chat/model-relay/{id}", FakeReply::json(json::object(), status));
        // Run through authorized() on purpose: the 401 row must come back as false, with no token
        // renewed and no repeat.
        auto post = m_world->authorized<bool>([](QString token) {
            // The space and the slash must be encoded, or the slash would split the id into two
            // path segments.
            QString id = QStringLiteral("R 1/x");
            json body = {{"delta", "hi"}};
            return RoleplayAPI::postModelRelay(std::move(id), std::move(body), std::move(token));
        });
        QCOMPARE(await(post), accepted);
        QCOMPARE(last().target, std::string("/workspace/api/chat/model-relay/R%201%2Fx"));
        QCOMPARE(last().header("Content-Type"), std::optional<std::string>("application/json"));
        QCOMPARE(fake().core().count("POST", "api/user/auth/refresh"), size_t(0));
    }

    // A timeout throws, unlike a refused status, so no answer at all can be told apart from a
    // refusal.
    void relayTimeoutThrows()
    {
        // 300 ms against an answer held back for 3000 ms, so the client's limit is reached well
        // before any reply.
        RoleplayAPI::timeouts().json = std::chrono::milliseconds(300);
        answer("POST", "workspace/api/chat/model-relay/{id}",
               FakeReply::json(json::object()).withHeadDelay(std::chrono::milliseconds(3000)));
        const auto failure = test::failureOf([&] {
            await(RoleplayAPI::postModelRelay(QStringLiteral("R"), json{{"done", true}}, token()));
        });
        QCOMPARE(test::errorAs<APIError>(failure), std::optional(APIError(APIError::Case::timeout)));
    }

    // A 401 renews the token once and repeats the call with the new token.
    void unauthorizedOnceRefreshesAndRepeats()
    {
        fake().roleplay().addRole({{"name", "Mira"}});
        // Refuses the next authorized request only, so the repeated call gets through.
        fake().account().failNextAuthorized(1);
        auto roles = m_world->authorized<QList<RoleCard>>([](QString token) { return RoleplayAPI::fetchRoles(std::move(token)); });
        QCOMPARE(await(roles).size(), 1);
        QCOMPARE(fake().core().count("POST", "api/user/auth/refresh"), size_t(1));
        const auto calls = fake().core().requests("GET", "workspace/api/roles");
        QCOMPARE(calls.size(), size_t(2));
        // The first call went out with the token the user started with, the repeat with the one
        // the fake issued last.
        QCOMPARE(test::RoleplayWorld::bearerOf(calls[0]), m_world->user.token);
        QCOMPARE(test::RoleplayWorld::bearerOf(calls[1]), fake().account().issuedTokens().back());

        // Twice: one refresh only, and the second 401 reaches the caller.
        fake().core().clearLog();
        fake().account().failNextAuthorized(2);
        auto again = m_world->authorized<QList<RoleCard>>([](QString token) { return RoleplayAPI::fetchRoles(std::move(token)); });
        QCOMPARE(test::errorAs<AccountError>(test::failureOf([&] { await(again); }))->kind(), AccountError::Kind::unauthorized);
        QCOMPARE(fake().core().count("POST", "api/user/auth/refresh"), size_t(1));
    }
};

HALVERN_TEST(RoleplayRoutesTest)
#include "RoleplayRoutesTest.moc"
