/*
 * Runs the service fake's roleplay world over real HTTP calls and streams, so that other tests can
 * rely on how it answers. One fake serves the whole class, while each test gets a fresh world
 * whose user's token signs the requests. Plain routes are checked through their answers and
 * through the state the fake keeps. Turns are read as a stream of events, and scripted turns are
 * queued with addTurn() before the stream is opened. The relay tests read the model request from
 * the stream first, then post to the relay, and look at the recorded violations only after the
 * stream has closed.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/RoleplayStream.h"
#include "roleplay/RoleplayStreamEvent.h"

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The service fake's roleplay world: stories patched and deleted as the service does, turns per
// mode, a turn held for its relay, and the relay's ordering checks.
class RoleplayFakeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Built on the fake that m_service holds, and declared after it so that it is destroyed first.
    std::unique_ptr<test::RoleplayWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    HttpHeaders auth() const { return {{"Authorization", "Bearer " + QByteArray::fromStdString(m_world->user.token)}}; }
    // The route is relative and goes after "workspace/api/", so it has no leading slash. A null
    // body, the default, sends neither bytes nor a content type, while an empty object would still
    // be sent as "{}".
    HttpResponse call(const QByteArray &method, const std::string &route, const json &body = json())
    {
        HttpHeaders headers = auth();
        QByteArray bytes;
        if (!body.is_null()) {
            headers.set("Content-Type", "application/json");
            bytes = QByteArray::fromStdString(body.dump());
        }
        return m_service->call(method, QString::fromStdString("workspace/api/" + route), headers, bytes);
    }
    // Reads until the stream ends and drops the lines that parse to no event. Nothing can post to
    // a relay while this waits, so tests whose turn holds for one open the stream themselves.
    QList<RoleplayStreamEvent> turn(const json &body)
    {
        HttpStream stream = await(RoleplayAPI::openStream(body, QString::fromStdString(m_world->user.token)));
        RoleplayLineReader reader(stream);
        QList<RoleplayStreamEvent> events;
        while (auto line = await(reader.nextLine()))
            if (auto event = RoleplayStreamEvent::parse(*line))
                events << *event;
        return events;
    }
    // Sends the same body `count` times, each post waiting for its answer, with no pause in
    // between. Only the last status is returned, or 0 if nothing was posted.
    int relayPosts(const std::string &id, const json &body, int count = 1)
    {
        int status = 0;
        for (int i = 0; i < count; ++i)
            status = call("POST", "chat/model-relay/" + id, body).status;
        return status;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { m_world = std::make_unique<test::RoleplayWorld>(fake()); }
    // Drops the world before the next init(). The assignment there would otherwise construct the
    // new world on the fake while the old one still existed.
    void cleanup() { m_world.reset(); }

    void demoWorldHasCharactersAndBothKindsOfStory()
    {
        fake().seedDemoWorld();
        const auto roles = fake().roleplay().roles();
        QCOMPARE(roles.size(), size_t(3));
        // The flag is read with a default, so a role without a "builtin" key counts as not built
        // in.
        QCOMPARE(std::count_if(roles.begin(), roles.end(), [](const json &r) { return r.value("builtin", false); }), 1);
        const json stories = m_service->json(call("GET", "sessions?kind=roleplay"))["sessions"];
        QCOMPARE(stories.size(), size_t(2));
        QCOMPARE(stories[0]["roleplayConfig"]["storyMode"], json(true));
        QCOMPARE(stories[1]["roleplayConfig"]["storyMode"], json(false));
    }

    void patchMergesTopLevelKeysAndReplacesTheConfigurationWhole()
    {
        // The patch below covers three cases: "title" is sent and changes, "model" is left out and
        // stays, and "roleplayConfig" is sent and loses both of its old keys, since only
        // "worldInfo" remains.
        const std::string id = fake().roleplay().addStory({{"title", "Old"}, {"model", "m"},
            {"roleplayConfig", {{"storyMode", true}, {"scenario", "s"}}}});
        const auto answer = m_service->json(call("PATCH", "sessions/" + id, {{"title", "New"}, {"roleplayConfig", {{"worldInfo", "w"}}}}));
        QCOMPARE(answer["session"]["title"], json("New"));
        QCOMPARE(answer["session"]["model"], json("m"));
        QCOMPARE(answer["session"]["roleplayConfig"], json({{"worldInfo", "w"}}));
    }

    void deletingAStoryTakesItsTemporaryRoles()
    {
        const std::string story = fake().roleplay().addStory({{"title", "T"}});
        fake().roleplay().addRole({{"name", "Kept"}});
        fake().roleplay().addRole({{"name", "Temp"}, {"temporary", true}, {"originSessionId", story}});
        fake().roleplay().addRole({{"name", "Other"}, {"temporary", true}, {"originSessionId", "elsewhere"}});
        QCOMPARE(call("DELETE", "sessions/" + story).status, 200);
        // Of the three roles only "Temp" goes: "Kept" is not temporary, and "Other" is temporary
        // but came from another session.
        QCOMPARE(fake().roleplay().roles().size(), size_t(2));
    }

    void referencesStoreTheirPictures()
    {
        const std::string role = fake().roleplay().addRole({{"name", "Mira"}});
        const json added = m_service->json(call("POST", "roles/" + role + "/references",
                                                {{"image", "data:image/jpeg;base64," + QByteArray("JPEG").toBase64().toStdString()}}));
        const std::string ref = added["reference"]["id"];
        // The picture went up as base64 inside a data URL and comes back as the plain four bytes.
        QCOMPARE(m_service->call("GET", QString::fromStdString("workspace/api/roles/" + role + "/references/" + ref + "/image"), auth()).body,
                 QByteArray("JPEG"));
        QCOMPARE(call("POST", "roles/" + role + "/references", {{"image", "data:image/png;base64,AAAA"}}).status, 400);
        QCOMPARE(call("DELETE", "roles/" + role + "/references/" + ref).status, 200);
        // The key must still be there with an empty list, as at() throws on a missing one. This
        // also shows that the refused PNG left no reference behind.
        QCOMPARE(fake().roleplay().role(role)->at("references"), json::array());
    }

    void presenceAddsALineAndALogEntry()
    {
        const std::string story = fake().roleplay().addStory({{"title", "T"}});
        const json answer = m_service->json(call("POST", "roleplay/presence",
            {{"sessionId", story}, {"participantId", "p_a"}, {"action", "leave"}, {"reason", "tired"}}));
        // The log entry's "m" holds the id of the line that the same request added, which ties the
        // two together.
        QCOMPARE(answer["session"]["roleplayConfig"]["presenceLog"][0]["m"], answer["message"]["id"]);
        QCOMPARE(fake().roleplay().messages(story).size(), size_t(1));
    }

    // Without a tight limit the director turn writes three segments. A limit of 2 therefore cuts
    // it short and is reported as reached, while a limit of 20 lets all three through and is not.
    void directorTurnReachesItsLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("segments");
        QTest::addColumn<bool>("reached");
        QTest::newRow("limit 2") << 2 << 2 << true;
        QTest::newRow("limit 20") << 20 << 3 << false;
    }
    void directorTurnReachesItsLimit()
    {
        QFETCH(int, limit);
        QFETCH(int, segments);
        QFETCH(bool, reached);
        const std::string story = fake().roleplay().addStory({{"title", "T"}, {"roleplayConfig", {{"storyMode", true}}}});
        const auto events = turn({{"sessionId", story}, {"mode", "director"}, {"turnMessageLimit", limit}});
        // One event for each segment plus the closing Done, so limit 2 gives three events and
        // limit 20 gives four.
        QCOMPARE(events.size(), segments + 1);
        QCOMPARE(events.back(), (RoleplayStreamEvent{RoleplayStreamEvents::Done{false, reached}}));
        QCOMPARE(int(fake().roleplay().messages(story).size()), segments);
        QCOMPARE(events[0].as<RoleplayStreamEvents::StoryAppend>()->messageID,
                 QString::fromStdString(fake().roleplay().messages(story)[0]["id"].get<std::string>()));
    }

    // The lines a turn writes carry the turn they belong to, one id per turn, as the service's
    // do: the story screen offers regenerating a story segment only with it.
    void everyLineOfATurnCarriesItsTurn()
    {
        const std::string story = fake().roleplay().addStory({{"title", "T"}, {"roleplayConfig", {{"storyMode", true}}}});
        turn({{"sessionId", story}, {"mode", "director"}, {"turnMessageLimit", 3}});
        turn({{"sessionId", story}, {"mode", "director"}, {"turnMessageLimit", 2}});
        const auto lines = fake().roleplay().messages(story);
        QCOMPARE(lines.size(), size_t(5));
        std::vector<std::string> turns;
        for (const json &line : lines) {
            QVERIFY2(line.contains("turnId") && line["turnId"].is_string() && !line["turnId"].get<std::string>().empty(),
                     line.dump().c_str());
            turns.push_back(line["turnId"].get<std::string>());
        }
        QCOMPARE(turns[0], turns[2]);
        QCOMPARE(turns[3], turns[4]);
        QVERIFY(turns[0] != turns[3]);
        // The reload the screen makes after a turn hands them back.
        const json loaded = m_service->json(call("GET", "sessions/" + story));
        QCOMPARE(loaded["messages"][0]["turnId"], json(turns[0]));
    }

    // Junk lines of every kind pass the stream and give no event; only the real events remain.
    void scriptedJunkLinesGiveNoEvents()
    {
        const std::string story = fake().roleplay().addStory({{"title", "T"}});
        // The capitalised "Data:" line must not count as data, or its "aborted" would add an
        // event. The indented line with tabs and a carriage return must still give the delta. The
        // commit comes before participantDone because "$lastMessageId" stands for the message
        // stored last.
        fake().story().addTurn(RoleplayTurn()
                                   .raw(": comment\nevent: delta\nid: 7\nretry: 10\n\n")
                                   .raw("Data: {\"type\":\"aborted\"}\ndata: [DONE]\ndata: [1,2]\ndata: {oops\n")
                                   .raw("  data:\t{\"type\":\"delta\",\"content\":\"a\"}\t\r\n")
                                   .sleep(20ms)
                                   .commit({{"role", "assistant"}, {"content", "a"}})
                                   .event(RoleplayTurn::participantDone("narrator", "$lastMessageId"))
                                   .event(RoleplayTurn::done()));
        const auto events = turn({{"sessionId", story}, {"mode", "narrator"}});
        // The delta, the participantDone and the done; the commit stores a message but sends no
        // event.
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0], (RoleplayStreamEvent{RoleplayStreamEvents::Delta{std::nullopt, "a"}}));
        const std::string stored = fake().roleplay().messages(story).at(0)["id"];
        QCOMPARE(events[1].as<RoleplayStreamEvents::ParticipantDone>()->messageID, QString::fromStdString(stored));
    }

    void summaryAndProxyTurns()
    {
        const std::string story = fake().roleplay().addStory({{"title", "T"}});
        auto events = turn({{"sessionId", story}, {"mode", "summary"}});
        QVERIFY(events[0].as<RoleplayStreamEvents::SummaryUpdated>());
        QVERIFY(fake().roleplay().story(story)->contains("roleplaySummary"));
        events = turn({{"sessionId", story}, {"mode", "user-proxy"}});
        QCOMPARE(events.back(), (RoleplayStreamEvent{RoleplayStreamEvents::Done{false, false}}));
        // Checked after both turns: neither the summary nor the user-proxy turn stores a line in
        // the story.
        QVERIFY(fake().roleplay().messages(story).empty());
    }

    // The turn holds after its model request until the relay ended; a clean relay breaks no rule.
    void turnHoldsForItsRelay()
    {
        const std::string story = fake().roleplay().addStory({{"title", "T"}});
        fake().story().addTurn(RoleplayTurn().modelRequest("R", "app:X/m", json::array()).event(RoleplayTurn::done()));
        HttpStream stream = await(RoleplayAPI::openStream({{"sessionId", story}}, QString::fromStdString(m_world->user.token)));
        RoleplayLineReader reader(stream);
        // Reading the request first makes sure that "R" has been asked for, since a post for an id
        // never requested is answered with 404.
        QVERIFY(RoleplayStreamEvent::parse(*await(reader.nextLine()))->as<RoleplayStreamEvents::ModelRequest>());
        QCOMPARE(relayPosts("R", {{"delta", "Hel"}}), 200);
        // Longer than the 0.12 s the fake wants between posts, so the pause keeps the relay within
        // the rules.
        QTest::qWait(150);
        QCOMPARE(relayPosts("R", {{"delta", "lo"}}), 200);
        QTest::qWait(150);
        // Two deltas have arrived and the turn is still open: only the "done" post releases it.
        QCOMPARE(fake().story().closedStreams(), 0);
        QCOMPARE(relayPosts("R", {{"done", true}}), 200);
        QVERIFY(await(reader.nextLine()));
        QCOMPARE(fake().story().relayText("R"), std::string("Hello"));
        QCOMPARE(fake().story().relayEnd("R"), std::optional(json{{"done", true}}));
        // The fake may notice the close a little after the last line was read, so the count is
        // polled.
        QTRY_COMPARE(fake().story().closedStreams(), 1);
        QCOMPARE(fake().story().violations(), std::vector<std::string>());
    }

    // Each string both picks the branch in the test and must appear in the fake's violation text,
    // so the wording has to change in all these places together.
    void relayBreachesAreReported_data()
    {
        QTest::addColumn<QString>("breach");
        QTest::newRow("unknown id") << "post for an id never requested";
        QTest::newRow("gap") << "gap under 0.12 s";
        QTest::newRow("empty delta") << "empty delta";
        QTest::newRow("after the end") << "post after the end";
        QTest::newRow("no end before close") << "no end before the stream closed";
        QTest::newRow("overlap") << "overlapping posts";
    }
    void relayBreachesAreReported()
    {
        QFETCH(QString, breach);
        const std::string story = fake().roleplay().addStory({{"title", "T"}});
        // Only the missing-end row lets the turn run on without waiting, so that its stream closes
        // while "R" has no end.
        const bool hold = breach != u"no end before the stream closed";
        fake().story().addTurn(RoleplayTurn().modelRequest("R", "app:X/m", json::array(), hold).event(RoleplayTurn::done()));
        HttpStream stream = await(RoleplayAPI::openStream({{"sessionId", story}}, QString::fromStdString(m_world->user.token)));
        RoleplayLineReader reader(stream);
        QVERIFY(await(reader.nextLine()));
        if (breach == u"post for an id never requested") {
            QCOMPARE(relayPosts("Q", {{"delta", "x"}}), 404);
        } else if (breach == u"gap under 0.12 s") {
            relayPosts("R", {{"delta", "x"}}, 2);
        } else if (breach == u"empty delta") {
            relayPosts("R", {{"delta", ""}});
        } else if (breach == u"post after the end") {
            relayPosts("R", {{"done", true}});
            // Waits out the minimum gap, so that the late delta breaks only the rule about posting
            // after the end.
            QTest::qWait(150);
            relayPosts("R", {{"delta", "late"}});
        } else if (breach == u"overlapping posts") {
            // The first answer is held back for 600 ms and the second post goes out after about
            // 200 ms, so it lands while the first is still open, yet well past the 0.12 s gap. The
            // first uses Http::fetch directly because relayPosts() would wait for its answer.
            fake().story().setRelayAnswers("R", {{200, 600ms}});
            HttpRequest first(QByteArray("POST"), fake().url(QStringLiteral("workspace/api/chat/model-relay/R")));
            first.headers = auth();
            first.body = R"({"delta":"a"})";
            auto slow = Http::fetch(first);
            QTest::qWait(200);
            relayPosts("R", {{"delta", "b"}});
            await(slow);
        }
        // Ends the relay so that a held turn can finish; without it the loop below would wait on
        // an open stream.
        if (hold)
            relayPosts("R", {{"done", true}});
        while (await(reader.nextLine())) {
        }
        // A missing end can only be judged once the stream has closed, so the violations are read
        // after this.
        QTRY_COMPARE(fake().story().closedStreams(), 1);
        const auto violations = fake().story().violations();
        // One matching line is enough, because a row may break further rules: after the quick pair
        // of posts, for instance, the closing "done" also follows at once.
        QVERIFY2(std::any_of(violations.begin(), violations.end(),
                             [&](const std::string &line) { return QString::fromStdString(line).contains(breach); }),
                 qPrintable(QString::number(violations.size())));
    }

    void refusedRelayPostsFollowTheScript()
    {
        const std::string story = fake().roleplay().addStory({{"title", "T"}});
        fake().story().addTurn(RoleplayTurn().modelRequest("R", "m", json::array(), false));
        HttpStream stream = await(RoleplayAPI::openStream({{"sessionId", story}}, QString::fromStdString(m_world->user.token)));
        // The answers are used in order, one for each post and without delay. The 404 is scripted
        // here, although "R" was really requested.
        fake().story().setRelayAnswers("R", {{200, 0ms}, {404, 0ms}});
        QCOMPARE(relayPosts("R", {{"delta", "a"}}), 200);
        QTest::qWait(150);
        QCOMPARE(relayPosts("R", {{"delta", "b"}}), 404);
        // The refused post is recorded as well, so both count.
        QCOMPARE(fake().story().relayPosts("R").size(), size_t(2));
    }
};

HALVERN_TEST(RoleplayFakeTest)
#include "RoleplayFakeTest.moc"
