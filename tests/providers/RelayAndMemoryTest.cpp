/*
 * Checks the relay path and the memory of endpoints that refuse tools. Relay messages are first
 * shaped into a conversation, then sent with streamRelayReply to a fake HTTP server, and the
 * growing reply is passed on piece by piece. The memory tests write entries to a UserDefaults
 * store in a temporary directory, so they leave nothing behind, and pass the time in. Where a slot
 * has a twin ending in _data, Qt Test runs it once for each row the twin adds.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "providers/RelayReply.h"
#include "providers/ToolSupportMemory.h"

#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::fakes;
using namespace halvern::test;

namespace {

// Flattens a conversation into strings a table row can list. The system text comes first even when
// it is empty, which is why rows without one still expect "system:".
QStringList shape(const RelayConversation &c)
{
    QStringList out{QStringLiteral("system:") + c.systemText};
    for (const ChatPayloadMessage &m : c.messages)
        out << (m.role == MessageRole::user ? QStringLiteral("user:") : QStringLiteral("assistant:")) + m.content;
    return out;
}

} // namespace

class RelayAndMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void buildsTheRelayConversation_data()
    {
        QTest::addColumn<QList<RelayMessage>>("messages");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all system") << QList<RelayMessage>{{"system", "a"}, {"system", "b"}}
                                    << QStringList{"system:a\n\nb", "user:（继续）"};
        QTest::newRow("assistant first") << QList<RelayMessage>{{"system", "s"}, {"assistant", "hi"}, {"user", "yo"}}
                                         << QStringList{"system:s", "user:（继续）", "assistant:hi", "user:yo"};
        // An empty role and an unknown one such as "narrator" both count as user. Neighbours with
        // the same role become one message: "1" and "2" give "1\n\n2".
        QTest::newRow("runs merge") << QList<RelayMessage>{{"user", "1"}, {"", "2"}, {"assistant", "3"}, {"assistant", "4"},
                                                           {"narrator", "5"}}
                                    << QStringList{"system:", "user:1\n\n2", "assistant:3\n\n4", "user:5"};
        QTest::newRow("empty") << QList<RelayMessage>{} << QStringList{"system:", "user:（继续）"};
    }
    void buildsTheRelayConversation()
    {
        QFETCH(QList<RelayMessage>, messages);
        QFETCH(QStringList, expected);
        QCOMPARE(shape(relayConversation(messages)), expected);
    }

    // Each offer carries the whole text so far, and just the new tail goes out. After "Hel" and
    // "Hello" the pieces are "Hel" and "lo". The "Jello there" offer sends nothing and leaves the
    // sent text at "Hello", so the next offer yields " there".
    void forwardsOnlyGrowth()
    {
        QStringList pieces;
        RelayForwarder forwarder([&](const QString &piece) { pieces << piece; });
        forwarder.offer("Hel");
        forwarder.offer("Hel");
        forwarder.offer("Hello");
        forwarder.offer("Jello there"); // no longer begins with what was sent
        forwarder.offer("Hello there");
        QCOMPARE(pieces, (QStringList{"Hel", "lo", " there"}));
    }

    void relaysAReply_data()
    {
        QTest::addColumn<ProviderKind>("kind");
        QTest::newRow("messages") << ProviderKind::anthropic;
        QTest::newRow("chat") << ProviderKind::custom;
    }
    void relaysAReply()
    {
        QFETCH(ProviderKind, kind);
        FakeHttpServer server;
        ChatScript chat;
        MessagesScript messages;
        // Both scripts get the same text, so one set of checks serves either dialect.
        chat.text = messages.text = {"Once ", "upon ", "a time."};
        // The reasoning is scripted to show that it stays out of both the returned text and the
        // streamed pieces.
        chat.reasoning = messages.thinking = {"plot"};
        ProviderFake fake;
        fake.setChatScript(chat);
        fake.setMessagesScript(messages);
        fake.serve(server);
        QString streamed;
        const ProviderSettings provider(true, server.baseUrl(), kind, {});
        auto run = streamRelayReply(provider, "k", "m", {{"system", "Narrate."}, {"user", "Go"}},
                                    [&](const QString &piece) { streamed += piece; });
        const QString text = await(run);
        QCOMPARE(text, QStringLiteral("Once upon a time."));
        QCOMPARE(streamed, text);
        const nlohmann::json body = server.lastRequest()->json();
        // A relay offers no tools and asks for no reasoning in either dialect's field.
        QVERIFY(!body.contains("tools"));
        QVERIFY(!body.contains("thinking"));
        QVERIFY(!body.contains("reasoning_effort"));
    }

    // A stream that ends properly but holds thinking and no text is an error, not an empty reply.
    void reasoningOnlyRelayIsInvalid()
    {
        FakeHttpServer server;
        MessagesScript messages;
        messages.text = {};
        messages.thinking = {"just thinking"};
        server.enqueue("POST", "/v1/messages", ProviderFake::messagesStream(messages));
        const auto error = thrownBy<APIError>([&] {
            // Starting and awaiting both happen inside the lambda, so an error from either step
            // reaches thrownBy.
            auto run = streamRelayReply(ProviderSettings(true, server.baseUrl(), ProviderKind::anthropic, {}), "k", "m",
                                        {{"user", "Go"}}, {});
            await(run);
        });
        QVERIFY(error);
        QCOMPARE(error->which(), APIError::Case::invalidResponse);
    }

    void relayChecksTheProvider()
    {
        const auto error = thrownBy<APIError>([&] {
            auto run = streamRelayReply(ProviderSettings(false, "https://h", ProviderKind::openAI, {}), "k", "m", {}, {});
            await(run);
        });
        QVERIFY(error);
        QCOMPARE(error->which(), APIError::Case::providerDisabled);
    }

    void toolMemoryExpiresAfter72Hours_data()
    {
        QTest::addColumn<int>("ageHours");
        QTest::addColumn<bool>("suppressed");
        QTest::newRow("71 hours") << 71 << true;
        // The limit is exclusive: at exactly 72 hours (259200 seconds) the entry has expired.
        QTest::newRow("72 hours") << 72 << false;
        QTest::newRow("just now") << 0 << true;
    }
    void toolMemoryExpiresAfter72Hours()
    {
        QFETCH(int, ageHours);
        QFETCH(bool, suppressed);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("p.json"));
        // A fixed instant keeps the boundary rows exact, whatever the clock says.
        const QDateTime then = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        const QDateTime now = then.addSecs(qint64(ageHours) * 3600);
        rememberToolsUnsupported("https://Host/v1/", "Model-A", then, defaults);
        QCOMPARE(isToolsUnsupported("https://Host/v1/", "Model-A", now, defaults), suppressed);
        // A read never removes the old entry; the next write does.
        QVERIFY(defaults.dictionary(toolsUnsupportedKey)->contains("https://host/v1|Model-A"));
        // Writing an unrelated entry drops expired ones, so the first entry survives at 71 hours
        // and is gone at 72.
        rememberToolsUnsupported("https://other", "m", now, defaults);
        QCOMPARE(defaults.dictionary(toolsUnsupportedKey)->contains("https://host/v1|Model-A"), suppressed);
    }

    void toolMemoryKeys()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("p.json"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The key is built from a tidied URL: outer spaces and the last slash go and the host is
        // lowercased. The model id keeps its case, so "gpt-x" does not match "gpt-X".
        rememberToolsUnsupported(" https://HOST/v1/ ", "gpt-X", now, defaults);
        QVERIFY(isToolsUnsupported("https://host/v1", "gpt-X", now, defaults));
        QVERIFY(!isToolsUnsupported("https://host/v1", "gpt-x", now, defaults));
        // A stored value that is not all dates reads as an empty memory.
        defaults.setDictionary(toolsUnsupportedKey, {{"https://host/v1|gpt-X", "yesterday"}});
        QVERIFY(!isToolsUnsupported("https://host/v1", "gpt-X", now, defaults));
        // A value that is not a dictionary at all is also read as an empty memory.
        defaults.setString(toolsUnsupportedKey, "garbage");
        QVERIFY(!isToolsUnsupported("https://host/v1", "gpt-X", now, defaults));
    }

    void toolsUnsupportedErrorTable_data()
    {
        QTest::addColumn<int>("status"); // 0: a provider error
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("expected");
        QTest::newRow("provider mentions Tools") << 0 << "Tools are off" << true;
        QTest::newRow("provider other") << 0 << "overloaded" << false;
        QTest::newRow("400 function") << 400 << "Function calling unsupported" << true;
        QTest::newRow("404 tool") << 404 << "no tool endpoint" << true;
        QTest::newRow("422 other") << 422 << "bad" << false;
        // 501 counts whatever its text says, while 400 and 503 need a mention of tools or
        // functions.
        QTest::newRow("501 anything") << 501 << "" << true;
        QTest::newRow("503 tool") << 503 << "tool" << true;
        QTest::newRow("503 other") << 503 << "busy" << false;
        // 401 and 429 do not count even when the text names functions or tools.
        QTest::newRow("401 function") << 401 << "function" << false;
        QTest::newRow("429 tool") << 429 << "tool" << false;
    }
    void toolsUnsupportedErrorTable()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, expected);
        // Status 0 picks the provider error, which has no HTTP status and is judged by its
        // message.
        const APIError error = status == 0 ? APIError::provider(message) : APIError::httpError(status, message);
        QCOMPARE(isToolsUnsupportedError(error), expected);
        QVERIFY(!isToolsUnsupportedError(APIError(APIError::Case::timeout)));
    }
};

// The class lives in a source file, so its moc code is included below, after the definition.
HALVERN_TEST(RelayAndMemoryTest)
#include "RelayAndMemoryTest.moc"
