/*
 * Plays whole story turns through the model relay. The service fake streams model requests, the
 * relay calls a loopback HTTP server that acts as the provider, and the reply text goes back to
 * the service fake as posts under the request's id. Each test scripts both ends first, plays the
 * turn until the stream closes, then reads the recorded posts and the count of provider calls. The
 * service fake lives as long as the class; world, story, provider and resolver are made anew for
 * each test.
 */
#include "RoleplayEngineTestSupport.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "platform/async/Time.h"
#include "roleplay/RoleplayStream.h"
#include "roleplay/RoleplayModelRelay.h"

#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::AIService::ProviderSettings;
using halvern::test::await;
using json = nlohmann::json;


// The model relay against the service fake's relay endpoint, with a loopback provider behind
// it: the posting rhythm, the end bodies, refusals and cancelling.
class RoleplayRelayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::unique_ptr<test::RoleplayWorld> m_world;
    // New for each test, so a scripted reply that was not used cannot answer a later test.
    std::unique_ptr<FakeHttpServer> m_provider;
    // Shared with the relay's environment; init points its target at the loopback provider.
    std::shared_ptr<test::TestRelayResolver> m_resolver;
    // Id of the story that each played turn names as its session.
    std::string m_story;
    // Counts the calls that pass through the wrapper in environment(), so a test can tell "never
    // asked" from "asked and failed".
    int m_providerCalls = 0;
    ServiceFake &fake() { return *m_service->fake; }

    // The standard environment with a counter in front of the provider call. It holds a bare
    // pointer to the session and the wrapper captures this test object, so a relay built from it
    // must be gone before cleanup drops the world. The relays here are locals of their tests,
    // which ensures that.
    RoleplayRelayEnvironment environment()
    {
        RoleplayRelayEnvironment environment = RoleplayRelayEnvironment::standard(m_resolver);
        environment.account = m_world->session.session.get();
        // Copied before the member is replaced; calling through the member inside the wrapper
        // would call the wrapper itself again.
        RoleplayRelayProviderCall real = environment.providerCall;
        environment.providerCall = [this, real](ProviderSettings provider, QString key, QString model,
                                                QList<AIService::RelayMessage> messages,
                                                std::function<void(const QString &)> onDelta, CancelToken cancel) {
            ++m_providerCalls;
            return real(std::move(provider), std::move(key), std::move(model), std::move(messages), std::move(onDelta),
                        std::move(cancel));
        };
        return environment;
    }

    // The fake's reports of broken relay rules, as one text (empty when there are none).
    QString violations() const
    {
        QString all;
        for (const std::string &line : m_service->fake->story().violations())
            all += QString::fromStdString(line) + "\n";
        return all;
    }

    static json requestMessages() { return json::array({{{"role", "system"}, {"content", "Narrate."}}, {{"role", "user"}, {"content", "Go"}}}); }

    // Plays one turn the way the story engine does: model requests go to the relay, and when
    // the stream ends every relay is cancelled.
    void playTurn(RoleplayModelRelay &relay, std::function<void(const RoleplayModelRequest &)> onRequest = {})
    {
        json body = {{"mode", "speaker"}, {"sessionId", m_story}};
        // The token is a parameter because the account's authorized call supplies it when it opens
        // the stream.
        std::function<QCoro::Task<HttpStream>(QString)> open = [body](QString token) {
            return RoleplayAPI::openStream(body, std::move(token));
        };
        auto opening = m_world->authorized<HttpStream>(open);
        HttpStream stream = await(opening);
        RoleplayLineReader reader(stream);
        // Ends when the reader has no further line, that is when the stream closes. The 60 s apply
        // to each line and leave ample room for the pauses scripted in the turns.
        for (;;) {
            auto next = reader.nextLine();
            const auto line = await(next, 60000);
            if (!line)
                break;
            // Lines that are no event, and events other than model requests, are passed over.
            if (const auto event = RoleplayStreamEvent::parse(*line))
                if (const auto *request = event->as<RoleplayStreamEvents::ModelRequest>()) {
                    // Hands the request over and returns without waiting for the reply, so the
                    // loop goes on reading while the relay runs. The callback comes after it and
                    // therefore sees the relay's tasks with this request already taken in.
                    relay.handle(request->request);
                    if (onRequest)
                        onRequest(request->request);
                }
        }
        // A relay that outlasts its stream is stopped here. The tests that find no tasks left
        // after a turn depend on this call.
        relay.cancelAll();
    }
    // Queues one reply for one provider call; a test that expects two calls has to queue two. The
    // pause goes before each chunk and is zero unless given.
    void useProvider(ChatScript script, std::chrono::milliseconds pause = {})
    {
        FakeReply reply = ProviderFake::chatCompletionsStream(script);
        for (FakeChunk &chunk : reply.chunks)
            chunk.delay = pause;
        m_provider->enqueue("POST", "/v1/chat/completions", std::move(reply));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world = std::make_unique<test::RoleplayWorld>(fake());
        m_story = fake().roleplay().addStory({{"title", "T"}});
        m_provider = std::make_unique<FakeHttpServer>();
        m_resolver = std::make_shared<test::TestRelayResolver>();
        // Needs the provider to exist, since its base URL is part of the target. The name, key and
        // model set here are what the tests look for in errors and in the request sent to the
        // provider.
        m_resolver->target = RoleplayRelayTarget{QStringLiteral("My OpenAI"),
                                                 ProviderSettings(true, m_provider->baseUrl(), ProviderKind::custom, {}),
                                                 QStringLiteral("sk-test"), QStringLiteral("gpt-test")};
        m_providerCalls = 0;
    }
    void cleanup()
    {
        m_world.reset();
        m_provider.reset();
    }

    void relaysTheReplyInDeltasThenDone()
    {
        ChatScript script;
        script.text = {"Once ", "upon ", "a time."};
        useProvider(script);
        // Without the extra false argument the fake keeps the stream open until the relay has
        // ended, so the turn cannot close before the last post.
        fake().story().addTurn(RoleplayTurn().modelRequest("r1", test::ownModel, requestMessages()).event(RoleplayTurn::done()));
        RoleplayModelRelay relay(environment());
        playTurn(relay);
        // Compares the joined text and not the single posts, because pieces that arrive close
        // together may share one delta.
        QCOMPARE(fake().story().relayText("r1"), std::string("Once upon a time."));
        QCOMPARE(fake().story().relayEnd("r1"), std::optional<json>(json{{"done", true}}));
        QCOMPARE(violations(), QString());
        // The service's messages reach the provider: system text as the system prompt.
        const json sent = m_provider->lastRequest()->json();
        QCOMPARE(sent["model"], json("gpt-test"));
        // Searches the whole body as text, so the check does not depend on which field carries the
        // system prompt.
        QVERIFY(sent.dump().find("Narrate.") != std::string::npos);
        QCOMPARE(m_provider->lastRequest()->header("authorization").value_or(""), std::string("Bearer sk-test"));
        QVERIFY(relay.tasks().isEmpty());
    }

    void aModelWithoutProviderGetsTheMissingProviderError_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("named");
        // A plain model name belongs to no provider of the user. Its empty second column is
        // contained in any text, so this row checks only that an error was posted.
        QTest::newRow("service model") << "gpt-4o" << "";
        // An app model whose provider id the resolver does not know. The error names the part
        // after the slash.
        QTest::newRow("unknown provider") << "app:0F3C6E0A-1F2D-4C5B-8A7E-6D5C4B3A2F10/claude" << "claude";
    }
    void aModelWithoutProviderGetsTheMissingProviderError()
    {
        QFETCH(QString, model);
        QFETCH(QString, named);
        fake().story().addTurn(RoleplayTurn().modelRequest("r1", model.toStdString(), requestMessages()));
        RoleplayModelRelay relay(environment());
        playTurn(relay);
        const auto posts = fake().story().relayPosts("r1");
        // The error is the only post and its body has no other key: no delta comes before it and
        // no done follows.
        QCOMPARE(posts.size(), size_t(1));
        QVERIFY(posts[0].body.contains("error"));
        QCOMPARE(posts[0].body.size(), size_t(1));
        QVERIFY(QString::fromStdString(posts[0].body["error"].get<std::string>()).contains(named));
        // The relay gives up while resolving the model, before a provider is called.
        QCOMPARE(m_providerCalls, 0);
        QCOMPARE(violations(), QString());
    }

    // A provider that fails, or answers with no text at all, ends the relay with one error
    // naming the provider after the full-width colon.
    void aFailingProviderPostsOneErrorNamingIt_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("refused") << false;
        QTest::newRow("empty reply") << true;
    }
    void aFailingProviderPostsOneErrorNamingIt()
    {
        QFETCH(bool, empty);
        if (empty) {
            ChatScript script;
            // A stream that completes normally but carries no text; the relay has to treat it as a
            // failure and must not post done.
            script.text = {};
            useProvider(script);
        } else {
            m_provider->enqueue("POST", "/v1/chat/completions", ProviderFake::openAIError(500, "upstream broke"));
        }
        fake().story().addTurn(RoleplayTurn().modelRequest("r1", test::ownModel, requestMessages()));
        RoleplayModelRelay relay(environment());
        playTurn(relay);
        const auto posts = fake().story().relayPosts("r1");
        QCOMPARE(posts.size(), size_t(1));
        const QString error = QString::fromStdString(posts[0].body.value("error", std::string()));
        // The prefix is the provider's name from the resolver's target plus one colon.
        QVERIFY2(error.startsWith(QStringLiteral("My OpenAI") + QChar(0xFF1A)), qPrintable(error));
        // "My OpenAI" has 9 characters and the colon makes 10, so a longer text proves that a
        // reason follows.
        QVERIFY(error.size() > 10);
        QCOMPARE(violations(), QString());
    }

    // A refused or failing delta post stops the relay: nothing more goes out for that id.
    void aRefusedDeltaStopsTheRelay_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("409") << 409;
        QTest::newRow("401 renews nothing") << 401;
        QTest::newRow("timing out") << 0;
    }
    void aRefusedDeltaStopsTheRelay()
    {
        QFETCH(int, status);
        ChatScript script;
        script.text = {"Hello"};
        useProvider(script);
        // Shorter than the 450 ms the fake takes to answer in this row, so the post fails at the
        // client although the fake would accept it.
        if (status == 0)
            RoleplayAPI::timeouts().json = std::chrono::milliseconds(200);
        // Status 0 stands for the slow row: it answers 200 after 450 ms. The other rows answer
        // with their own status at once. The stream below stays open for 600 ms, so both kinds of
        // failure happen while the turn is still running.
        fake().story().setRelayAnswers("r1", {{status ? status : 200, std::chrono::milliseconds(status ? 0 : 450)}});
        // The stream closes a moment later without waiting for the relay.
        fake().story().addTurn(RoleplayTurn()
                                   .modelRequest("r1", test::ownModel, requestMessages(), false)
                                   .sleep(std::chrono::milliseconds(600)));
        RoleplayModelRelay relay(environment());
        playTurn(relay);
        const auto posts = fake().story().relayPosts("r1");
        // The one post is the refused delta itself. The provider's reply completed, yet neither
        // done nor an error was sent after the refusal.
        QCOMPARE(posts.size(), size_t(1));
        QCOMPARE(posts[0].body, json({{"delta", "Hello"}}));
        QVERIFY(!fake().story().relayEnded("r1"));
        // Matters for the 401 row: a relay post does not start a token refresh and a second try.
        QCOMPARE(fake().core().count("POST", "api/user/auth/refresh"), size_t(0));
    }

    void cancellingDuringAPostEndsWithoutAnEnd()
    {
        ChatScript script;
        script.text = {"Hello"};
        useProvider(script);
        // The first delta is answered slowly; the turn is stopped meanwhile.
        fake().story().setRelayAnswers("r1", {{200, std::chrono::milliseconds(1500)}});
        // The stream closes after about 500 ms, when the answer to the first delta is still about
        // a second away, so playTurn cancels the relay in the middle of that post.
        fake().story().addTurn(RoleplayTurn()
                                   .modelRequest("r1", test::ownModel, requestMessages(), false)
                                   .sleep(std::chrono::milliseconds(500)));
        RoleplayModelRelay relay(environment());
        playTurn(relay);
        // The task is gone as soon as the turn is over; cancelling does not wait for the
        // outstanding answer.
        QVERIFY(relay.tasks().isEmpty());
        QTest::qWait(1800); // past the slow answer: nothing more may arrive
        const auto posts = fake().story().relayPosts("r1");
        // The delta that was already out when the turn stopped still counts; nothing was sent
        // after it.
        QCOMPARE(posts.size(), size_t(1));
        QVERIFY(!fake().story().relayEnded("r1"));
    }

    void aRepeatedRequestIsAnsweredOnceAndAgainAfterItsEnd()
    {
        ChatScript script;
        script.text = {"One"};
        // One reply for the first relay and one for the relay of the second turn. The repeated
        // request must use up neither.
        useProvider(script);
        useProvider(script);
        RoleplayModelRelay relay(environment());
        // Two requests of one id in one stream, the second while the first still runs.
        fake().story().addTurn(RoleplayTurn()
                                   .modelRequest("r1", test::ownModel, requestMessages(), false)
                                   .modelRequest("r1", test::ownModel, requestMessages(), false)
                                   .sleep(std::chrono::milliseconds(1000)));
        int seen = 0;
        playTurn(relay, [&](const RoleplayModelRequest &) {
            ++seen;
            // Runs after each of the two requests: the first starts a task, the second finds that
            // task and adds none.
            QCOMPARE(relay.tasks().size(), 1);
        });
        QCOMPARE(seen, 2);
        // Two requests with one id led to a single provider call.
        QCOMPARE(m_providerCalls, 1);
        // Once the first relay ended, the same id starts a new one.
        fake().story().addTurn(RoleplayTurn()
                                   .modelRequest("r1", test::ownModel, requestMessages(), false)
                                   .sleep(std::chrono::milliseconds(1000)));
        // The second turn has a relay of its own, while the counter runs on across both turns and
        // reaches 2.
        RoleplayModelRelay again(environment());
        playTurn(again);
        QCOMPARE(m_providerCalls, 2);
        QCOMPARE(fake().story().relayEnd("r1"), std::optional<json>(json{{"done", true}}));
    }

    // Text that arrives while a post is out goes in the next delta; posts never overlap and
    // keep their pause.
    void textDuringAPostGoesInTheNextDelta()
    {
        ChatScript script;
        script.text = {"a", "b", "c", "d"};
        // The pieces come 150 ms apart and the scripted answer takes 300 ms, so about two more
        // pieces arrive while the first post is out. They have to wait and go together in the next
        // delta.
        useProvider(script, std::chrono::milliseconds(150));
        fake().story().setRelayAnswers("r1", {{200, std::chrono::milliseconds(300)}});
        fake().story().addTurn(RoleplayTurn().modelRequest("r1", test::ownModel, requestMessages()));
        RoleplayModelRelay relay(environment());
        playTurn(relay);
        // The joined text shows that no piece was lost, doubled or moved while it waited.
        QCOMPARE(fake().story().relayText("r1"), std::string("abcd"));
        const auto posts = fake().story().relayPosts("r1");
        // At least two deltas and the end. A single delta would mean that the relay had held all
        // text back until the reply was complete.
        QVERIFY(posts.size() >= 3);
        QCOMPARE(posts.back().body, json({{"done", true}}));
        // The fake reports posts that break its rules, so an empty list covers the overlap and the
        // pause.
        QCOMPARE(violations(), QString());
    }
};

HALVERN_TEST(RoleplayRelayTest)

#include "RoleplayRelayTest.moc"
