#include "Await.h"
#include "ScriptedModel.h"
#include "TestRegistry.h"

#include "agent/codetools/FileChangeStore.h"
#include "agent/subagent/SubagentTool.h"
#include "platform/async/CancelToken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

MessagePart call(const QString &id, const QString &name, const QString &input)
{
    return MessagePart(ToolCallPart{id, name, input});
}

AgentToolArguments promptArguments(const QString &prompt)
{
    AgentToolArguments a = AgentToolArguments::object();
    a["description"] = "Find things";
    a["prompt"] = prompt.toStdString();
    return a;
}

const QString limitNote = QStringLiteral("\n\n[Sub-agent reached its 15-step limit; the report may be incomplete.]");

// A project folder with one file, a provider and the context a code-mode turn gives a tool.
class Project {
public:
    Project() : provider(scriptedProvider())
    {
        QFile file(dir.filePath(QStringLiteral("notes.txt")));
        file.open(QIODevice::WriteOnly);
        file.write("alpha\nbeta\n");
    }
    AgentToolContext context(ReasoningLevel reasoning = ReasoningLevel::high)
    {
        AgentToolContext c;
        c.conversationID = QUuid::createUuid();
        c.responseMessageID = responseID;
        c.workspace = dir.path();
        c.model = AgentModel{provider.get(), QStringLiteral("key"), QStringLiteral("model-x"), reasoning};
        return c;
    }
    QString run(const std::shared_ptr<ScriptedModel> &model, const QString &prompt = QStringLiteral("  Find it.  "),
                ReasoningLevel reasoning = ReasoningLevel::high)
    {
        SubagentTool tool(scriptedStepFunction(model));
        return await(tool.run(promptArguments(prompt), context(reasoning), CancelToken()));
    }

    QTemporaryDir dir;
    std::unique_ptr<ProviderRecord> provider;
    QUuid responseID = QUuid::createUuid();
};

QString thrownMessage(SubagentTool &tool, const AgentToolArguments &arguments, const AgentToolContext &context)
{
    try {
        await(tool.run(arguments, context, CancelToken()));
    } catch (const AgentToolError &error) {
        return error.message;
    }
    return QStringLiteral("(no error)");
}

} // namespace

class SubagentToolTest : public QObject {
    Q_OBJECT
private slots:
    void describesItself()
    {
        SubagentTool tool;
        const AgentToolDefinition definition = tool.definition();
        QCOMPARE(definition.name, QStringLiteral("task"));
        QVERIFY(definition.description.startsWith(QStringLiteral("Launch a sub-agent with a fresh context")));
        QVERIFY(definition.description.contains(QStringLiteral("research \u2014 finding")));
        QCOMPARE(nlohmann::json::parse(definition.parametersJSON.toStdString())["required"],
                 nlohmann::json::parse(R"(["description","prompt"])"));
        QCOMPARE(tool.accessClass(), AgentToolAccess::none);
        QCOMPARE(tool.ruleKey(promptArguments("x")), QStringLiteral("task"));
        QCOMPARE(tool.summary(promptArguments("x")), std::optional<QString>(QStringLiteral("Find things")));
        QVERIFY(!tool.summary(AgentToolArguments::object()));
        QVERIFY(!tool.isDangerousCall(promptArguments("x")));
        QVERIFY(!tool.alwaysAsks());
    }

    void inputFailures()
    {
        Project project;
        auto model = std::make_shared<ScriptedModel>();
        SubagentTool tool(scriptedStepFunction(model));
        QCOMPARE(thrownMessage(tool, promptArguments(QStringLiteral(" \n\t ")), project.context()),
                 QStringLiteral("Missing prompt."));
        QCOMPARE(thrownMessage(tool, AgentToolArguments::object(), project.context()), QStringLiteral("Missing prompt."));
        AgentToolArguments numeric = AgentToolArguments::object();
        numeric["prompt"] = 5;
        QCOMPARE(thrownMessage(tool, numeric, project.context()), QStringLiteral("Missing prompt."));

        const QString codeModeOnly = QStringLiteral("Sub-agents are only available in code mode with a project folder.");
        AgentToolContext noFolder = project.context();
        noFolder.workspace.reset();
        QCOMPARE(thrownMessage(tool, promptArguments("x"), noFolder), codeModeOnly);
        AgentToolContext noModel = project.context();
        noModel.model.reset();
        QCOMPARE(thrownMessage(tool, promptArguments("x"), noModel), codeModeOnly);
        // The blank prompt is refused before the context is looked at.
        QCOMPARE(thrownMessage(tool, promptArguments(" "), noModel), QStringLiteral("Missing prompt."));
        QVERIFY(model->requests.isEmpty());
    }

    void immediateAnswer()
    {
        Project project;
        auto model = std::make_shared<ScriptedModel>();
        model->answers << ScriptedModel::answer({MessagePart(ReasoningPart{QStringLiteral("hm"), {}, {}}),
                                                 MessagePart(QStringLiteral("  Found it in notes.txt:1.  "))});
        QCOMPARE(project.run(model), QStringLiteral("Found it in notes.txt:1."));
        QCOMPARE(model->requests.size(), 1);
        const ScriptedModel::Request &request = model->requests[0];
        // The trimmed prompt and the transcript, still empty.
        QCOMPARE(request.messages, (QStringList{"user:Find it.", "assistant:"}));
        QCOMPARE(request.tools, (QStringList{"read", "list", "glob", "grep"}));
        QCOMPARE(request.modelID, QStringLiteral("model-x"));
        QVERIFY(request.systemPrompt.startsWith(
            QStringLiteral("You are a sub-agent exploring a code project for another assistant. The project folder is ")
            + project.dir.path() + QStringLiteral(". Use the tools")));
    }

    void emptyAnswerNote()
    {
        Project project;
        auto model = std::make_shared<ScriptedModel>();
        model->answers << ScriptedModel::answer({MessagePart(ReasoningPart{QStringLiteral("only thinking"), {}, {}})});
        QCOMPARE(project.run(model), QStringLiteral("The sub-agent stopped after 1 step(s) without a report."));
    }

    void reasoningLevelRule_data()
    {
        QTest::addColumn<ReasoningLevel>("caller");
        QTest::addColumn<ReasoningLevel>("expected");
        QTest::newRow("off stays off") << ReasoningLevel::off << ReasoningLevel::off;
        QTest::newRow("low") << ReasoningLevel::low << ReasoningLevel::low;
        QTest::newRow("max becomes low") << ReasoningLevel::max << ReasoningLevel::low;
    }
    void reasoningLevelRule()
    {
        QFETCH(ReasoningLevel, caller);
        QFETCH(ReasoningLevel, expected);
        Project project;
        auto model = std::make_shared<ScriptedModel>();
        model->answers << ScriptedModel::answer({MessagePart(QStringLiteral("ok"))});
        project.run(model, QStringLiteral("go"), caller);
        QCOMPARE(model->requests.first().reasoning, expected);
    }

    // Tool calls run, unknown tools and bad input are errors the sub-agent reads, and the loop
    // goes on; the read tool's context has no reply, so no journal is written.
    void toolCallsAndUnknownTools()
    {
        Project project;
        auto model = std::make_shared<ScriptedModel>();
        model->answers << ScriptedModel::answer({MessagePart(QStringLiteral("Looking.")),
                                                 call("c1", "read", R"({"path":"notes.txt"})"),
                                                 call("c2", "write", R"({"path":"x.txt","content":"x"})"),
                                                 call("c3", "shell", R"({"command":"ls"})"),
                                                 call("c4", "read", "[1]"),
                                                 call("c5", "read", R"({"path":"/etc/passwd"})")})
                       << ScriptedModel::answer({MessagePart(QStringLiteral("Report."))});
        QCOMPARE(project.run(model), QStringLiteral("Report."));
        QCOMPARE(model->requests.size(), 2);
        const QList<MessagePart> transcript = model->requests[1].parts[1];
        QCOMPARE(transcript.size(), 11); // the step's six parts, then five results
        QCOMPARE(transcript[0], MessagePart(QStringLiteral("Looking.")));
        const ToolResultPart *read = transcript[6].toolResult();
        QVERIFY(read);
        QCOMPARE(read->callID, QStringLiteral("c1"));
        QCOMPARE(read->outcome, ToolResultPart::Outcome::success);
        QVERIFY(read->output.contains(QStringLiteral("alpha")));
        for (int i : {7, 8, 9}) {
            QCOMPARE(transcript[i].toolResult()->output, QStringLiteral("Unknown tool or invalid arguments."));
            QCOMPARE(transcript[i].toolResult()->outcome, ToolResultPart::Outcome::error);
        }
        QVERIFY(transcript[10].toolResult()->output.startsWith(QStringLiteral("Error: ")));
        QCOMPARE(transcript[10].toolResult()->outcome, ToolResultPart::Outcome::error);
        QVERIFY(!QFile::exists(project.dir.filePath(QStringLiteral("x.txt"))));
        const std::optional<QString> journal = FileChangeStore::folder(project.responseID);
        QVERIFY(!journal || !QFileInfo::exists(*journal));
    }

    void stepLimit_data()
    {
        QTest::addColumn<QString>("lastText");
        QTest::addColumn<bool>("lastCallsTools");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tools in all 15, with text") << "Partial." << true << "Partial." + limitNote;
        QTest::newRow("tools in all 15, no text") << "" << true
                                                  << "The sub-agent stopped after 15 step(s) without a report.";
        QTest::newRow("answers in the 15th") << "Final." << false << "Final." + limitNote;
    }
    void stepLimit()
    {
        QFETCH(QString, lastText);
        QFETCH(bool, lastCallsTools);
        QFETCH(QString, expected);
        Project project;
        auto model = std::make_shared<ScriptedModel>();
        for (int i = 0; i < 14; ++i)
            model->answers << ScriptedModel::answer({call(QStringLiteral("c%1").arg(i), "list", "{}")});
        QList<MessagePart> last;
        if (!lastText.isEmpty())
            last << MessagePart(lastText);
        if (lastCallsTools)
            last << call("c14", "glob", R"({"pattern":"*.txt"})");
        model->answers << ScriptedModel::answer(last);
        // Would the loop ask again, it would get an answer without the note.
        model->answers << ScriptedModel::answer({MessagePart(QStringLiteral("Sixteenth."))});
        QCOMPARE(project.run(model), expected);
        QCOMPARE(model->requests.size(), 15);
        QCOMPARE(model->requests.last().parts[1].size(), 28); // 14 calls with their results
    }

    void earlierStepsCarryNoNote()
    {
        Project project;
        auto model = std::make_shared<ScriptedModel>();
        model->answers << ScriptedModel::answer({call("c0", "list", "{}")})
                       << ScriptedModel::answer({MessagePart(QStringLiteral("Done."))});
        QCOMPARE(project.run(model), QStringLiteral("Done."));
    }

    void providerFailureAndCancellationEndTheRun()
    {
        Project project;
        auto model = std::make_shared<ScriptedModel>();
        model->failure = QStringLiteral("down");
        SubagentTool tool(scriptedStepFunction(model));
        QVERIFY_THROWS_EXCEPTION(APIError, await(tool.run(promptArguments("x"), project.context(), CancelToken())));

        auto answering = std::make_shared<ScriptedModel>();
        answering->answers << ScriptedModel::answer({MessagePart(QStringLiteral("never"))});
        SubagentTool cancelled(scriptedStepFunction(answering));
        CancelToken token;
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, await(cancelled.run(promptArguments("x"), project.context(), token)));
        QVERIFY(answering->requests.isEmpty());
    }
};

HALVERN_TEST(SubagentToolTest)
#include "SubagentToolTest.moc"
