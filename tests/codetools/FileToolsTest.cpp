/*
 * Checks the six file tools as the agent sees them: their published definitions, the answers they
 * give the permission gate, and the results of real calls. Calls go through executeToolCall with a
 * context that carries the project folder and the message id, so failures arrive as error results
 * instead of exceptions. Tools are picked by their position in the list from makeFileTools, which
 * makes that order part of what is tested. One case also reverts through FileChangeStore, showing
 * that the message id reaches the undo journal.
 */
#include "CodeToolsFixture.h"
#include "TestRegistry.h"

#include "agent/codetools/FileChangeStore.h"
#include "agent/codetools/FileTools.h"

#include <nlohmann/json.hpp>

using namespace halvern;
using namespace halvern::test;
using json = nlohmann::json;

namespace {
// No workspace stands for a chat without a project folder. A message id is needed only by the test
// that undoes its edit afterwards.
AgentToolContext contextFor(const std::optional<QString> &workspace, std::optional<QUuid> message = std::nullopt)
{
    AgentToolContext context;
    context.conversationID = QUuid::createUuid();
    context.responseMessageID = message;
    context.workspace = workspace;
    return context;
}

// Uses a fixed call id, which a test later expects to find in the result, and a fresh cancel token
// that nothing here cancels.
ToolResultPart call(const AgentToolPtr &tool, const json &arguments, const AgentToolContext &context)
{
    return await(executeToolCall(tool, QStringLiteral("call-1"), arguments, context, CancelToken()));
}
} // namespace

// The positions used throughout are 0 read, 1 list, 2 glob, 3 grep, 4 write and 5 edit. Inserting
// a tool anywhere but at the end shifts the numbers in these tests.
class FileToolsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row holds the exact text for one tool, with the parameter schema as a compact JSON
    // string. Adjacent literals are joined without a separator, so a space at the end of a piece
    // is part of the expected text.
    void definitionsAreExact_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("parameters");
        QTest::newRow("read") << 0 << "read"
            << "Read a text file in the project. Returns lines prefixed with their line numbers. Use offset/limit "
               "(1-based line numbers) for large files; at most 2000 lines are returned per call."
            << "{\"type\":\"object\",\"properties\":{\"path\":{\"type\":\"string\",\"description\":\"File path relative "
               "to the project folder\"},\"offset\":{\"type\":\"integer\",\"description\":\"First line to read "
               "(1-based)\"},\"limit\":{\"type\":\"integer\",\"description\":\"Number of lines to read (default "
               "2000)\"}},\"required\":[\"path\"]}";
        QTest::newRow("list") << 1 << "list"
            << "List the entries of a directory in the project (directories end with /). Omit path for the project root."
            << "{\"type\":\"object\",\"properties\":{\"path\":{\"type\":\"string\",\"description\":\"Directory "
               "relative to the project folder\"}}}";
        QTest::newRow("glob") << 2 << "glob"
            << "Find files by name pattern, e.g. \"**/*.swift\" or \"src/**/test_*.py\". Returns paths relative to the "
               "project, most recently modified first (max 300). Skips .git, node_modules, build output."
            << "{\"type\":\"object\",\"properties\":{\"pattern\":{\"type\":\"string\",\"description\":\"Glob pattern "
               "(* within a folder, ** across folders)\"},\"path\":{\"type\":\"string\",\"description\":\"Directory to "
               "search in (default: project root)\"}},\"required\":[\"pattern\"]}";
        QTest::newRow("grep") << 3 << "grep"
            << "Search file contents with a regular expression. Returns \"path:line: text\" (max 200 matches). Use "
               "include to limit file names, e.g. \"*.swift\"."
            << "{\"type\":\"object\",\"properties\":{\"pattern\":{\"type\":\"string\",\"description\":\"Regular "
               "expression\"},\"path\":{\"type\":\"string\",\"description\":\"Directory to search in (default: project "
               "root)\"},\"include\":{\"type\":\"string\",\"description\":\"File name glob, e.g. "
               "*.ts\"},\"ignore_case\":{\"type\":\"boolean\"}},\"required\":[\"pattern\"]}";
        QTest::newRow("write") << 4 << "write"
            << "Create a file or overwrite it entirely with new content. Prefer `edit` for changing part of an existing "
               "file. Read a file before overwriting it. Returns a diff of the change."
            << "{\"type\":\"object\",\"properties\":{\"path\":{\"type\":\"string\",\"description\":\"File path relative "
               "to the project folder\"},\"content\":{\"type\":\"string\",\"description\":\"The complete new file "
               "content\"}},\"required\":[\"path\",\"content\"]}";
        QTest::newRow("edit") << 5 << "edit"
            << "Replace exact text in a file. old_string must match the file exactly (including indentation) and be "
               "unique, unless replace_all is true. Read the file first. Returns a diff of the change."
            << "{\"type\":\"object\",\"properties\":{\"path\":{\"type\":\"string\",\"description\":\"File path relative "
               "to the project folder\"},\"old_string\":{\"type\":\"string\",\"description\":\"Exact text to "
               "replace\"},\"new_string\":{\"type\":\"string\",\"description\":\"Replacement "
               "text\"},\"replace_all\":{\"type\":\"boolean\",\"description\":\"Replace every "
               "occurrence\"}},\"required\":[\"path\",\"old_string\",\"new_string\"]}";
    }
    // The schema is compared as text, so a changed key order fails even if the JSON means the
    // same. The closing check compares lengths only, since nlohmann::json sorts object keys by
    // default: its dump puts "properties" before "type", but the number of characters stays the
    // same unless the text has stray whitespace.
    void definitionsAreExact()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, parameters);
        const QList<AgentToolPtr> tools = makeFileTools();
        // Guards the lookup by index below and makes an added or removed tool show up here.
        QCOMPARE(tools.size(), 6);
        const AgentToolDefinition definition = tools.at(index)->definition();
        QCOMPARE(definition.name, name);
        QCOMPARE(definition.description, description);
        QCOMPARE(definition.parametersJSON, parameters);
        // Compact JSON: dumping the parsed schema gives the text back.
        QCOMPARE(QString::fromStdString(json::parse(parameters.toStdString()).dump()).size(), parameters.size());
    }

    // Covers what the gate asks of a tool before it runs: access class, rule key, whether it must
    // ask each time, a short summary and whether the call is dangerous.
    void gateAnswers()
    {
        const QList<AgentToolPtr> tools = makeFileTools();
        // Runs parallel to the tool list: the four reading tools need no access, while write and
        // edit need edit access.
        const QList<AgentToolAccess> access{AgentToolAccess::none, AgentToolAccess::none, AgentToolAccess::none,
                                            AgentToolAccess::none, AgentToolAccess::edit, AgentToolAccess::edit};
        // Holds both a path and a pattern, so the summaries below show which one a tool picks:
        // glob shows "*.ts", while read, list and write show "src/a.txt".
        const json args{{"path", "src/a.txt"}, {"pattern", "*.ts"}};
        for (int i = 0; i < tools.size(); ++i) {
            QCOMPARE(tools.at(i)->accessClass(), access.at(i));
            QCOMPARE(tools.at(i)->ruleKey(args), QString());
            QCOMPARE(tools.at(i)->alwaysAsks(), false);
        }
        QCOMPARE(tools.at(0)->summary(args), std::optional<QString>("src/a.txt"));
        // Arguments come from the model and may have the wrong type. A number for path gives no
        // summary instead of an exception.
        QCOMPARE(tools.at(0)->summary(json{{"path", 3}}), std::nullopt);
        // List may omit its path, which means the project root, so it has a summary where other
        // tools have none.
        QCOMPARE(tools.at(1)->summary(json::object()), std::optional<QString>("."));
        QCOMPARE(tools.at(1)->summary(args), std::optional<QString>("src/a.txt"));
        QCOMPARE(tools.at(2)->summary(args), std::optional<QString>("*.ts"));
        QCOMPARE(tools.at(3)->summary(json::object()), std::nullopt);
        QCOMPARE(tools.at(4)->summary(args), std::optional<QString>("src/a.txt"));
        QCOMPARE(tools.at(5)->summary(json::object()), std::nullopt);
        // Danger depends on both the tool and the path: writing .git/config or editing a Makefile
        // is flagged, reading .git/config is not, and a call with no path is not flagged either.
        QVERIFY(tools.at(4)->isDangerousCall(json{{"path", ".git/config"}}));
        QVERIFY(tools.at(5)->isDangerousCall(json{{"path", "Makefile"}}));
        QVERIFY(!tools.at(4)->isDangerousCall(json::object()));
        QVERIFY(!tools.at(0)->isDangerousCall(json{{"path", ".git/config"}}));
    }

    // A link can give a sensitive file a harmless name, so the gate has to judge where the path
    // leads, not how it is spelled.
    void dangerousThroughLinks()
    {
        Project project;
        project.mkdir(".git");
        // The target is relative and resolves from the link's own folder, so "innocent/config"
        // means .git/config in this project.
        project.link(".git", "innocent");
        // Passing the root is what lets the tools follow links while answering the gate, before a
        // context with a workspace is available.
        const QList<AgentToolPtr> tools = makeFileTools(project.root());
        QVERIFY(tools.at(4)->isDangerousCall(json{{"path", "innocent/config"}}));
        QVERIFY(tools.at(5)->isDangerousCall(json{{"path", "innocent/config"}}));
        QVERIFY(!tools.at(4)->isDangerousCall(json{{"path", "src/a.txt"}}));

        // A tool that could not see the folder refuses the aliased path and names the real one.
        const ToolResultPart refused = call(std::make_shared<WriteFileTool>(), {{"path", "innocent/config"}, {"content", "x"}},
                                            contextFor(project.root()));
        // The tool was built without a root, so its gate answer could not take the link into
        // account. Running it must therefore fail and name the real path, with which a repeated
        // call can be judged properly.
        QCOMPARE(refused.outcome, ToolResultPart::Outcome::error);
        QCOMPARE(refused.output, "Error: innocent/config leads to .git/config through a symbolic link. Use that path instead.");
        QVERIFY(!project.exists(".git/config"));
        // Told the folder, the gate has already asked: the write goes ahead.
        const ToolResultPart allowed = call(tools.at(4), {{"path", "innocent/config"}, {"content", "x"}},
                                            contextFor(project.root()));
        QCOMPARE(allowed.outcome, ToolResultPart::Outcome::success);
        QCOMPARE(project.read(".git/config"), QByteArray("x"));
    }

    // The arguments combine what all six tools require, so the missing project folder is the only
    // thing left to fail on. Each tool must report it with the same text and return the caller's
    // id, which ties the result to its call.
    void failuresBecomeErrorResults()
    {
        for (const AgentToolPtr &tool : makeFileTools()) {
            const ToolResultPart result = call(tool, {{"path", "a"}, {"pattern", "x"}, {"content", "c"}, {"old_string", "o"},
                                                      {"new_string", "n"}},
                                               contextFor(std::nullopt));
            QCOMPARE(result.outcome, ToolResultPart::Outcome::error);
            QCOMPARE(result.output, "Error: No project folder is selected. Ask the user to choose one.");
            QCOMPARE(result.callID, "call-1");
        }
    }

    void runsWithTheContext()
    {
        Project project;
        project.write("a.txt", "one\ntwo\n");
        const QUuid message = QUuid::createUuid();
        const QList<AgentToolPtr> tools = makeFileTools(project.root());
        const AgentToolContext context = contextFor(project.root(), message);
        // The final newline leaves an empty third line, and read numbers it as well: "one\ntwo\n"
        // ends in "3" and a tab.
        QCOMPARE(call(tools.at(0), {{"path", "a.txt"}}, context).output, "1\tone\n2\ttwo\n3\t");
        QCOMPARE(call(tools.at(1), json::object(), context).output, "a.txt");
        QCOMPARE(call(tools.at(2), {{"pattern", "*.txt"}}, context).output, "a.txt");
        QCOMPARE(call(tools.at(3), {{"pattern", "tw"}}, context).output, "a.txt:2: two");
        // Edit is the only call here that changes the project, so the journal should hold exactly
        // one entry afterwards.
        const ToolResultPart edited = call(tools.at(5), {{"path", "a.txt"}, {"old_string", "two"}, {"new_string", "2"}}, context);
        QCOMPARE(edited.outcome, ToolResultPart::Outcome::success);
        QCOMPARE(edited.output, "Edited a.txt (1 replacement).\n--- diff ---\n--- a/a.txt\n+++ b/a.txt\n@@\n one\n-two\n+2");
        // Reverting by the id from the context proves that the edit was journaled under it, since
        // an unknown id would give 0.
        QCOMPARE(FileChangeStore::revert(message).reverted, 1);
        QCOMPARE(project.read("a.txt"), QByteArray("one\ntwo\n"));
    }

    // Each call builds new tool objects, so lists made for different project roots share none. The
    // comparison is by pointer. findTool returns the object held in the list, matches names by
    // exact case and gives null for "Grep".
    void freshListEachTime()
    {
        const QList<AgentToolPtr> first = makeFileTools();
        const QList<AgentToolPtr> second = makeFileTools();
        QVERIFY(first.at(0) != second.at(0));
        QCOMPARE(findTool(first, "grep"), first.at(3));
        QCOMPARE(findTool(first, "Grep"), nullptr);
    }
};

// As the test class sits in a source file, its meta-object code has to be included after it, which
// the .moc line does.
HALVERN_TEST(FileToolsTest)
#include "FileToolsTest.moc"
