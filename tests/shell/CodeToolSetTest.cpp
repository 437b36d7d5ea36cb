/*
 * Checks the tool set built by makeCodeTools() and the shell tool at its end: names, order, access
 * classes, the exact definition text, and the answers the tool gives about a call's JSON
 * arguments. No test here asks the tool to run a command. Where the shell tool is taken from the
 * set it is reached through last(), so those tests lean on the order that the first test pins.
 */
#include "TestRegistry.h"

#include "agent/shell/ShellTool.h"
#include "agent/shellclass/ShellClassification.h"
#include "agent/toolset/CodeToolSet.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace halvern;
using json = nlohmann::json;

class CodeToolSetTest : public QObject {
    Q_OBJECT
private slots:
    void listsSevenToolsInOrder()
    {
        // Kept alive to the end, so the shell tool of the second set cannot land on the same
        // address and spoil the final comparison.
        const QList<AgentToolPtr> tools = makeCodeTools();
        QStringList names;
        QList<AgentToolAccess> access;
        for (const AgentToolPtr &tool : tools) {
            names << tool->definition().name;
            access << tool->accessClass();
            QVERIFY(!tool->alwaysAsks());
        }
        QCOMPARE(names, QStringList({"read", "list", "glob", "grep", "write", "edit", "shell"}));
        QCOMPARE(access, QList<AgentToolAccess>({AgentToolAccess::none, AgentToolAccess::none, AgentToolAccess::none,
                                                 AgentToolAccess::none, AgentToolAccess::edit, AgentToolAccess::edit,
                                                 AgentToolAccess::execute}));
        // Built fresh on each call.
        QVERIFY(makeCodeTools().last() != tools.last());
    }

    void shellDefinitionNamesTheShell_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("name");
        // The description carries the last path component only: "/bin/bash" gives "bash".
        QTest::newRow("bash") << "/bin/bash" << "bash";
        QTest::newRow("zsh") << "/usr/bin/zsh" << "zsh";
    }
    void shellDefinitionNamesTheShell()
    {
        QFETCH(QString, shell);
        QFETCH(QString, name);
        const AgentToolDefinition definition = ShellTool(shell).definition();
        QCOMPARE(definition.name, QStringLiteral("shell"));
        // The whole text is compared, so a change of wording has to be made here too. The limits
        // it quotes are the ones ShellOutputTest checks: 120 s, 600 s and 30,000 characters.
        QCOMPARE(definition.description,
                 "Run a shell command in the project folder, or in the user's home folder when no project is selected ("
                     + name
                     + ", with the user's PATH). Use it for builds, tests, git and other CLI tools, including installing "
                       "them — not for reading or editing files (use read / edit). Default timeout 120 s, max 600 s. "
                       "Output longer than 30,000 characters keeps the beginning and the end.");
        // Compared as text rather than as parsed JSON, so key order and spacing count as well.
        QCOMPARE(definition.parametersJSON,
                 QStringLiteral("{\"type\":\"object\",\"properties\":{\"command\":{\"type\":\"string\",\"description\":"
                                "\"The command to run\"},\"description\":{\"type\":\"string\",\"description\":\"5-10 "
                                "words on what it does, shown to the user\"},\"timeout_seconds\":{\"type\":\"integer\","
                                "\"description\":\"Timeout in seconds (default 120, max 600)\"}},\"required\":"
                                "[\"command\"]}"));
        QVERIFY(json::accept(definition.parametersJSON.toStdString()));
    }

    void setNamesTheUserShell()
    {
        const QByteArray previous = qgetenv("SHELL");
        // Stays in force across both makeCodeTools() and definition(), so it does not matter here
        // which of the two reads the variable.
        qputenv("SHELL", "/usr/local/bin/fish");
        const QString description = makeCodeTools().last()->definition().description;
        // The override ends before the check, because a failing QVERIFY2 returns from the function
        // at once.
        qputenv("SHELL", previous);
        QVERIFY2(description.contains(QStringLiteral("(fish, with the user's PATH)")), qPrintable(description));
    }

    void shellAnswersTheGate_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("git status") << QByteArray("{\"command\":\"git status\"}");
        QTest::newRow("python") << QByteArray("{\"command\":\"python3 -c x\"}");
        QTest::newRow("dangerous") << QByteArray("{\"command\":\"rm -rf /\"}");
        QTest::newRow("missing") << QByteArray("{}");
        QTest::newRow("not a string") << QByteArray("{\"command\":3}");
    }
    void shellAnswersTheGate()
    {
        QFETCH(QByteArray, arguments);
        // Every row is valid JSON; the bad ones are wrong in shape, not in syntax, so parse() does
        // not throw.
        const json parsed = json::parse(arguments.toStdString());
        const AgentToolPtr shell = makeCodeTools().last();
        // The expected values come from ShellClassification itself: this pins that the tool gives
        // the same answers, not what the rules are.
        QCOMPARE(shell->ruleKey(parsed), ShellClassification::ruleKeyForArguments(parsed));
        QCOMPARE(shell->isDangerousCall(parsed), ShellClassification::isDangerousCallArguments(parsed));
        const auto command = parsed.find("command");
        const bool isText = command != parsed.end() && command->is_string();
        // The summary is the command text unchanged, "git status" for the first row, and nullopt
        // for {} or a number. get() runs only in the text branch, as it would throw on the number
        // 3.
        QCOMPARE(shell->summary(parsed),
                 isText ? std::optional<QString>(QString::fromStdString(command->get<std::string>())) : std::nullopt);
    }
};

HALVERN_TEST(CodeToolSetTest)

#include "CodeToolSetTest.moc"
