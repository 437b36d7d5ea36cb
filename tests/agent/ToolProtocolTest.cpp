/*
 * Checks the contract between an agent tool and its caller: what a tool inherits, how it is found
 * by name, how a returned text or a thrown exception turns into a ToolResultPart, and how string
 * arguments are read. The scripted tool picks its behaviour from its "mode" argument, so a test
 * steers it through the arguments it passes. Some tests await run directly to see the raw text,
 * while others go through executeToolCall to see what is wrapped around it. Waiting on the
 * coroutine with await keeps the test slots plain synchronous code.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "agent/core/AgentTool.h"

#include <QTest>

using namespace halvern;
using halvern::test::await;

namespace {

// A tool whose run returns or throws what it is told, and reports what the context held.
class ScriptedTool : public AgentTool {
public:
    explicit ScriptedTool(QString name, QString marker = {}) : m_name(std::move(name)), m_marker(std::move(marker)) {}
    AgentToolDefinition definition() const override { return { m_name, "scripted", "{\"type\":\"object\"}" }; }
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override
    {
        // Comes before the mode is read, so a cancelled token ends the call whatever was scripted.
        token.throwIfCancelled();
        // A missing mode becomes a null string, which matches none of the branches and falls
        // through to the plain return.
        const QString mode = stringArgument(arguments, "mode").value_or(QString());
        if (mode == "fail")
            throw AgentToolError(stringArgument(arguments, "text").value_or(QString()));
        // Not an AgentToolError, so executeToolCall has to cope with an exception from outside the
        // tool protocol.
        if (mode == "std")
            throw std::runtime_error("plain failure");
        if (mode == "context") {
            // Five fixed places, each a word or "-", so one string comparison shows which fields
            // were set. The conversation ID is tested with isNull, the others by their truth
            // value.
            co_return QString("%1 %2 %3 %4 %5")
                .arg(context.modelContext ? "ctx" : "-")
                .arg(context.conversationID.isNull() ? "-" : "conv")
                .arg(context.responseMessageID ? "msg" : "-")
                .arg(context.workspace ? "ws" : "-")
                .arg(context.model ? "model" : "-");
        }
        // The marker goes first so that the answer tells which of two tools with the same name
        // ran.
        co_return m_marker + stringArgument(arguments, "text").value_or(QString());
    }

private:
    QString m_name;
    QString m_marker;
};

// Values are C strings, so these arguments hold JSON strings; other kinds have to be parsed from
// text. An empty list gives an empty object, and a repeated key keeps the last value.
AgentToolArguments args(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    AgentToolArguments a = AgentToolArguments::object();
    for (const auto &[k, v] : pairs)
        a[k] = v;
    return a;
}

} // namespace

class ToolProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void defaultsOfATool()
    {
        ScriptedTool tool("t");
        const AgentToolArguments a = args({ { "x", "y" } });
        QCOMPARE(tool.accessClass(), AgentToolAccess::none);
        QVERIFY(!tool.summary(a));
        QCOMPARE(tool.ruleKey(a), QString());
        QVERIFY(!tool.isDangerousCall(a));
        QVERIFY(!tool.alwaysAsks());
        // Pins the number behind the enumerator: a change that shifts it fails here.
        QCOMPARE(int(AgentToolAccess::media), 4);
    }

    void findingTools()
    {
        // Two tools share a name and a third is capitalised, which covers both duplicates and
        // letter case.
        const QList<AgentToolPtr> tools = { std::make_shared<ScriptedTool>("read", "first:"),
                                            std::make_shared<ScriptedTool>("read", "second:"),
                                            std::make_shared<ScriptedTool>("Write") };
        QVERIFY(!findTool(tools, "missing"));
        // Case matters in both directions: "write" does not find "Write", and "READ" does not find
        // "read".
        QVERIFY(!findTool(tools, "write"));
        QVERIFY(!findTool(tools, "READ"));
        QVERIFY(findTool(tools, "Write"));
        const AgentToolPtr read = findTool(tools, "read");
        // Both candidates are called "read", so the marker in the output is what proves that the
        // earlier one in the list wins.
        QCOMPARE(await(read->run(args({ { "text", "x" } }), {}, {})), QString("first:x"));
    }

    void results_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("outcome");
        // The text argument is "Error: boom" in each row. Returned, it stays a success although it
        // reads like a failure; thrown, it gets the prefix once more, giving "Error: Error: boom".
        // The outcome therefore can't be told from the text.
        QTest::newRow("returned") << "" << "Error: boom" << int(ToolResultPart::Outcome::success);
        QTest::newRow("tool error") << "fail" << "Error: Error: boom" << int(ToolResultPart::Outcome::error);
        QTest::newRow("other error") << "std" << "Error: plain failure" << int(ToolResultPart::Outcome::error);
    }
    void results()
    {
        QFETCH(QString, mode);
        QFETCH(QString, output);
        QFETCH(int, outcome);
        auto tool = std::make_shared<ScriptedTool>("t");
        AgentToolArguments a = args({ { "text", "Error: boom" } });
        // The "returned" row stores an empty string here, which the tool treats like a missing
        // mode.
        a["mode"] = mode.toStdString();
        const ToolResultPart result = await(executeToolCall(tool, "call-1", a, {}, {}));
        QCOMPARE(result.callID, QString("call-1"));
        QCOMPARE(result.output, output);
        QCOMPARE(int(result.outcome), outcome);
    }

    void cancellationPassesThrough()
    {
        auto tool = std::make_shared<ScriptedTool>("t");
        CancelToken token;
        token.cancel();
        // Cancellation leaves executeToolCall as an exception, unlike the failures above, which
        // come back as error results.
        QVERIFY_THROWS_EXCEPTION(Cancelled, await(executeToolCall(tool, "c", args({}), {}, token)));
    }

    void contextWithoutOptionalFields()
    {
        auto tool = std::make_shared<ScriptedTool>("t");
        AgentToolContext context;
        context.conversationID = QUuid::createUuid();
        // The same context is filled further for the second call, so the two strings differ just
        // in the places set in between. modelContext is left unset throughout, hence the leading
        // "-".
        QCOMPARE(await(tool->run(args({ { "mode", "context" } }), context, {})), QString("- conv - - -"));
        context.responseMessageID = QUuid::createUuid();
        context.workspace = "/tmp/project";
        // The model counts as present although its first member is null.
        context.model = AgentModel { nullptr, "key", "model-1", ReasoningLevel::high };
        QCOMPARE(await(tool->run(args({ { "mode", "context" } }), context, {})), QString("- conv msg ws model"));
    }

    void argumentKindsStayApart()
    {
        const AgentToolArguments a = AgentToolArguments::parse(R"({"s":"1","n":1,"b":true,"z":null,"o":{}})");
        // The string "1" is read while the number 1 below is refused, so nothing is converted.
        QCOMPARE(stringArgument(a, "s"), std::optional<QString>("1"));
        QVERIFY(!stringArgument(a, "n"));
        QVERIFY(!stringArgument(a, "b"));
        QVERIFY(!stringArgument(a, "z"));
        QVERIFY(!stringArgument(a, "o"));
        QVERIFY(!stringArgument(a, "missing"));
        // Arguments that aren't an object give no value instead of throwing.
        QVERIFY(!stringArgument(AgentToolArguments::array(), "s"));
    }

    void errorDescriptionIsTheMessage()
    {
        const AgentToolError error("File not found: a.txt");
        QCOMPARE(error.localizedDescription(), QString("File not found: a.txt"));
        // Both accessors give the bare message; the "Error: " prefix seen in results() is added by
        // executeToolCall.
        QCOMPARE(QString(error.what()), QString("File not found: a.txt"));
    }
};

HALVERN_TEST(ToolProtocolTest)
#include "ToolProtocolTest.moc"
