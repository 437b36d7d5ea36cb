/*
 * Drives streamStep against a fake HTTP server in the messages and chat completions dialects, and
 * checks what is sent and what comes back. A test queues named replies, builds a history in an
 * in-memory store, awaits the step, then compares the outcome and the recorded requests. The
 * tables cover how a stream's end is judged, when a request is repeated and when tools are
 * dropped. The memory of refused tools outlives a single test, so init clears it along with making
 * a new server.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/media/MediaFolder.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/log/LogCapture.h"
#include "providers/OpenAIDialect.h"
#include "providers/StreamDriver.h"
#include "providers/ToolSupportMemory.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace std::chrono_literals;

namespace {

// UTC keeps the records' times independent of the machine's time zone.
QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// A conversation in an in-memory store.
class History {
public:
    History()
        : container(ModelContainer::inMemory(storeSchema())), context(container->mainContext()),
          conversation(context->insert(std::make_unique<ConversationRecord>(
              QUuid::createUuid(), QStringLiteral("Chat"), std::nullopt, QString(), QStringLiteral("medium"), QString(),
              at(0), at(0))))
    {
    }
    // Appends a message one second after the one before it: the first is at 1000 ms, the second at
    // 2000 ms, both later than the conversation's own time of 0. Distinct times give the history
    // one clear order.
    void add(MessageRole role, const QString &content, const QList<MessagePart> &parts = {})
    {
        auto *m = context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), role, content,
                                                                  at(1000 * (messages.size() + 1)), false, conversation));
        if (!parts.isEmpty())
            m->setParts(parts);
        messages.append(m);
    }
    // Members are initialised in the order they are declared. The context comes from the container
    // and the conversation is inserted through the context, so these three must keep their order.
    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<ModelContext> context;
    ConversationRecord *conversation;
    // Plain pointers to records whose unique_ptr was handed to the context, so use them no longer
    // than this object lives.
    QList<MessageRecord *> messages;
};

// Sends the first count events, one chunk each, and then ends the body properly. That differs from
// cutStream, which drops the connection. The default SIZE_MAX means every event, since the loop
// also stops at the end of the list.
FakeReply eventsReply(const std::vector<std::string> &events, size_t count = SIZE_MAX)
{
    std::vector<FakeChunk> chunks;
    for (size_t i = 0; i < events.size() && i < count; ++i)
        chunks.push_back({events[i]});
    return FakeReply::stream(std::move(chunks));
}

// The replies the tables name, in either dialect.
FakeReply scripted(ProviderKind kind, const QString &name)
{
    const bool anthropic = kind == ProviderKind::anthropic;
    // Wraps the status and message in the error body of the dialect under test.
    const auto error = [&](int status, const std::string &message) {
        return anthropic ? ProviderFake::anthropicError(status, message) : ProviderFake::openAIError(status, message);
    };
    if (name.startsWith(u"http")) { // "http<status>:<message>"
        // The first colon ends the status, so later ones stay in the message. In "http400:Unknown
        // parameter: 'x'" the colon is at 7, mid(4, 3) gives "400", and the rest is "Unknown
        // parameter: 'x'".
        const int colon = name.indexOf(u':');
        return error(name.mid(4, colon - 4).toInt(), name.mid(colon + 1).toStdString());
    }
    ChatScript chat;
    MessagesScript messages;
    // The text comes in two pieces so that a stream can be stopped between them. A whole reply
    // reads "Hello", a cut one "Hel".
    chat.text = messages.text = {"Hel", "lo"};
    if (name == u"full")
        return anthropic ? ProviderFake::messagesStream(messages) : ProviderFake::chatCompletionsStream(chat);
    if (name == u"length") {
        // Each dialect has its own word for a reply stopped by the token limit.
        chat.finishReason = "length";
        messages.stopReason = "max_tokens";
        return anthropic ? ProviderFake::messagesStream(messages) : ProviderFake::chatCompletionsStream(chat);
    }
    if (name == u"call") {
        chat.text = messages.text = {};
        chat.toolCalls = messages.toolUses = {{"call_1", "ls", {"{}"}}};
        return anthropic ? ProviderFake::messagesStream(messages) : ProviderFake::chatCompletionsStream(chat);
    }
    // A properly finished stream with reasoning but neither text nor a tool call. The signature
    // belongs to the messages dialect's thinking, so the chat script has none.
    if (name == u"reasoningOnly") {
        chat.text = messages.text = {};
        chat.reasoning = messages.thinking = {"hmm"};
        messages.signature = "s";
        return anthropic ? ProviderFake::messagesStream(messages) : ProviderFake::chatCompletionsStream(chat);
    }
    // These lists hold the events of the "Hello" text. The tool cuts below change the scripts
    // afterwards and so must build their own lists.
    const auto chatEvents = ProviderFake::chatCompletionEvents(chat);
    const auto messageEvents = ProviderFake::messagesEvents(messages);
    // "<cut>/close": the server drops the connection after those events without the last chunk;
    // "<cut>/midChunk": it drops it in the middle of the next event's chunk.
    if (const qsizetype slash = name.indexOf(u'/'); slash > 0) {
        const QString cut = name.left(slash);
        // "textCut/midChunk" splits into "textCut" and true. Any other word after the slash, such
        // as "close", means a drop between chunks.
        const bool midChunk = name.mid(slash + 1) == u"midChunk";
        if (cut == u"none") // nothing after the head
            return ProviderFake::cutStream(anthropic ? messageEvents : chatEvents, 0, midChunk);
        // The dialects need different numbers of events to reach the first text piece: four for
        // messages, two for chat. Both counts stop before "lo".
        if (cut == u"textCut") // the opening event and the text
            return ProviderFake::cutStream(anthropic ? messageEvents : chatEvents, anthropic ? 4 : 2, midChunk);
        if (cut == u"toolCut") { // a tool call started
            chat.text = messages.text = {};
            // The arguments come in two fragments that join to {"path":1}. The cut falls before
            // the events that finish the call.
            chat.toolCalls = messages.toolUses = {{"call_1", "ls", {"{\"pa", "th\":1}"}}};
            return ProviderFake::cutStream(anthropic ? ProviderFake::messagesEvents(messages)
                                                     : ProviderFake::chatCompletionEvents(chat),
                                           anthropic ? 4 : 3, midChunk);
        }
    }
    // The body ends in good order here, unlike "none/close", where the connection drops. The
    // completion rules expect the same treatment for both.
    if (name == u"empty") // only the opening event, then the body ends
        return eventsReply(anthropic ? messageEvents : chatEvents, 1);
    if (name == u"textCut") // the opening event and the text, no end
        return eventsReply(anthropic ? messageEvents : chatEvents, anthropic ? 4 : 2);
    if (name == u"doneOnly") { // text, then "[DONE]" without a finish reason
        auto events = anthropic ? messageEvents : chatEvents;
        // Keeps the events up to "Hel" and drops the rest, including the one that carries the
        // finish reason, before the end marker is added.
        events.resize(anthropic ? 4 : 2);
        events.push_back("data: [DONE]\n\n");
        return eventsReply(events);
    }
    if (name == u"toolCut") { // a tool call started, then the body ends
        chat.text = messages.text = {};
        chat.toolCalls = messages.toolUses = {{"call_1", "ls", {"{\"pa", "th\":1}"}}};
        return eventsReply(anthropic ? ProviderFake::messagesEvents(messages) : ProviderFake::chatCompletionEvents(chat),
                           anthropic ? 4 : 3);
    }
    if (name == u"json") // a whole reply, not a stream
        return anthropic ? ProviderFake::message(messages) : ProviderFake::chatCompletion(chat);
    // A misspelt name, or an unknown cut before a slash, falls through to here and stops the run
    // instead of quietly testing some other reply.
    qFatal("unknown reply %s", qPrintable(name));
}

// Runs a step and turns its result or its error into one string, so a table needs a single
// expected column. A success reads like "ok:text:Hello" and an HTTP failure like "http401:bad
// key". An exception that is neither APIError nor Cancelled passes through to the caller.
QString outcome(const std::function<StreamedStep()> &run)
{
    try {
        const StreamedStep step = run();
        return QStringLiteral("ok:") + describe(step.parts).join(u'|');
    } catch (const APIError &e) {
        if (e.which() == APIError::Case::httpError)
            return QStringLiteral("http%1:%2").arg(e.statusCode()).arg(e.message());
        if (e.which() == APIError::Case::provider)
            return QStringLiteral("provider:") + e.message();
        // The other cases are told apart by their number alone; their message is not compared.
        return QStringLiteral("error:%1").arg(int(e.which()));
    } catch (const Cancelled &) {
        return QStringLiteral("cancelled");
    }
}

// Must build the same string as the last APIError branch of outcome, or the expected values stop
// matching.
QString caseText(APIError::Case c)
{
    return QStringLiteral("error:%1").arg(int(c));
}

// Tests pass this list to offer a tool, and an empty one to offer none. That choice matters
// because a step without tools has nothing to drop on a retry.
const QList<AgentToolDefinition> tools{{"ls", "Lists files", R"({"type":"object","properties":{}})"}};

} // namespace

// Qt Test runs the private slots as tests, apart from init, cleanup and the _data functions. The
// helpers stand outside that section so that they are not run.
class StreamStepTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> server;

    // The provider lists exactly one model, with both of its flags on. A test that asks for
    // another id gets the treatment of an unlisted model.
    ProviderSettings provider(ProviderKind kind, const QString &model = QStringLiteral("m-1"))
    {
        return ProviderSettings(true, server->baseUrl() + QStringLiteral("/v1"), kind,
                                {ModelOption{model, model, true, true}});
    }
    // Queues replies in the order the requests should meet them. Many rows add a spare "full" at
    // the end: an unwanted repeat would then succeed, and show up in the result and the request
    // count.
    void enqueue(ProviderKind kind, const QStringList &replies)
    {
        const std::string path = kind == ProviderKind::anthropic ? "/v1/messages" : "/v1/chat/completions";
        for (const QString &name : replies)
            server->enqueue("POST", path, scripted(kind, name));
    }

private slots:
    // Runs before each test and each data row. Without the removal, a refusal remembered in one
    // row could make a later step leave out its tools.
    void init()
    {
        server = std::make_unique<FakeHttpServer>();
        UserDefaults::standard().remove(QString::fromLatin1(toolsUnsupportedKey));
    }
    void cleanup() { server.reset(); }

    void sendsEachDialectsRequest_data()
    {
        QTest::addColumn<ProviderKind>("kind");
        QTest::newRow("messages") << ProviderKind::anthropic;
        QTest::newRow("chat completions") << ProviderKind::openAI;
    }
    void sendsEachDialectsRequest()
    {
        QFETCH(ProviderKind, kind);
        enqueue(kind, {"full"});
        History h;
        h.add(MessageRole::user, "one");
        h.add(MessageRole::user, "two");
        // The spaces around the key are deliberate: the headers below must carry it trimmed, as
        // "key".
        auto run = streamStep(provider(kind, "claude-opus-4-7"), " key ", "claude-opus-4-7", h.messages, "Be brief.",
                                    ReasoningLevel::high, tools, {});
        const StreamedStep step = await(run);
        QCOMPARE(describe(step.parts), QStringList{"text:Hello"});

        const FakeRequest request = *server->lastRequest();
        QCOMPARE(request.header("Accept").value_or(""), std::string("text/event-stream, application/json"));
        QCOMPARE(request.header("Content-Type").value_or(""), std::string("application/json"));
        const nlohmann::json body = request.json();
        QCOMPARE(body["stream"], nlohmann::json(true));
        if (kind == ProviderKind::anthropic) {
            QCOMPARE(request.header("x-api-key").value_or(""), std::string("key"));
            QCOMPARE(request.header("anthropic-version").value_or(""), std::string("2023-06-01"));
            QVERIFY(!request.header("Authorization"));
            // With a listed model and high effort the limit is 32000. The unlisted model in the
            // next test gets 8192.
            QCOMPARE(body["max_tokens"], nlohmann::json(32000));
            QCOMPARE(body["output_config"]["effort"], nlohmann::json("high"));
            QCOMPARE(body["system"], nlohmann::json("Be brief."));
            // The two user messages are merged into one, and the system text travels in its own
            // field, so one message remains.
            QCOMPARE(body["messages"].size(), size_t(1));
            QCOMPARE(body["messages"][0]["role"], nlohmann::json("user"));
            QCOMPARE(body["tools"][0]["name"], nlohmann::json("ls"));
        } else {
            // The chat dialect sends the key as a bearer token and must not send the other
            // dialect's key header as well.
            QCOMPARE(request.header("Authorization").value_or(""), std::string("Bearer key"));
            QVERIFY(!request.header("x-api-key"));
            QCOMPARE(body["reasoning_effort"], nlohmann::json("high"));
            QVERIFY(!body.contains("thinking")); // the loopback host takes no thinking switch
            QCOMPARE(body["messages"][0], nlohmann::json::parse(R"({"role":"system","content":"Be brief."})"));
            // The system text is a message of its own in this dialect, so the merged user message
            // makes two.
            QCOMPARE(body["messages"].size(), size_t(2)); // history merges the two user messages
            QCOMPARE(body["tools"][0]["function"]["name"], nlohmann::json("ls"));
        }
    }

    void unlistedModelGetsNoReasoning_data() { sendsEachDialectsRequest_data(); }
    void unlistedModelGetsNoReasoning()
    {
        QFETCH(ProviderKind, kind);
        enqueue(kind, {"full"});
        History h;
        h.add(MessageRole::user, "q");
        // The provider lists "listed" while the step asks for another id, at the highest level.
        // The level has to be dropped rather than sent to a model whose abilities are unknown.
        auto run = streamStep(provider(kind, "listed"), "k", "claude-opus-4-7", h.messages, "", ReasoningLevel::max,
                                    {}, {});
        await(run);
        const nlohmann::json body = server->lastRequest()->json();
        QVERIFY(!body.contains("thinking"));
        QVERIFY(!body.contains("reasoning_effort"));
        QVERIFY(!body.contains("tools"));
        // Without reasoning the messages dialect still sends a token limit, the smaller one.
        if (kind == ProviderKind::anthropic)
            QCOMPARE(body["max_tokens"], nlohmann::json(8192));
    }

    // How a stream ends decides between a result, one resend and the early-end error.
    void streamCompletionRules_data()
    {
        QTest::addColumn<ProviderKind>("kind");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("requests");
        // The error expected when a stream stops too soon and no resend is left or allowed.
        const QString early = QStringLiteral("provider:") + QString::fromLatin1(earlyEndMessage);
        for (const auto &[kind, tag] : {std::pair(ProviderKind::anthropic, "messages"), std::pair(ProviderKind::openAI, "chat")}) {
            // Starts a row named after the dialect and fills in the kind. The caller adds the rest
            // in column order: replies, expected outcome, number of requests.
            const auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", tag, name) << kind; };
            row("complete") << QStringList{"full"} << "ok:text:Hello" << 1;
            row("done without finish") << QStringList{"doneOnly"} << "ok:text:Hel" << 1;
            // Text that has already arrived is kept even though no finish reason came, so nothing
            // is sent again.
            row("text then end: accepted") << QStringList{"textCut"} << "ok:text:Hel" << 1;
            row("empty then full: one resend") << QStringList{"empty", "full"} << "ok:text:Hello" << 2;
            // One resend is the limit. The third reply would work, but it must stay in the queue.
            row("empty twice") << QStringList{"empty", "empty", "full"} << early << 2;
            // Half a tool call can be neither used nor resent, so the step fails at once although
            // a good reply is waiting.
            row("cut in a tool call: no resend") << QStringList{"toolCut", "full"} << early << 1;
            // The server cuts the connection: the same rules, never "offline", a fixed request count.
            for (const char *how : {"close", "midChunk"}) {
                // Builds the name that scripted splits again, for example "toolCut/midChunk".
                const auto cut = [&](const char *what) { return QStringLiteral("%1/%2").arg(QLatin1String(what), QLatin1String(how)); };
                QTest::addRow("%s: cut (%s) after text: kept", tag, how) << kind << QStringList{cut("textCut"), "full"}
                                                                       << "ok:text:Hel" << 1;
                QTest::addRow("%s: cut (%s) in a tool call: no resend", tag, how)
                    << kind << QStringList{cut("toolCut"), "full"} << early << 1;
                // With no event received there is nothing to lose, so a dropped connection earns
                // the same single resend as an empty body.
                QTest::addRow("%s: cut (%s) before any event, then full", tag, how)
                    << kind << QStringList{cut("none"), "full"} << "ok:text:Hello" << 2;
                QTest::addRow("%s: cut (%s) before any event twice", tag, how)
                    << kind << QStringList{cut("none"), cut("none"), "full"} << early << 2;
            }
            // A server may ignore the streaming request and answer with one JSON object, which
            // still counts as a full result.
            row("whole JSON reply") << QStringList{"json"} << "ok:text:Hello" << 1;
            // The notice is a text part of its own after the reply, so the reply's text stays as
            // it came.
            row("length cut notice") << QStringList{"length"} << "ok:text:Hello|text:" + QString::fromLatin1(lengthCutNotice) << 1;
            row("http error unchanged") << QStringList{"http401:bad key"} << "http401:bad key" << 1;
        }
        // A refusal that names stream_options is answered by one more request without that field.
        QTest::newRow("chat: stream_options refused once")
            << ProviderKind::openAI << QStringList{"http400:Unknown parameter: 'stream_options'.", "full"} << "ok:text:Hello" << 2;
        // The second refusal is returned as it is, although a third reply would have worked.
        QTest::newRow("chat: stream_options refused twice")
            << ProviderKind::openAI
            << QStringList{"http400:stream_options is not supported", "http400:stream_options is not supported", "full"}
            << "http400:stream_options is not supported" << 2;
        // The two repeats do not use up each other's single try: empty leads to a resend, the 422
        // to a request without stream_options, and the third reply succeeds.
        QTest::newRow("chat: resend and fallback are independent")
            << ProviderKind::openAI << QStringList{"empty", "http422:bad stream_options", "full"} << "ok:text:Hello" << 3;
        // The status matters as well as the text: a 500 is passed on after one request.
        QTest::newRow("chat: 500 mentioning stream_options is not a fallback")
            << ProviderKind::openAI << QStringList{"http500:stream_options broke", "full"} << "http500:stream_options broke"
            << 1;
    }
    void streamCompletionRules()
    {
        QFETCH(ProviderKind, kind);
        QFETCH(QStringList, replies);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        enqueue(kind, replies);
        History h;
        h.add(MessageRole::user, "q");
        QList<QStringList> partials;
        const QString result = outcome([&] {
            // Each update is stored as text, so the last one can be compared with the returned
            // parts.
            auto run = streamStep(provider(kind), "k", "m-1", h.messages, "", ReasoningLevel::off, {},
                                  [&](const QList<MessagePart> &parts) { partials << describe(parts); });
            return await(run);
        });
        QCOMPARE(result, expected);
        QCOMPARE(int(server->requestCount()), requests);
        // Picks out the rows where stream_options was refused first: the field must be in the
        // first body and gone from the second.
        if (requests == 2 && kind == ProviderKind::openAI && replies[0].startsWith(u"http400")) {
            QVERIFY(server->requests()[0].json().contains("stream_options"));
            QVERIFY(!server->requests()[1].json().contains("stream_options"));
        }
        if (result.startsWith(u"ok:") && !replies.contains(QStringLiteral("json"))) {
            QVERIFY(!partials.isEmpty()); // the final parts always reach the caller
            // section() keeps what stands before the first "|text:[", so "ok:text:Hello|text:[..."
            // is compared as "ok:text:Hello". A result without that mark is compared whole.
            QCOMPARE(QStringLiteral("ok:") + partials.last().join(u'|'), result.section(QStringLiteral("|text:["), 0, 0));
        }
        // A whole JSON reply has no partial states, so the callback must stay silent and the
        // caller relies on the result.
        if (replies.contains(QStringLiteral("json")))
            QVERIFY(partials.isEmpty());
    }

    // The retry without tools and its 72-hour memory.
    void toolsRetryRules_data()
    {
        QTest::addColumn<ProviderKind>("kind");
        QTest::addColumn<bool>("historyHasToolCall");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("toolsSent"); // per request: y or n
        QTest::addColumn<bool>("remembered");
        // The text names tools and the status is 400, which together count as a refusal of tools.
        const QString tools400 = QStringLiteral("http400:The parameter tools is not supported for this model");
        for (const auto &[kind, tag] : {std::pair(ProviderKind::anthropic, "messages"), std::pair(ProviderKind::openAI, "chat")}) {
            // The caller adds the remaining columns in order, beginning with whether the history
            // holds a tool call.
            const auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", tag, name) << kind; };
            row("tools refused, retry works") << false << QStringList{tools400, "full"} << "ok:text:Hello" << "yn" << true;
            // With a tool call already in the history the tools are not dropped. The refusal
            // itself is returned and nothing is remembered.
            row("tools refused with tool history") << true << QStringList{tools400, "full"} << tools400 << "y" << false;
            // A 401 is about the key, so the word "function" in its text must not trigger a retry.
            row("401 with function: no retry") << false << QStringList{"http401:function calling denied", "full"}
                                               << "http401:function calling denied" << "y" << false;
            row("501: retry whatever the text") << false << QStringList{"http501:nope", "full"} << "ok:text:Hello" << "yn"
                                                << true;
            row("503 mentioning tool: retry") << false << QStringList{"http503:tool use unavailable", "full"}
                                              << "ok:text:Hello" << "yn" << true;
            row("503 otherwise: no retry") << false << QStringList{"http503:overloaded", "full"} << "http503:overloaded"
                                           << "y" << false;
            // Reasoning without an answer is treated like a refusal while tools are on offer, and
            // success without them is remembered.
            row("reasoning only: retry") << false << QStringList{"reasoningOnly", "full"} << "ok:text:Hello" << "yn" << true;
            row("reasoning only with tool history") << true << QStringList{"reasoningOnly"}
                                                    << caseText(APIError::Case::invalidResponse) << "y" << false;
            // When the second try fails too, the caller sees the first error. Nothing is
            // remembered, because dropping the tools did not help.
            row("retry fails: first error wins") << false << QStringList{tools400, "http500:down"} << tools400 << "yn"
                                                 << false;
            row("retry empty: first error wins") << false << QStringList{"reasoningOnly", "reasoningOnly"}
                                                 << caseText(APIError::Case::invalidResponse) << "yn" << false;
            // A reply that holds just a tool call is a full result even without text.
            row("tool call reply returned") << false << QStringList{"call"} << "ok:call:call_1:ls:{}" << "y" << false;
        }
    }
    void toolsRetryRules()
    {
        QFETCH(ProviderKind, kind);
        QFETCH(bool, historyHasToolCall);
        QFETCH(QStringList, replies);
        QFETCH(QString, expected);
        QFETCH(QString, toolsSent);
        QFETCH(bool, remembered);
        enqueue(kind, replies);
        History h;
        h.add(MessageRole::user, "q");
        if (historyHasToolCall) {
            // The call and its result share the id "c1", so the history holds a finished exchange
            // and not an open call.
            h.add(MessageRole::assistant, "", {MessagePart(ToolCallPart{"c1", "ls", "{}"}),
                                               MessagePart(ToolResultPart{"c1", "a.txt", ToolResultPart::Outcome::success}),
                                               MessagePart(QStringLiteral("Listed."))});
            // Ends the history with a user turn, as in the rows without tool history.
            h.add(MessageRole::user, "again");
        }
        // Kept in a variable because its base URL is needed again below to look up the memory.
        const ProviderSettings settings = provider(kind);
        // Has to exist before the step runs, or the retry's log line would be missed.
        LogCapture log;
        const QString result = outcome([&] {
            auto run = streamStep(settings, "k", "m-1", h.messages, "", ReasoningLevel::off, tools, {});
            return await(run);
        });
        QCOMPARE(result, expected);
        // One letter per request in the order they arrived: "yn" means tools went out first and
        // were left out of the second request.
        QString sent;
        for (const FakeRequest &request : server->requests())
            sent += request.json().contains("tools") ? u'y' : u'n';
        QCOMPARE(sent, toolsSent);
        // The log line must appear exactly when a second request was made, whether or not that one
        // succeeded.
        QCOMPARE(log.contains("HalvernAI.network", "Retrying without tools for model m-1"), toolsSent.size() == 2);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(isToolsUnsupported(settings.baseURL, "m-1", now), remembered);

        if (remembered) { // the next step offers no tools
            // Both earlier replies are used up in the remembered rows, so this one answers the
            // next step.
            enqueue(kind, {"full"});
            auto again = streamStep(settings, "k", "m-1", h.messages, "", ReasoningLevel::off, tools, {});
            await(again);
            QVERIFY(!server->lastRequest()->json().contains("tools"));
        }
    }

    // The same reply that triggers a retry when tools are offered fails at once here, as there are
    // no tools to leave out. It is not resent either: unlike "empty", this stream finished
    // properly.
    void emptyReplyWithoutToolsIsInvalid()
    {
        enqueue(ProviderKind::openAI, {"reasoningOnly", "full"});
        History h;
        h.add(MessageRole::user, "q");
        const QString result = outcome([&] {
            auto run = streamStep(provider(ProviderKind::openAI), "k", "m-1", h.messages, "", ReasoningLevel::off, {}, {});
            return await(run);
        });
        QCOMPARE(result, caseText(APIError::Case::invalidResponse));
        QCOMPARE(server->requestCount(), size_t(1));
    }

    void checksTheProviderFirst_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("base");
        QTest::addColumn<int>("expected");
        using C = APIError::Case;
        // Every setting in this row is wrong, which shows that the enabled flag is checked before
        // the rest.
        QTest::newRow("disabled beats everything") << false << "" << "" << "ftp://x" << int(C::providerDisabled);
        // The key is trimmed before the check, so nothing but blanks counts as missing.
        QTest::newRow("blank key") << true << "  \n" << "m" << "https://h" << int(C::missingAPIKey);
        // Trimming cannot remove a line break inside the key, and such a key could not go into a
        // header, so it is reported as missing too.
        QTest::newRow("key with a line break inside") << true << "ab\ncd" << "m" << "https://h" << int(C::missingAPIKey);
        QTest::newRow("no model") << true << "k" << "" << "https://h" << int(C::missingModel);
        // A base without a scheme is refused. The next row shows that a scheme alone is not
        // enough, as ftp fails as well.
        QTest::newRow("bad base") << true << "k" << "m" << "host/v1" << int(C::invalidBaseURL);
        QTest::newRow("ftp base") << true << "k" << "m" << "ftp://host" << int(C::invalidBaseURL);
    }
    void checksTheProviderFirst()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, key);
        QFETCH(QString, model);
        QFETCH(QString, base);
        QFETCH(int, expected);
        History h;
        h.add(MessageRole::user, "q");
        const ProviderSettings settings(enabled, base, ProviderKind::openAI, {});
        const QString result = outcome([&] {
            auto run = streamStep(settings, key, model, h.messages, "", ReasoningLevel::off, {}, {});
            return await(run);
        });
        // The table holds the case as an int, so it is turned back before it is compared.
        QCOMPARE(result, caseText(APIError::Case(expected)));
        // The checks come before any network use, so a rejected step sends nothing.
        QCOMPARE(server->requestCount(), size_t(0));
    }

    // A model that sees images gets them (a data URL, a base64 source); any other model,
    // including one not in the provider's list, gets a note instead.
    void imagesGoOnlyToVisionModels_data()
    {
        QTest::addColumn<ProviderKind>("kind");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("sendsImage");
        QTest::newRow("messages, vision") << ProviderKind::anthropic << "m-1" << true;
        QTest::newRow("messages, unlisted") << ProviderKind::anthropic << "other" << false;
        QTest::newRow("chat, vision") << ProviderKind::openAI << "m-1" << true;
        QTest::newRow("chat, unlisted") << ProviderKind::openAI << "other" << false;
    }
    void imagesGoOnlyToVisionModels()
    {
        QFETCH(ProviderKind, kind);
        QFETCH(QString, model);
        QFETCH(bool, sendsImage);
        // A fresh id in the name keeps runs from overwriting each other's file in the media
        // folder.
        const QString name = QStringLiteral("pixel-%1.png").arg(QUuid::createUuid().toString(QUuid::Id128));
        QFile file(*mediaPath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PNGDATA");
        // Closing writes out the buffered bytes, which must be on disk before the step reads the
        // file.
        file.close();
        enqueue(kind, {"full"});
        History h;
        h.add(MessageRole::user, "look");
        h.messages.last()->setAttachmentsData(
            ChatAttachment::encodeList({ChatAttachment{QUuid::createUuid(), "image", name, name, "image/png"}}));
        auto run = streamStep(provider(kind), "k", model, h.messages, "", ReasoningLevel::off, {}, {});
        await(run);
        const std::string body = server->lastRequest()->body;
        // The seven bytes encode to "UE5HREFUQQ==", which is searched for in the raw body because
        // the dialects wrap it differently.
        const std::string base64 = QByteArray("PNGDATA").toBase64().toStdString();
        if (kind == ProviderKind::openAI)
            QCOMPARE(body.find("data:image/png;base64," + base64) != std::string::npos, sendsImage);
        else
            QCOMPARE(body.find("\"data\":\"" + base64 + "\"") != std::string::npos, sendsImage);
        // Looks for the bare data as well, so an unlisted model's request must not carry the image
        // in any other wrapping.
        QCOMPARE(body.find(base64) != std::string::npos, sendsImage);
    }

    // The record's kind, base URL and models are read when the step starts.
    void readsTheProviderRecord()
    {
        enqueue(ProviderKind::anthropic, {"full"});
        // The base URL ends in a space and, unlike the one from provider(), has no "/v1". The
        // request must still arrive at "/v1/messages".
        auto record = std::make_unique<ProviderRecord>(QUuid::createUuid(), "P", ProviderKind::anthropic,
                                                       ProviderCategory::chat, server->baseUrl() + " ",
                                                       QList<ModelOption>{{"claude-opus-4-7", "Opus", true, false}}, true,
                                                       "cred", at(0));
        History h;
        h.add(MessageRole::user, "q");
        auto run = streamStep(*record, "k", "claude-opus-4-7", h.messages, "", ReasoningLevel::medium, {}, {});
        // The record is destroyed before the step is awaited, so the step may not go back to it
        // once the call has returned.
        record.reset();
        QCOMPARE(describe(await(run).parts), QStringList{"text:Hello"});
        QCOMPARE(server->lastRequest()->path, std::string("/v1/messages"));
        QCOMPARE(server->lastRequest()->json()["output_config"]["effort"], nlohmann::json("medium"));
    }

    // An id of two spaces is accepted where an empty one gives missingModel. The model id is not
    // trimmed before that check, while the key is.
    void spacesOnlyModelIdPasses()
    {
        enqueue(ProviderKind::openAI, {"full"});
        History h;
        h.add(MessageRole::user, "q");
        auto run = streamStep(provider(ProviderKind::openAI), "k", "  ", h.messages, "", ReasoningLevel::off, {}, {});
        QCOMPARE(describe(await(run).parts), QStringList{"text:Hello"});
    }

    void cancellingAStalledStreamStopsUpdates_data() { sendsEachDialectsRequest_data(); }
    void cancellingAStalledStreamStopsUpdates()
    {
        QFETCH(ProviderKind, kind);
        ChatScript chat;
        MessagesScript messages;
        chat.text = messages.text = {"Hel"};
        const auto events = kind == ProviderKind::anthropic ? ProviderFake::messagesEvents(messages)
                                                            : ProviderFake::chatCompletionEvents(chat);
        // Sends enough events for "Hel" to arrive and holds back the end, so the step is left
        // waiting.
        FakeReply reply = eventsReply(events, kind == ProviderKind::anthropic ? 5 : 2);
        // Keeps the connection open without sending more. Without it the body would end and the
        // step would finish on its own.
        reply.thenStall();
        server->enqueue("POST", kind == ProviderKind::anthropic ? "/v1/messages" : "/v1/chat/completions", reply);
        History h;
        h.add(MessageRole::user, "q");
        CancelToken token;
        int updates = 0;
        // Starts at a value the counter cannot have, so the comparison below fails if the timer
        // has not fired.
        int updatesAtCancel = -1;
        // Fires while await is waiting, when the captured locals are still alive. The count is
        // taken before cancel(), so an update caused by the cancelling itself would be noticed.
        QTimer::singleShot(300ms, [&] {
            updatesAtCancel = updates;
            token.cancel();
        });
        const QString result = outcome([&] {
            // Tools are offered on purpose: a step with tools could be tried again without them,
            // and cancelling must not lead to that.
            auto run = streamStep(provider(kind), "k", "m-1", h.messages, "", ReasoningLevel::off, tools,
                                  [&](const QList<MessagePart> &) { ++updates; }, token);
            return await(run, 5000);
        });
        QCOMPARE(result, QStringLiteral("cancelled"));
        // Shows that the stream was already delivering, so the cancel really interrupted a running
        // reply.
        QVERIFY(updates >= 1);
        QCOMPARE(updates, updatesAtCancel);
        QCOMPARE(server->requestCount(), size_t(1)); // no retry after a stop
    }

    void recordsTheRequestIds()
    {
        FakeReply reply = scripted(ProviderKind::openAI, "full");
        // The header is set on the reply, so the id has to travel from the response into the sink.
        reply.withHeader(RequestIDSink::headerName, "req-7");
        server->enqueue("POST", "/v1/chat/completions", reply);
        History h;
        h.add(MessageRole::user, "q");
        // The sink is shared with the request context, which lets the test read the ids after the
        // step has ended.
        auto sink = std::make_shared<RequestIDSink>();
        auto run = streamStep(provider(ProviderKind::openAI), "k", "m-1", h.messages, "", ReasoningLevel::off, {}, {},
                              {}, RequestContext(sink));
        await(run);
        QCOMPARE(sink->collected(), QStringList{"req-7"});
    }
};

// As a class defined in a source file, it needs its moc code included after it.
HALVERN_TEST(StreamStepTest)
#include "StreamStepTest.moc"
