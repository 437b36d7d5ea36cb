/*
 * Checks a to-do tool through the text a call returns and through the parsed list it offers as a
 * static helper. Table-driven slots feed JSON strings to runTool, which waits for the asynchronous
 * call and lets its exceptions through. Other slots call the helpers directly, and malformed lists
 * go through both paths so that the two agree. No state is shared between slots.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "agent/todo/TodoWriteTool.h"

#include <QTest>

using namespace halvern;
using halvern::test::await;

namespace {

// Builds a fresh tool for each call, so no list carries over from an earlier one. Text that is not
// JSON throws in the parser, before the tool runs.
QString runTool(const std::string &argumentsJSON)
{
    TodoWriteTool tool;
    return await(tool.run(nlohmann::json::parse(argumentsJSON), AgentToolContext(), CancelToken()));
}

} // namespace

class TodoWriteToolTest : public QObject {
    Q_OBJECT
private slots:
    void describesItself()
    {
        TodoWriteTool tool;
        QCOMPARE(tool.definition().name, QString("todowrite"));
        QVERIFY(nlohmann::json::accept(tool.definition().parametersJSON.toStdString()));
        QCOMPARE(tool.accessClass(), AgentToolAccess::none);
        const auto arguments = nlohmann::json::parse(R"({"todos":[]})");
        QVERIFY(!tool.summary(arguments));
        QCOMPARE(tool.ruleKey(arguments), QString());
        QVERIFY(!tool.isDangerousCall(arguments));
        QVERIFY(!tool.alwaysAsks());
    }

    void answers_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty list") << R"({"todos":[]})" << "To-do list updated (0 items, 0 remaining):\n";
        QTest::newRow("one item, plural word")
            << R"({"todos":[{"content":"Write tests","status":"pending"}]})"
            << "To-do list updated (1 items, 1 remaining):\n[pending] Write tests";
        // Completed items leave the remaining count, while items in progress stay in it: 2 items
        // less 1 completed gives 1.
        QTest::newRow("completed and in progress")
            << R"({"todos":[{"content":"A","status":"completed"},{"content":"B","status":"in_progress"}]})"
            << "To-do list updated (2 items, 1 remaining):\n[completed] A\n[in_progress] B";
        // Status words match by exact case, so "In_progress" is unknown. Unknown, missing and
        // non-string statuses keep the item as pending.
        QTest::newRow("invalid statuses are pending")
            << R"({"todos":[{"content":"A","status":"done"},{"content":"B","status":"In_progress"},{"content":"C"},{"content":"D","status":3}]})"
            << "To-do list updated (4 items, 4 remaining):\n[pending] A\n[pending] B\n[pending] C\n[pending] D";
        // Three of the four entries have no usable text and are dropped before counting. The
        // two-space content is kept, so three spaces follow the bracket: one separator and two of
        // content. Cancelled does not count as remaining.
        QTest::newRow("empty or missing content left out, spaces kept")
            << R"({"todos":[{"content":"","status":"pending"},{"status":"pending"},{"content":7},{"content":"  ","status":"cancelled"}]})"
            << "To-do list updated (1 items, 0 remaining):\n[cancelled]   ";
    }
    void answers()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, result);
        QCOMPARE(runTool(arguments.toStdString()), result);
    }

    void malformedLists_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::newRow("no arguments") << "{}";
        QTest::newRow("missing todos") << R"({"todo":[]})";
        QTest::newRow("string") << R"({"todos":"[]"})";
        // One element that is not an object rejects the whole list, unlike a bad field inside an
        // object, which is tolerated.
        QTest::newRow("array holding a number") << R"({"todos":[{"content":"A","status":"pending"},3]})";
        QTest::newRow("not an object") << R"([1,2])";
    }
    void malformedLists()
    {
        QFETCH(QString, arguments);
        const auto parsed = nlohmann::json::parse(arguments.toStdString());
        QVERIFY(!TodoWriteTool::items(parsed));
        try {
            runTool(arguments.toStdString());
            QFAIL("the call succeeded");
        } catch (const AgentToolError &error) {
            QCOMPARE(error.message, QString("Missing \"todos\" array."));
        }
    }

    void itemsForTheViews()
    {
        const auto parsed = nlohmann::json::parse(R"({"todos":[{"content":"A","status":"cancelled"},{"content":""}]})");
        const auto items = TodoWriteTool::items(parsed);
        QVERIFY(items);
        QCOMPARE(items->size(), 1);
        QCOMPARE(items->at(0), (TodoWriteTool::Item { "A", TodoWriteTool::Item::Status::cancelled }));
        QVERIFY(items->at(0) != (TodoWriteTool::Item { "A", TodoWriteTool::Item::Status::completed }));
        QCOMPARE(qHash(items->at(0)), qHash(TodoWriteTool::Item { "A", TodoWriteTool::Item::Status::cancelled }));
        // An unknown spelling gives no value here, so the fallback to pending is not this
        // function's work.
        QCOMPARE(TodoWriteTool::statusFromRaw("COMPLETED"), std::nullopt);
    }
};

HALVERN_TEST(TodoWriteToolTest)
#include "TodoWriteToolTest.moc"
