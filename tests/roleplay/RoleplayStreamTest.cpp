/*
 * Runs real stream requests against the service fake and reads the answers line by line. A test
 * scripts the next answer, awaits open(), which posts the turn through the authorized request, and
 * then pulls lines until the stream ends or fails. Refusals surface while opening; timeouts, cuts,
 * over-long lines and cancels surface while reading. The fake is shared by the whole class, while
 * the client world and the story are made anew for each test.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "providers/APIError.h"
#include "providers/HttpStatusText.h"
#include "roleplay/RoleplayStream.h"
#include "roleplay/RoleplayStreamEvent.h"

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// The story stream against the service fake: opening through the authorized request, the
// refusals at open, the line reader over real chunked streams, stalls, cuts and cancels.
class RoleplayStreamTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Rebuilt for each test and dropped in cleanup(), so sign-in state on the client side does not
    // carry over.
    std::unique_ptr<test::RoleplayWorld> m_world;
    // The id of the story added in init(). open() puts it into every request body.
    std::string m_story;
    ServiceFake &fake() { return *m_service->fake; }

    QCoro::Task<HttpStream> open(json body, CancelToken cancel = {})
    {
        // Set last, so it replaces any sessionId that a test put into its body.
        body["sessionId"] = m_story;
        // This function can run twice, once per token, when the first attempt is answered with
        // 401. It therefore copies the body on each run: moving the captured one away would leave
        // nothing to post the second time.
        return m_world->authorized<HttpStream>([body, cancel](QString token) {
            JSONObject turn = body;
            return RoleplayAPI::openStream(std::move(turn), std::move(token), cancel);
        });
    }
    // Every line of the stream; the failure, when reading failed, ends the list.
    static QStringList readLines(HttpStream &stream, std::exception_ptr *failure = nullptr, qint64 maxLine = RoleplayLineReader::defaultMaxLineBytes)
    {
        RoleplayLineReader reader(stream, maxLine);
        QStringList lines;
        try {
            while (auto line = await(reader.nextLine()))
                lines << *line;
        } catch (...) {
            // Without a place to store the failure it is thrown on, so a test that expects a clean
            // stream cannot mistake a broken one for a short one.
            if (!failure)
                throw;
            *failure = std::current_exception();
        }
        // Lines read before a failure are returned too, which lets tests check how far the reader
        // got.
        return lines;
    }
    // Answers the stream request with these exact chunks, so a test decides where the bytes are
    // split.
    void scriptRawStream(std::vector<FakeChunk> chunks)
    {
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/chat/stream").once().answer(FakeReply::stream(std::move(chunks))));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world = std::make_unique<test::RoleplayWorld>(fake());
        // One participant is the user and one is a character. Only the character can appear in the
        // speaking queue.
        m_story = fake().roleplay().addStory({{"title", "T"}, {"roleplayConfig", {{"participants", {
            {{"id", "user"}, {"isUser", true}, {"name", "Me"}}, {{"id", "p_r1"}, {"name", "Mira"}}}}}}});
    }
    void cleanup() { m_world.reset(); }

    // Follows a whole turn and compares both ends: the events the client parsed, and the messages
    // the service stored.
    void defaultSpeakerTurnStreamsItsEvents()
    {
        // Asks for modelRelay false on purpose; the request recorded by the fake is checked below
        // to hold true.
        auto opening = open({{"mode", "speaker"}, {"content", "Hello"}, {"inputMode", "character"}, {"modelRelay", false}});
        HttpStream stream = await(opening);
        QList<RoleplayStreamEvent> events;
        // Lines that give no event are skipped, so the indexes below count events and not lines.
        for (const QString &line : readLines(stream))
            if (auto event = RoleplayStreamEvent::parse(line))
                events << *event;
        QCOMPARE(events.size(), 6);
        // The queue comes first and names p_r1 alone, without the user's own entry.
        QCOMPARE(*events[0].as<RoleplayStreamEvents::Queue>(), RoleplayStreamEvents::Queue{{"p_r1"}});
        const auto *done = events[4].as<RoleplayStreamEvents::ParticipantDone>();
        QVERIFY(done);
        QCOMPARE(events[5], RoleplayStreamEvent{RoleplayStreamEvents::Done{}});
        // The body always tells the service that this client relays model calls.
        QCOMPARE(fake().story().turns().back()["modelRelay"], json(true));
        // The player's line is stored first and the reply last. The reply's id must be the one
        // announced in the done event, since the client puts that id on its own copy of the line.
        const auto stored = fake().roleplay().messages(m_story);
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(QString::fromStdString(stored.back()["id"].get<std::string>()), done->messageID);
        QCOMPARE(stored.front()["content"], json("Hello"));
    }

    // A JSON error body supplies the message and the code. The 429 text is passed through
    // unchanged, whether or not it contains the number.
    void refusalsAtOpen_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::newRow("429 with 429 in the text") << 429 << QByteArray(R"({"error":"429: too many requests","code":"rate_limited"})")
                                                  << "429: too many requests" << "rate_limited";
        QTest::newRow("429 without it") << 429 << QByteArray(R"({"error":"Too many requests","code":"rate_limited"})")
                                        << "Too many requests" << "rate_limited";
        // HTML cannot be read as an error object, so the message falls back to the standard text
        // for the status and there is no code.
        QTest::newRow("500 html") << 500 << QByteArray("<html><body>oops</body></html>") << httpStatusText(500) << "";
    }
    void refusalsAtOpen()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, code);
        // Even the HTML body is sent as application/json, so the fallback has to come from the
        // content and not from the header.
        fake().story().addTurn(RoleplayTurn::refuse(FakeReply::text(body.toStdString(), status, "application/json")));
        const auto failure = test::failureOf([&] { await(open({{"mode", "narrator"}})); });
        const auto error = test::errorAs<RoleplayAPI::ServerError>(failure);
        QVERIFY(error);
        QCOMPARE(*error, RoleplayAPI::ServerError(message, status, code.isEmpty() ? std::nullopt : std::optional(code)));
    }

    // A 401 at open renews the token and posts the same turn once more.
    void unauthorizedOpenRefreshesAndRepostsOnce()
    {
        fake().account().failNextAuthorized(1);
        HttpStream stream = await(open({{"mode", "narrator"}}));
        QVERIFY(!readLines(stream).isEmpty());
        const auto posts = fake().core().requests("POST", "workspace/api/chat/stream");
        QCOMPARE(posts.size(), size_t(2));
        // The second post must carry the same body as the first. Only the token differs, and it is
        // the newest one issued.
        QCOMPARE(posts[0].request.json, posts[1].request.json);
        QCOMPARE(test::RoleplayWorld::bearerOf(posts[1]), fake().account().issuedTokens().back());
        QCOMPARE(fake().core().count("POST", "api/user/auth/refresh"), size_t(1));
    }

    void errorBodyOverItsLimitIsAnInvalidResponse()
    {
        // Ten bytes over the limit. The error then is an invalid response, and the status 500 is
        // not reported as a server error.
        fake().story().addTurn(RoleplayTurn::refuse(
            FakeReply::text(std::string(size_t(RoleplayAPI::maxStreamErrorBytes) + 10, 'x'), 500, "text/plain")));
        const auto failure = test::failureOf([&] { await(open({{"mode", "narrator"}})); });
        QCOMPARE(test::errorAs<APIError>(failure), std::optional(APIError(APIError::Case::invalidResponse)));
    }

    // Lines split at LF with CR dropped, a character cut between chunks kept whole, the last
    // line without a line break, blank lines kept for the parser to skip.
    void lineReaderOverChunks()
    {
        const std::string e = "é"; // two bytes, sent in two chunks
        // The first chunk ends in CR and the second starts with LF, which must give one blank line
        // and not two. "data" is split after "da", and the two bytes of é arrive in separate
        // chunks, so text may be decoded only once the line is whole.
        scriptRawStream({{"data: {\"a\":1}\r\n\r"}, {"\n: comment\nda"}, {"ta: caf" + e.substr(0, 1)},
                         {e.substr(1) + "\n"}, {"last line"}});
        HttpStream stream = await(open({{"mode", "narrator"}}));
        QCOMPARE(readLines(stream), QStringList({"data: {\"a\":1}", "", ": comment", "data: café", "last line"}));
    }

    void lineOverItsLimitIsAnInvalidResponse()
    {
        // Each chunk of 3000 bytes is below the limit of 4096, but the line adds up to 6000. The
        // limit has to count across chunks, and "short" is still delivered before the failure.
        scriptRawStream({{"short\n"}, {std::string(3000, 'y')}, {std::string(3000, 'y') + "\n"}});
        HttpStream stream = await(open({{"mode", "narrator"}}));
        std::exception_ptr failure;
        QCOMPARE(readLines(stream, &failure, 4096), QStringList({"short"}));
        QCOMPARE(test::errorAs<APIError>(failure), std::optional(APIError(APIError::Case::invalidResponse)));
    }

    // A stream cut in the middle of a line gives the whole lines before it, then a failure;
    // never a quiet end that would look like a finished turn.
    void streamCutMidLineFails()
    {
        // Sends one whole event, then half a line, and then drops the connection.
        fake().story().addTurn(RoleplayTurn().event(RoleplayTurn::delta("a")).raw("data: {\"type\":\"del").end(RoleplayTurn::Ending::abort));
        HttpStream stream = await(open({{"mode", "narrator"}}));
        std::exception_ptr failure;
        const QStringList lines = readLines(stream, &failure);
        // Only the whole line is returned. The unfinished piece is not handed over as a last line,
        // unlike in a stream that ends normally.
        QCOMPARE(lines.size(), 1);
        QVERIFY(failure);
        QVERIFY(test::errorAs<APIError>(failure));
    }

    void stalledStreamTimesOut()
    {
        // Keeps the wait short. The service stays silent until the gate is released, so nothing
        // but this timeout can end the read.
        RoleplayAPI::timeouts().stream = std::chrono::milliseconds(400);
        const std::string gate = test::uniqueGate("stall");
        fake().story().addTurn(RoleplayTurn().event(RoleplayTurn::delta("a")).stallUntil(gate));
        HttpStream stream = await(open({{"mode", "narrator"}}));
        std::exception_ptr failure;
        QCOMPARE(readLines(stream, &failure).size(), 1);
        QCOMPARE(test::errorAs<APIError>(failure), std::optional(APIError(APIError::Case::timeout)));
        // Released only after the checks, so that the fake's waiting answer can finish.
        fake().core().release(gate);
    }

    void cancelledStreamIsCancelledWithoutError()
    {
        const std::string gate = test::uniqueGate("stall");
        fake().story().addTurn(RoleplayTurn().event(RoleplayTurn::delta("a")).stallUntil(gate));
        // Copies of the token share one state: open() and the timer each hold a copy, and
        // cancelling one stops the read that uses the other.
        CancelToken cancel;
        HttpStream stream = await(open({{"mode", "narrator"}}, cancel));
        RoleplayLineReader reader(stream);
        // The first line is taken before the timer starts, so the cancel meets a read that is
        // already waiting on a stalled stream.
        QVERIFY(await(reader.nextLine()));
        QTimer::singleShot(100, [cancel] { cancel.cancel(); });
        const auto failure = test::failureOf([&] { await(reader.nextLine()); });
        // A cancel has its own type, so callers can tell it from a timeout or a broken connection
        // and show no error.
        QVERIFY(test::errorAs<Cancelled>(failure));
        // The service notices the closed connection a little later, so this check is repeated
        // until it holds. The gate is still shut at this point, which means the cancel closed the
        // connection and not the end of the turn.
        QTRY_VERIFY(fake().core().disconnects() > 0);
        fake().core().release(gate);
    }
};

HALVERN_TEST(RoleplayStreamTest)
#include "RoleplayStreamTest.moc"
