#include "RunnerFixture.h"
#include "TestRegistry.h"

#include "agent/runner/ToolResultTexts.h"
#include "agent/shell/ShellTool.h"

#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

using Mode = AgentPermissionMode;
using Access = AgentToolAccess;

// What the gate did with a call: "run", "ask", "ask dangerous" (the dangerous title), or the
// finished result's text.
QString gateOutcome(RunnerChat &chat, AgentRunner &runner, const ToolCallPart &call)
{
    const int askedBefore = int(chat.permissions.asked.size());
    auto task = runner.dispatchToolCall(call, CancelToken());
    const std::optional<ToolResultPart> result = await(task);
    if (result)
        return rawValue(result->outcome) + QStringLiteral(": ") + result->output;
    if (chat.permissions.asked.size() == askedBefore)
        return QStringLiteral("run");
    const PermissionRequest &request = chat.permissions.asked.last();
    return request.titleKey == QLatin1String("agent.permission.dangerous.title") ? QStringLiteral("ask dangerous")
                                                                                 : QStringLiteral("ask");
}

const QString modeDenied = QStringLiteral("error: Permission denied: \"tool\" is not allowed in plan mode.");

} // namespace

// The permission gate's decision for one call, through the runner's own gate.
class ToolGateTest : public QObject {
    Q_OBJECT
private slots:
    void decisionTable_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("codeMode");
        QTest::addColumn<bool>("rule");      // a saved rule matches the call
        QTest::addColumn<bool>("dangerous"); // the tool calls this call dangerous
        QTest::addColumn<bool>("alwaysAsks");
        QTest::addColumn<int>("earlierMedia"); // media calls of the turn already run without asking
        QTest::addColumn<QString>("expected");

        // Access none runs in every mode.
        for (Mode mode : allCases<Mode>())
            QTest::addRow("none, %s", qPrintable(rawValue(mode))) << int(mode) << int(Access::none) << true << false
                                                                 << false << false << 0 << "run";
        // Network: free outside code mode, otherwise like a tool that asks.
        QTest::newRow("network manual chat") << int(Mode::manual) << int(Access::network) << false << false << false << false << 0 << "run";
        QTest::newRow("network manual code") << int(Mode::manual) << int(Access::network) << true << false << false << false << 0 << "ask";
        QTest::newRow("network manual code rule") << int(Mode::manual) << int(Access::network) << true << true << false << false << 0 << "run";
        QTest::newRow("network plan code") << int(Mode::plan) << int(Access::network) << true << false << false << false << 0 << "ask";
        QTest::newRow("network plan code rule") << int(Mode::plan) << int(Access::network) << true << true << false << false << 0 << "run";
        QTest::newRow("network acceptEdits code") << int(Mode::acceptEdits) << int(Access::network) << true << false << false << false << 0 << "ask";
        QTest::newRow("network bypass code") << int(Mode::bypass) << int(Access::network) << true << false << false << false << 0 << "run";
        // Edit.
        QTest::newRow("edit manual") << int(Mode::manual) << int(Access::edit) << true << false << false << false << 0 << "ask";
        QTest::newRow("edit manual rule") << int(Mode::manual) << int(Access::edit) << true << true << false << false << 0 << "run";
        QTest::newRow("edit acceptEdits") << int(Mode::acceptEdits) << int(Access::edit) << true << false << false << false << 0 << "run";
        QTest::newRow("edit acceptEdits dangerous") << int(Mode::acceptEdits) << int(Access::edit) << true << false << true << false << 0 << "ask dangerous";
        QTest::newRow("edit plan") << int(Mode::plan) << int(Access::edit) << true << true << false << false << 0 << modeDenied;
        QTest::newRow("edit plan dangerous stays denied") << int(Mode::plan) << int(Access::edit) << true << false << true << false << 0 << modeDenied;
        QTest::newRow("edit bypass") << int(Mode::bypass) << int(Access::edit) << true << false << false << false << 0 << "run";
        // Execute.
        QTest::newRow("execute manual") << int(Mode::manual) << int(Access::execute) << false << false << false << false << 0 << "ask";
        QTest::newRow("execute manual rule") << int(Mode::manual) << int(Access::execute) << false << true << false << false << 0 << "run";
        QTest::newRow("execute manual rule dangerous") << int(Mode::manual) << int(Access::execute) << false << true << true << false << 0 << "ask dangerous";
        QTest::newRow("execute acceptEdits") << int(Mode::acceptEdits) << int(Access::execute) << false << false << false << false << 0 << "ask";
        QTest::newRow("execute plan") << int(Mode::plan) << int(Access::execute) << false << false << false << false << 0 << modeDenied;
        QTest::newRow("execute bypass") << int(Mode::bypass) << int(Access::execute) << false << false << false << false << 0 << "run";
        QTest::newRow("execute bypass dangerous") << int(Mode::bypass) << int(Access::execute) << false << false << true << false << 0 << "ask dangerous";
        QTest::newRow("execute fullTrust dangerous") << int(Mode::fullTrust) << int(Access::execute) << false << false << true << false << 0 << "run";
        // Tools that always ask.
        QTest::newRow("always asks, bypass") << int(Mode::bypass) << int(Access::execute) << false << false << false << true << 0 << "ask";
        QTest::newRow("always asks, rule") << int(Mode::manual) << int(Access::execute) << false << true << false << true << 0 << "ask";
        QTest::newRow("always asks, fullTrust") << int(Mode::fullTrust) << int(Access::execute) << false << false << false << true << 0 << "run";
        QTest::newRow("always asks, access none") << int(Mode::manual) << int(Access::none) << false << false << false << true << 0 << "ask";
        // Media: like execute, and at most four automatic runs per turn in every mode.
        QTest::newRow("media manual") << int(Mode::manual) << int(Access::media) << false << false << false << false << 0 << "ask";
        QTest::newRow("media manual rule") << int(Mode::manual) << int(Access::media) << false << true << false << false << 0 << "run";
        QTest::newRow("media plan") << int(Mode::plan) << int(Access::media) << false << false << false << false << 0 << "ask";
        QTest::newRow("media fullTrust fourth") << int(Mode::fullTrust) << int(Access::media) << false << false << false << false << 3 << "run";
        QTest::newRow("media fullTrust fifth") << int(Mode::fullTrust) << int(Access::media) << false << false << false << false << 4 << "ask";
        QTest::newRow("media rule fifth") << int(Mode::manual) << int(Access::media) << false << true << false << false << 4 << "ask";
    }
    void decisionTable()
    {
        QFETCH(int, mode);
        QFETCH(int, access);
        QFETCH(bool, codeMode);
        QFETCH(bool, rule);
        QFETCH(bool, dangerous);
        QFETCH(bool, alwaysAsks);
        QFETCH(int, earlierMedia);
        QFETCH(QString, expected);
        RunnerChat chat;
        chat.configuration.mode = Mode(mode);
        chat.configuration.isCodeMode = codeMode;
        chat.permissions.replies = {PermissionReply::once};
        auto tool = std::make_shared<FakeTool>(QStringLiteral("tool"), Access(access));
        tool->key = QStringLiteral("Example.COM");
        tool->asksAlways = alwaysAsks;
        if (rule)
            chat.conversation->setPermissionRules({{QStringLiteral("other"), QStringLiteral("*")},
                                                  {QStringLiteral("tool"), QStringLiteral("*.com")}});
        else
            chat.conversation->setPermissionRules({{QStringLiteral("tool"), QStringLiteral("example.org")},
                                                  {QStringLiteral("TOOL"), QStringLiteral("*")}});
        auto runner = chat.makeRunner({tool});
        // Earlier calls of the same media tool that ran without asking.
        for (int i = 0; i < earlierMedia; ++i) {
            auto task = runner->dispatchToolCall(ToolCallPart{QStringLiteral("m%1").arg(i), QStringLiteral("tool"), QString()},
                                                 CancelToken());
            QVERIFY(!await(task));
        }
        QCOMPARE(chat.permissions.asked.size(), 0);
        QCOMPARE(runner->spendAutoRuns(), earlierMedia);
        tool->dangerous = dangerous;
        const ToolCallPart call{QStringLiteral("c1"), QStringLiteral("tool"), QStringLiteral("{\"x\":1}")};
        QCOMPARE(gateOutcome(chat, *runner, call), expected);
    }

    void fixedResultsAndPlanShell_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("hasProject");
        QTest::addColumn<QString>("expected");
        const QString plan = QStringLiteral(
            "denied: Plan mode only allows read-only commands inside the project (git status/log/diff/show, ls, cat, "
            "grep, find\u2026), without pipes or redirection. Describe this step in the plan instead; the user will "
            "switch modes to run it.");
        QTest::newRow("unknown tool") << "write" << "{}" << true << "error: Unknown tool \"write\".";
        QTest::newRow("array input") << "shell" << "[1]" << true << "error: Arguments are not valid JSON: [1]";
        QTest::newRow("number input") << "shell" << "5" << true << "error: Arguments are not valid JSON: 5";
        QTest::newRow("git status") << "shell" << "{\"command\":\"git status\"}" << true << "run";
        QTest::newRow("device paths only") << "shell" << "{\"command\":\"grep -r x . /dev/null\"}" << true << "run";
        QTest::newRow("absolute path") << "shell" << "{\"command\":\"cat /etc/passwd\"}" << true << plan;
        QTest::newRow("home path") << "shell" << "{\"command\":\"ls ~/secrets\"}" << true << plan;
        QTest::newRow("parent folder") << "shell" << "{\"command\":\"cat ../x\"}" << true << plan;
        QTest::newRow("pipe") << "shell" << "{\"command\":\"ls | wc\"}" << true << plan;
        QTest::newRow("writes") << "shell" << "{\"command\":\"rm -rf build\"}" << true << plan;
        QTest::newRow("command not a string") << "shell" << "{\"command\":5}" << true << plan;
        QTest::newRow("blank input") << "shell" << "" << true << plan;
    }
    void fixedResultsAndPlanShell()
    {
        QFETCH(QString, name);
        QFETCH(QString, input);
        QFETCH(bool, hasProject);
        QFETCH(QString, expected);
        RunnerChat chat;
        chat.configuration.mode = Mode::plan;
        if (hasProject)
            chat.configuration.workspace = QStringLiteral("/tmp/project");
        auto shell = std::make_shared<FakeTool>(QStringLiteral("shell"), Access::execute);
        auto runner = chat.makeRunner({shell});
        QCOMPARE(gateOutcome(chat, *runner, ToolCallPart{QStringLiteral("c1"), name, input}), expected);
    }

    // The shell's danger comes from the command, the project folder and the mode.
    void shellDanger_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("hasProject");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dangerous in bypass") << int(Mode::bypass) << "rm -rf /" << true << "ask dangerous";
        QTest::newRow("dangerous in fullTrust") << int(Mode::fullTrust) << "rm -rf /" << true << "run";
        QTest::newRow("outside project in manual with rule") << int(Mode::manual) << "cat /etc/hosts" << true << "ask dangerous";
        QTest::newRow("outside project without folder") << int(Mode::manual) << "cat /etc/hosts" << false << "run";
        QTest::newRow("plain with rule") << int(Mode::manual) << "cat notes.txt" << true << "run";
        // A command that makes the classification backtrack is in doubt: asked as dangerous.
        QTest::newRow("4 KB of git push with rule") << int(Mode::manual) << QStringLiteral("git push ").repeated(456).left(4096)
                                                    << true << "ask dangerous";
    }
    void shellDanger()
    {
        QFETCH(int, mode);
        QFETCH(QString, command);
        QFETCH(bool, hasProject);
        QFETCH(QString, expected);
        RunnerChat chat;
        chat.configuration.mode = Mode(mode);
        if (hasProject)
            chat.configuration.workspace = QStringLiteral("/tmp/project");
        chat.conversation->setPermissionRules({{QStringLiteral("shell"), QStringLiteral("*")}});
        chat.permissions.replies = {PermissionReply::once};
        auto shell = std::make_shared<FakeTool>(QStringLiteral("shell"), Access::execute);
        auto runner = chat.makeRunner({shell});
        const nlohmann::json input = {{"command", command.toStdString()}};
        const ToolCallPart call{QStringLiteral("c1"), QStringLiteral("shell"), QString::fromStdString(input.dump())};
        QCOMPARE(gateOutcome(chat, *runner, call), expected);
    }

    // A NUL ends the text a program or the file system gets, so a command that holds one is
    // refused in every mode before anything judges it: neither the danger patterns nor a saved
    // rule may read past what the shell would run.
    void nulCharacterIsRefusedInEveryMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("rule");    // an earlier "always" for git push origin main
        QTest::addColumn<QString>("clean"); // the outcome of the text before the NUL alone
        const QList<std::pair<QString, QString>> bypassed = {
            {QStringLiteral("git push -f"), QStringLiteral("ask dangerous")},
            {QStringLiteral("echo id | sh"), QStringLiteral("ask dangerous")},
            {QStringLiteral("rm /tmp/x -r"), QStringLiteral("ask dangerous")},
            {QStringLiteral("chmod 700 . -R"), QStringLiteral("ask dangerous")},
            {QStringLiteral("echo first"), QString()},
        };
        for (Mode mode : allCases<Mode>()) {
            for (const auto &[command, clean] : bypassed) {
                for (bool rule : {false, true}) {
                    QString expected = clean;
                    if (mode == Mode::fullTrust)
                        expected = QStringLiteral("run");
                    else if (mode == Mode::plan)
                        expected = QString(); // refused by plan mode either way
                    QTest::addRow("%s, %s%s", qPrintable(rawValue(mode)), qPrintable(command), rule ? ", rule" : "")
                        << int(mode) << command << rule << expected;
                }
            }
        }
    }
    void nulCharacterIsRefusedInEveryMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, command);
        QFETCH(bool, rule);
        QFETCH(QString, clean);
        RunnerChat chat;
        chat.configuration.mode = Mode(mode);
        chat.configuration.isCodeMode = true;
        chat.configuration.workspace = QStringLiteral("/tmp/project");
        if (rule)
            chat.conversation->setPermissionRules({{QStringLiteral("shell"), QStringLiteral("git push *")}});
        chat.permissions.replies = {PermissionReply::once, PermissionReply::once};
        auto runner = chat.makeRunner({std::make_shared<ShellTool>(QStringLiteral("/bin/sh"))});
        const auto callWith = [](const std::string &text) {
            const nlohmann::json input = {{"command", text}};
            return ToolCallPart{QStringLiteral("c1"), QStringLiteral("shell"), QString::fromStdString(input.dump())};
        };
        // The text before the NUL, judged alone, is what the shell would have run.
        if (!clean.isEmpty())
            QCOMPARE(gateOutcome(chat, *runner, callWith(command.toStdString())), clean);
        const int asked = int(chat.permissions.asked.size());
        for (const std::string tail : {"x", "", "; echo second"}) {
            const std::string text = command.toStdString() + std::string(1, '\0') + tail;
            QCOMPARE(gateOutcome(chat, *runner, callWith(text)),
                     QStringLiteral("error: ") + ToolResultTexts::nulCharacter(QStringLiteral("/command")));
        }
        QCOMPARE(chat.permissions.asked.size(), asked);
    }

    // The same holds for every tool and every argument: a path, a program's arguments, a key.
    void nulCharacterInAnyArgument_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("where");
        QTest::newRow("path") << R"({"path":"notes.txt\u0000../../etc/passwd"})" << "/path";
        QTest::newRow("array item") << R"({"command":"node","args":["server.js","--port\u0000=1"]})" << "/args/1";
        QTest::newRow("nested value") << R"({"env":{"A":{"B":"x\u0000"}}})" << "/env/A/B";
        QTest::newRow("key") << "{\"en\\u0000v\":1}" << "/en\\u0000v";
        QTest::newRow("key with slash and tilde") << R"({"a/b~":["\u0000"]})" << "/a~1b~0/0";
    }
    void nulCharacterInAnyArgument()
    {
        QFETCH(QString, input);
        QFETCH(QString, where);
        RunnerChat chat;
        chat.configuration.mode = Mode::fullTrust;
        auto runner = chat.makeRunner({std::make_shared<FakeTool>(QStringLiteral("tool"), Access::edit)});
        QCOMPARE(gateOutcome(chat, *runner, ToolCallPart{QStringLiteral("c1"), QStringLiteral("tool"), input}),
                 QStringLiteral("error: ") + ToolResultTexts::nulCharacter(where));
    }

    void promptCarriesTheCall()
    {
        RunnerChat chat;
        chat.permissions.replies = {PermissionReply::once, PermissionReply::reject};
        auto fetch = std::make_shared<FakeTool>(QStringLiteral("webfetch"), Access::execute);
        fetch->key = QStringLiteral("example.com");
        auto bare = std::make_shared<FakeTool>(QStringLiteral("bare"), Access::execute);
        fetch->summaryText = QStringLiteral("https://example.com/");
        auto runner = chat.makeRunner({fetch, bare});
        int updates = chat.updates;
        QCOMPARE(gateOutcome(chat, *runner, ToolCallPart{QStringLiteral("c1"), QStringLiteral("webfetch"), QStringLiteral("{\"url\":1}")}),
                 QStringLiteral("ask"));
        QCOMPARE(chat.updates - updates, 2); // before and after the prompt
        const PermissionRequest first = chat.permissions.asked.first();
        QCOMPARE(first.conversationID, chat.conversation->id());
        QCOMPARE(first.callID, QStringLiteral("c1"));
        QCOMPARE(first.toolName, QStringLiteral("webfetch"));
        QCOMPARE(first.titleKey, QStringLiteral("agent.permission.webfetch.title"));
        QCOMPARE(first.detail, QStringLiteral("https://example.com/"));
        QCOMPARE(first.sessionRule, (PermissionRule{QStringLiteral("webfetch"), QStringLiteral("example.com")}));
        // Without a summary the raw input is shown; a reject is the user-denied result.
        QCOMPARE(gateOutcome(chat, *runner, ToolCallPart{QStringLiteral("c2"), QStringLiteral("bare"), QStringLiteral(" {\"a\": 1} ")}),
                 QStringLiteral("denied: The user denied this tool call."));
        QCOMPARE(chat.permissions.asked.last().detail, QStringLiteral(" {\"a\": 1} "));
    }

    // "Always" on a conversation that is gone runs the call and stores nothing.
    void alwaysOnDeletedConversation()
    {
        RunnerChat chat;
        chat.permissions.replies = {PermissionReply::always};
        auto tool = std::make_shared<FakeTool>(QStringLiteral("tool"), Access::execute);
        tool->key = QStringLiteral("k");
        auto runner = chat.makeRunner({tool});
        chat.context->remove(chat.conversation);
        QVERIFY(chat.context->save());
        QCOMPARE(gateOutcome(chat, *runner, ToolCallPart{QStringLiteral("c1"), QStringLiteral("tool"), QString()}),
                 QStringLiteral("ask"));
        QVERIFY(chat.conversation->permissionRules().isEmpty());
    }
};

HALVERN_TEST(ToolGateTest)
#include "ToolGateTest.moc"
