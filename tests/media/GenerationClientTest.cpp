/*
 * Drives the generation client's free functions through real requests to one local service fake
 * and checks both ends: the request the fake logged, and the value or typed error that came back.
 * The fake is started once and shared, so init() resets it and makes a new user key before each
 * test row. Most tests first set the fake's state or add a reply rule, then make the call with
 * await(). Where a failure is expected, outcomeOf() wraps the call and turns what it throws into
 * an Outcome to inspect. The table tests reach the five calls by name through run().
 */
#include "MediaTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "providers/GenerationClient.h"

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace halvern::CorvinaGeneration;
using json = nlohmann::json;
using Case = APIError::Case;

Q_DECLARE_METATYPE(halvern::APIError::Case)

// The workspace calls against the service fake over TLS: what each one sends, how replies are
// read and how every failure is typed.
class GenerationClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceFakeFixture> m_service;
    // Key of the user that init() creates on the fake. It is replaced before each test row, so it
    // must not be kept across tests.
    QString m_key;
    ServiceFake &fake() { return *m_service->fake; }
    ServiceCore &core() { return fake().core(); }
    // Returns a copy of the newest log entry, so it stays usable after further requests. At least
    // one request must have been logged, since back() on an empty log is undefined.
    ServiceLogEntry last() { return core().log().back(); }

    // Runs one call by name with `key`; gives a short text of its result.
    QString run(const QString &call, const QString &key)
    {
        Mode mode;
        mode.model = QStringLiteral("pix-2-t2i");
        mode.group = QStringLiteral("image");
        if (call == QLatin1String("catalogue"))
            return QString::number(await(fetchCatalog(key)).series.size());
        if (call == QLatin1String("models"))
            return QString::number(await(fetchModels(key)).models.size());
        if (call == QLatin1String("upload"))
            return await(upload(QByteArray("bytes"), QStringLiteral("a.jpg"), QStringLiteral("image"), key));
        if (call == QLatin1String("submit"))
            return await(submit(mode, QStringLiteral("a fox"), json::object(), {}, key));
        if (call == QLatin1String("record")) {
            // The job has to exist before it is fetched, because the fake answers 404 for an id it
            // does not know. Adding it is no request and leaves the log as it was.
            fake().media().addJob("job-9", {MediaModule::status("queued")});
            return await(fetchGeneration(QStringLiteral("job-9"), key)).status;
        }
        // An unknown call name sends nothing and gives an empty string, so a mistyped row fails in
        // the test that uses it.
        return {};
    }

private slots:
    // Runs once for the whole class. What a test changes in the fake therefore lasts until the
    // reset in init().
    void initTestCase() { m_service = startServiceFake(); }
    void init()
    {
        // Reset comes before addUser(), so that the key belongs to the state the test will run
        // against. The reset also restarts the numbering of jobs, which is why rows can expect
        // "job-1".
        fake().reset();
        m_key = QString::fromStdString(fake().defaultKeyOf(fake().addUser("ada", "pw")));
        setIdleTimeoutOverride(std::nullopt);
    }
    // Qt Test runs this after a failed test too. stalledReplyTimesOut() relies on it, as it
    // shortens the idle timeout and does not restore it itself.
    void cleanup() { setIdleTimeoutOverride(std::nullopt); }

    void whatEachCallSends_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("contentType"); // empty: none
        QTest::addColumn<QString>("result");
        // The result column holds what run() returns. For the two lists that is a count as text,
        // so "2" means the fake's standard catalogue has two series.
        QTest::newRow("catalogue") << "catalogue" << QByteArray("GET") << QByteArray("/workspace/api/generate/models") << QByteArray() << "2";
        QTest::newRow("models") << "models" << QByteArray("GET") << QByteArray("/workspace/api/models") << QByteArray() << "2";
        QTest::newRow("upload") << "upload" << QByteArray("POST") << QByteArray("/workspace/api/generate/upload?kind=image&name=a.jpg")
                                << QByteArray("application/octet-stream") << "att-42";
        QTest::newRow("submit") << "submit" << QByteArray("POST") << QByteArray("/workspace/api/generate/submit")
                                << QByteArray("application/json") << "job-1";
        QTest::newRow("record") << "record" << QByteArray("GET") << QByteArray("/workspace/api/generate/record/job-9") << QByteArray() << "queued";
    }
    void whatEachCallSends()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, result);
        // The key is padded with two spaces in front and a newline behind. The header check below
        // expects the bare key, so the client has to trim it before sending.
        QCOMPARE(run(call, QStringLiteral("  ") + m_key + QStringLiteral("\n")), result);
        // Exactly one entry proves that the call makes no extra request, such as a retry or a
        // lookup beforehand.
        QCOMPARE(core().log().size(), size_t(1));
        const ServiceRequest sent = last().request;
        QCOMPARE(QByteArray::fromStdString(sent.method), method);
        QCOMPARE(QByteArray::fromStdString(sent.target), target);
        QCOMPARE(sent.header("Accept"), std::string("application/json"));
        QCOMPARE(sent.header("X-Model-Key"), m_key.toStdString()); // trimmed
        QCOMPARE(sent.header("X-Halvern-Lang"), currentLanguageCode().toStdString());
        // The key travels in X-Model-Key alone; nullopt means the Authorization header is absent,
        // not just empty.
        QCOMPARE(sent.header("Authorization"), std::nullopt);
        // A missing header is read as "", which matches the empty column of the GET rows.
        QCOMPARE(QByteArray::fromStdString(sent.header("Content-Type").value_or("")), contentType);
    }

    void missingKeySendsNothing_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("key");
        // Five calls with three bad keys each give 15 rows, so a call that skips the key check
        // shows up under its own name.
        for (const char *call : {"catalogue", "models", "upload", "submit", "record"}) {
            QTest::addRow("%s, empty", call) << call << "";
            QTest::addRow("%s, blank", call) << call << " \t";
            // The carriage return sits inside the key, where trimming cannot remove it. Such a key
            // counts as missing, since a line break must not get into a header value.
            QTest::addRow("%s, control character", call) << call << "sk-a\rb";
        }
    }
    void missingKeySendsNothing()
    {
        QFETCH(QString, call);
        QFETCH(QString, key);
        const Outcome outcome = outcomeOf([&] { run(call, key); });
        QVERIFY(outcome.apiError);
        QCOMPARE(outcome.apiError->which(), Case::missingAPIKey);
        // An empty log shows that the key is checked before any network traffic, not refused by
        // the service.
        QCOMPARE(core().log().size(), size_t(0));
    }

    void httpErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("message");
        const QByteArray json = "application/json";
        QTest::newRow("404 with error") << 404 << QByteArray(R"({"error":"no such job"})") << json << "no such job";
        // An empty "error" text is still a text, so it is taken as it is and the standard phrase
        // for 400 does not replace it.
        QTest::newRow("empty error kept") << 400 << QByteArray(R"({"error":""})") << json << "";
        // Here "error" is an object. Only a string is used as the message, so the client falls
        // back to the standard phrase for 500.
        QTest::newRow("error not text") << 500 << QByteArray(R"({"error":{"message":"x"}})") << json << "Internal Server Error";
        QTest::newRow("502 HTML") << 502 << QByteArray("<html><body>Bad gateway</body></html>") << QByteArray("text/html") << "Bad Gateway";
        QTest::newRow("429 empty") << 429 << QByteArray() << json << "Too Many Requests";
        QTest::newRow("401 invalid key") << 401 << QByteArray(R"({"error":"invalid key"})") << json << "invalid key";
        // The body would pass as a catalogue, but the status decides first: 300 is an error
        // although nothing in the body says so.
        QTest::newRow("300 is no success") << 300 << QByteArray(R"({"series":[]})") << json << "Multiple Choices";
        // 599 has no standard phrase of its own, so the message is a general one for server
        // errors. The body is valid JSON but an array, so it has no "error" to read.
        QTest::newRow("unknown 599") << 599 << QByteArray("[1]") << json << "Server Error";
    }
    void httpErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QString, message);
        // The rule takes the place of the fake's normal answer for this one path, which lets each
        // row choose status, body and content type freely.
        core().addRule(ServiceRule::on("GET", "workspace/api/generate/models")
                           .answer(FakeReply::text(body.toStdString(), status, type.toStdString())));
        const Outcome outcome = outcomeOf([&] { await(fetchCatalog(m_key)); });
        QVERIFY(outcome.apiError);
        QCOMPARE(outcome.apiError->which(), Case::httpError);
        QCOMPARE(outcome.apiError->statusCode(), status);
        QCOMPARE(outcome.apiError->message(), message);
        // The readable text is the localized format filled with status and message, in that order.
        // The expected text is built from the same key, so the check holds in any language.
        QCOMPARE(outcome.apiError->localizedDescription(),
                 localizedFormat(QStringLiteral("api.error.httpFormat"), {QVariant(qlonglong(status)), message}));
    }

    void twoHundredsWithoutAnObject_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("OK");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("string") << QByteArray("\"ok\"");
    }
    void twoHundredsWithoutAnObject()
    {
        QFETCH(QByteArray, body);
        core().addRule(ServiceRule::on("*", "*").answer(FakeReply::text(body.toStdString(), 200, "text/plain")));
        // The catalogue is the lenient call: a 200 without a JSON object gives an empty Catalog
        // and no error. The four calls in the loop below must throw instead.
        QCOMPARE(await(fetchCatalog(m_key)), Catalog());
        for (const char *call : {"models", "upload", "submit", "record"}) {
            const Outcome outcome = outcomeOf([&] { run(QString::fromLatin1(call), m_key); });
            // The pointer-like apiError is tested first, so a call that wrongly succeeds fails the
            // check and is not dereferenced. The call name is printed to tell the loop's rounds
            // apart.
            QVERIFY2(outcome.apiError && outcome.apiError->which() == Case::invalidResponse, call);
        }
    }

    void malformedChatModels()
    {
        fake().models().setChatModelsReply(FakeReply::text("<html>", 200, "text/html"));
        Outcome outcome = outcomeOf([&] { await(fetchModels(m_key)); });
        QCOMPARE(outcome.apiError->which(), Case::invalidResponse);
        // Valid JSON object this time, but "models" is a string where a list is needed, which is
        // refused just like HTML.
        fake().models().setChatModels({{"models", "chat-small"}});
        outcome = outcomeOf([&] { await(fetchModels(m_key)); });
        QCOMPARE(outcome.apiError->which(), Case::invalidResponse);
        // The default names "b" while the list holds only "a". The list is still accepted, and a
        // default that is not in it is dropped to nullopt.
        fake().models().setChatModels({{"models", json::array({{{"id", "a"}}})}, {"defaultModel", "b"}});
        const ModelList list = await(fetchModels(m_key));
        QCOMPARE(list.models.size(), 1);
        QCOMPARE(list.defaultModel, std::nullopt);
    }

    void catalogueOfTheService()
    {
        const Catalog catalog = await(fetchCatalog(m_key));
        QCOMPARE(catalog.series.size(), 2);
        QCOMPARE(catalog.series[0].modes.size(), 2);
        QCOMPARE(catalog.defaults.value(QStringLiteral("video")), QStringLiteral("motion-1"));
        const GenerationParameter n = catalog.series[0].modes[0].parameters[2];
        QCOMPARE(n.key, QStringLiteral("n"));
        // The upper limit of "n" depends on the other values chosen: with size 2048x2048 it is 2.
        // That is why the method takes the current values and the mode's whole parameter list.
        QCOMPARE(n.effectiveMaximum({{QStringLiteral("size"), QStringLiteral("2048x2048")}}, catalog.series[0].modes[0].parameters).maximum, 2.0);
        QCOMPARE(catalog.series[1].modes[0].parameters[1].options, QStringList({"5", "10"}));
    }

    void uploadIds_data()
    {
        // The enum goes through the table as an int, which QVariant knows without registration,
        // and is cast back in the test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("id"); // empty: invalidResponse
        QTest::newRow("string") << int(MediaModule::UploadId::string) << "att-42";
        // A numeric id is accepted and turned into text, so 42 becomes "42". Submit replies are
        // stricter and refuse a number.
        QTest::newRow("number") << int(MediaModule::UploadId::number) << "42";
        QTest::newRow("empty") << int(MediaModule::UploadId::empty) << "";
        QTest::newRow("missing") << int(MediaModule::UploadId::missing) << "";
    }
    void uploadIds()
    {
        QFETCH(int, mode);
        QFETCH(QString, id);
        fake().media().setUploadId(MediaModule::UploadId(mode));
        QString result;
        const Outcome outcome = outcomeOf([&] { result = run(QStringLiteral("upload"), m_key); });
        // An empty expected id marks the failure rows. They must leave here, because the checks
        // below require a call that succeeded.
        if (id.isEmpty()) {
            QCOMPARE(outcome.apiError->which(), Case::invalidResponse);
            return;
        }
        QVERIFY(!outcome.failed());
        QCOMPARE(result, id);
    }

    void uploadSendsBytesAndEncodedQuery()
    {
        // The length is given because the data starts with a zero byte, where a C string would end
        // at once. The ten bytes are the nine written ones and the literal's closing zero. None
        // may be lost or changed on the way, line ends included.
        const QByteArray bytes("\x00\xff raw \r\n", 10);
        // Each special character would damage an unencoded query: "&" would start a new parameter,
        // "#" would cut the rest off, and "+" could be read as a space. The "é" checks that the
        // name is sent as UTF-8.
        const QString name = QString::fromUtf8("my photo+1&x=y#é.jpg");
        QCOMPARE(await(upload(bytes, name, QStringLiteral("image/ref"), m_key)), QStringLiteral("att-42"));
        const auto uploads = fake().media().uploads();
        QCOMPARE(uploads.size(), size_t(1));
        QCOMPARE(QString::fromStdString(uploads[0].name), name);
        QCOMPARE(uploads[0].kind, std::string("image/ref"));
        QCOMPARE(QByteArray::fromStdString(uploads[0].bytes), bytes);
        const std::string target = last().request.target;
        QVERIFY(target.find("?kind=") != std::string::npos);
        QVERIFY(target.find("kind=") < target.find("&name="));
    }

    void submitBodies()
    {
        Mode mode;
        mode.model = QStringLiteral("motion-1");
        mode.group = QStringLiteral("video");
        const json params = {{"n", 2}, {"watermark", false}, {"size", "1024x1024"}, {"cfg", 7.5}};
        QCOMPARE(await(submit(mode, QStringLiteral("a fox"), params, {}, m_key)), QStringLiteral("job-1"));
        // Second submit in the same test, hence "job-2". It has an empty prompt and a reference
        // list without entries, to see which empty parts are still sent.
        QCOMPARE(await(submit(mode, QString(), json::object(), {{QStringLiteral("images"), {"att-1", "att-2"}}, {QStringLiteral("empty"), {}}}, m_key)),
                 QStringLiteral("job-2"));
        const auto bodies = fake().media().submits();
        // The whole body is compared, so an extra field would fail as well. With no references
        // given, "refs" is left out entirely.
        QCOMPARE(bodies[0], json({{"kind", "video"}, {"model", "motion-1"}, {"prompt", "a fox"}, {"params", params}}));
        QVERIFY(!bodies[0].contains("refs"));
        // Once there are references, an empty list among them is kept as an empty array and not
        // dropped.
        QCOMPARE(bodies[1]["refs"], json({{"images", {"att-1", "att-2"}}, {"empty", json::array()}}));
        QCOMPARE(bodies[1]["prompt"], json(""));
        // Needs its own check, because the JSON library treats 2 and 2.0 as equal and the
        // comparison above would not notice a number turned into a double.
        QVERIFY(bodies[0]["params"]["n"].is_number_integer());
    }

    void submitRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("402") << 402 << "Insufficient balance";
        QTest::newRow("400") << 400 << "bad params";
        QTest::newRow("500") << 500 << "boom";
    }
    void submitRefusals()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        fake().media().refuseSubmits(ServiceReplies::keyError(status, message.toStdString()));
        const Outcome outcome = outcomeOf([&] { run(QStringLiteral("submit"), m_key); });
        QCOMPARE(outcome.apiError->which(), Case::httpError);
        QCOMPARE(outcome.apiError->statusCode(), status);
        QCOMPARE(outcome.apiError->message(), message);
        // The fake records a submit even when it refuses it. One entry therefore shows that the
        // client does not send it again, not even after a 500.
        QCOMPARE(fake().media().submits().size(), size_t(1));
    }

    // All replies here are 200 with a JSON object, but none has a non-empty text at generation.id.
    // The last row shows that an "id" at the top level is not used instead.
    void submitReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("id empty") << QByteArray(R"({"generation":{"id":""}})");
        QTest::newRow("id number") << QByteArray(R"({"generation":{"id":7}})");
        QTest::newRow("generation array") << QByteArray(R"({"generation":[{"id":"a"}]})");
        QTest::newRow("no generation") << QByteArray(R"({"id":"a"})");
    }
    void submitReplies()
    {
        QFETCH(QByteArray, body);
        core().addRule(ServiceRule::on("POST", "workspace/api/generate/submit").answer(FakeReply::text(body.toStdString(), 200, "application/json")));
        QCOMPARE(outcomeOf([&] { run(QStringLiteral("submit"), m_key); }).apiError->which(), Case::invalidResponse);
    }

    void records_data()
    {
        QTest::addColumn<QByteArray>("generation");
        QTest::addColumn<QString>("expected"); // id|status|results|error, or "invalid"
        QTest::newRow("full") << QByteArray("{\"id\":\"j\",\"status\":\"completed\",\"results\":[\"/files/a.png\",\"https://x/b\"],\"error\":\"e\"}")
                              << "j|completed|/files/a.png,https://x/b|e";
        // A missing status is read as "processing", so the job counts as still running. The id in
        // the reply is used when there is one.
        QTest::newRow("no status") << QByteArray(R"({"id":"j"})") << "j|processing||<none>";
        // Without an id in the reply, the record gets the id that was asked for, here "job 1/a?b".
        QTest::newRow("status not text") << QByteArray(R"({"status":3})") << "job 1/a?b|processing||<none>";
        QTest::newRow("wrong case kept") << QByteArray(R"({"status":"Completed"})") << "job 1/a?b|Completed||<none>";
        // One entry that is not text empties the whole list: ["a",1] gives no results, not just
        // "a". The status is kept.
        QTest::newRow("number among results") << QByteArray(R"({"status":"completed","results":["a",1]})") << "job 1/a?b|completed||<none>";
        QTest::newRow("results not array") << QByteArray(R"({"results":"a"})") << "job 1/a?b|processing||<none>";
        QTest::newRow("error not text") << QByteArray(R"({"status":"failed","error":{"m":1}})") << "job 1/a?b|failed||<none>";
        QTest::newRow("generation array") << QByteArray(R"([])") << "invalid";
        QTest::newRow("generation null") << QByteArray("null") << "invalid";
    }
    void records()
    {
        QFETCH(QByteArray, generation);
        QFETCH(QString, expected);
        const std::string id = "job 1/a?b";
        fake().media().addJob(id, {MediaModule::record(json::parse(generation.toStdString()))});
        Generation record;
        const Outcome outcome = outcomeOf([&] { record = await(fetchGeneration(QString::fromStdString(id), m_key)); });
        // The id arrives whole: a space and "?" encoded, the "/" kept as a separator.
        QCOMPARE(last().request.target, std::string("/workspace/api/generate/record/job%201/a%3Fb"));
        // The target was checked before this branch, so the invalid rows also prove that the id
        // was encoded correctly.
        if (expected == QLatin1String("invalid")) {
            QCOMPARE(outcome.apiError->which(), Case::invalidResponse);
            return;
        }
        QVERIFY(!outcome.failed());
        QCOMPARE(QStringList({record.id, record.status, record.results.join(QLatin1Char(',')), record.error.value_or("<none>")})
                     .join(QLatin1Char('|')),
                 expected);
    }

    void unknownJobIsA404()
    {
        const Outcome outcome = outcomeOf([&] { await(fetchGeneration(QStringLiteral("gone"), m_key)); });
        QCOMPARE(outcome.apiError->which(), Case::httpError);
        QCOMPARE(outcome.apiError->statusCode(), 404);
    }

    void jobsFollowTheirScript()
    {
        // Each fetch uses up one step of the script, and the 503 counts as a step too. The last
        // step repeats: the third and fourth fetch both see "completed".
        fake().media().addJob("j", {MediaModule::status("queued"), ServiceReplies::keyError(503, "busy"),
                                    MediaModule::status("completed", {"/files/x.png"})});
        QCOMPARE(await(fetchGeneration(QStringLiteral("j"), m_key)).status, QStringLiteral("queued"));
        QCOMPARE(outcomeOf([&] { await(fetchGeneration(QStringLiteral("j"), m_key)); }).apiError->statusCode(), 503);
        QCOMPARE(await(fetchGeneration(QStringLiteral("j"), m_key)).results, QStringList{"/files/x.png"});
        QCOMPARE(await(fetchGeneration(QStringLiteral("j"), m_key)).status, QStringLiteral("completed"));
        // A held job moves only on command.
        fake().media().addJob("h", {MediaModule::status("queued"), MediaModule::status("running")}, true);
        QCOMPARE(await(fetchGeneration(QStringLiteral("h"), m_key)).status, QStringLiteral("queued"));
        QCOMPARE(await(fetchGeneration(QStringLiteral("h"), m_key)).status, QStringLiteral("queued"));
        fake().media().advanceJob("h");
        QCOMPARE(await(fetchGeneration(QStringLiteral("h"), m_key)).status, QStringLiteral("running"));
        // Three fetches were counted although the job moved only once, so fetching a held job is
        // recorded without advancing it.
        QCOMPARE(fake().media().recordFetches("h"), 3);
    }

    void stalledReplyTimesOut()
    {
        setIdleTimeoutOverride(std::chrono::milliseconds(300));
        // Two kinds of silence are covered: a reply that stalls after it has begun, and one held
        // under a name this test never releases.
        core().addRule(ServiceRule::on("GET", "workspace/api/generate/models").answer(FakeReply::json(json::object()).thenStall()));
        core().addRule(ServiceRule::on("GET", "workspace/api/models").answer(FakeReply::json(json::object()).heldBy("never")));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(outcomeOf([&] { await(fetchCatalog(m_key), 10000); }).apiError->which(), Case::timeout);
        QCOMPARE(outcomeOf([&] { await(fetchModels(m_key), 10000); }).apiError->which(), Case::timeout);
        // Two idle timeouts of 300 ms take about 600 ms. The bound leaves room for slow machines
        // yet stays below the 10000 given to await(), so the client's own timeout must have ended
        // both calls.
        QVERIFY(timer.elapsed() < 8000);
    }

    void droppedConnectionIsOffline()
    {
        core().addRule(ServiceRule::on("GET", "workspace/api/generate/models").answer(FakeReply::json(json::object()).dropped()));
        const Outcome outcome = outcomeOf([&] { await(fetchCatalog(m_key)); });
        QVERIFY(outcome.apiError);
        QCOMPARE(outcome.apiError->which(), Case::offline);
    }

    void cancellationIsNoError()
    {
        // Holding the reply keeps the submit pending, so that the cancel after 200 ms meets a
        // request still under way.
        core().addRule(ServiceRule::on("POST", "workspace/api/generate/submit").answer(FakeReply::json(json::object()).heldBy("later")));
        CancelToken token;
        // The lambda cancels its own copy of the token, so copies have to share one state for the
        // call to notice. The timer fires while await() runs the event loop.
        QTimer::singleShot(200, [token] { token.cancel(); });
        Mode mode;
        mode.model = QStringLiteral("m");
        const Outcome outcome = outcomeOf([&] { await(submit(mode, QStringLiteral("p"), json::object(), {}, m_key, token)); });
        core().release("later");
        QVERIFY(outcome.cancelled);
        // Cancelling is reported apart from errors: the outcome is marked cancelled and carries no
        // APIError, so callers need not show a message.
        QVERIFY(!outcome.apiError);
        CancelToken early;
        // A token cancelled before the call starts must give the same outcome as one cancelled
        // midway.
        early.cancel();
        QVERIFY(outcomeOf([&] { await(fetchCatalog(m_key, early)); }).cancelled);
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
HALVERN_TEST(GenerationClientTest)
#include "GenerationClientTest.moc"
