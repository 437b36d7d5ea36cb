/*
 * Checks the functions that turn an assistant reply into what the chat shows: segments, tool
 * titles and icons, one-line summaries, diff line styles and text pieces. Nearly all are table
 * driven, with a _data method filling rows that the method of the same name reads back. Small
 * helpers build message parts and flatten results into short strings, so a whole structure can be
 * compared at once. Titles and summaries depend on the app_language setting, which is set to
 * English before the first test runs.
 */
#include "TestRegistry.h"

#include "chat/bubble/AssistantSegments.h"
#include "chat/bubble/TextChunks.h"
#include "chat/bubble/ToolPresentation.h"

#include "mcp/tools/MCPAgentTool.h"
#include "platform/defaults/UserDefaults.h"

#include <QTest>

using namespace halvern;

namespace {

MessagePart reasoning(const QString &text) { return ReasoningPart{text, std::nullopt, std::nullopt}; }
// The default input is an empty JSON object, so a call made without one has no path, description
// or other detail.
MessagePart call(const QString &id, const QString &name, const QString &input = QStringLiteral("{}"))
{
    return ToolCallPart{id, name, input};
}
MessagePart result(const QString &id, const QString &output,
                   ToolResultPart::Outcome outcome = ToolResultPart::Outcome::success)
{
    return ToolResultPart{id, output, outcome};
}

// A compact picture of segments: "G[R1,read,R2] T(text) S(todowrite)"; reasoning shows its text,
// calls their name.
QString describe(const QList<AssistantSegment> &segments)
{
    auto name = [](const MessagePart &part) {
        if (const auto *r = part.reasoning())
            return r->text;
        if (const auto *c = part.toolCall())
            return c->name;
        return QStringLiteral("?");
    };
    QStringList out;
    for (const AssistantSegment &segment : segments) {
        switch (segment.kind) {
        case AssistantSegment::Kind::text:
            out << QStringLiteral("T(%1)").arg(segment.text);
            break;
        case AssistantSegment::Kind::single:
            // A single segment carries its one part in the same list a group uses, so the list
            // must not be empty here.
            out << QStringLiteral("S(%1)").arg(name(segment.parts.constFirst()));
            break;
        case AssistantSegment::Kind::group: {
            QStringList members;
            for (const MessagePart &part : segment.parts)
                members << name(part);
            out << QStringLiteral("G[%1]").arg(members.join(QLatin1Char(',')));
            break;
        }
        }
    }
    return out.join(QLatin1Char(' '));
}

// Unwraps parts that must all be tool calls, because the result of toolCall() is dereferenced
// without a check. The tables store MessagePart lists, while toolGroupSummary takes calls.
QList<ToolCallPart> calls(const QList<MessagePart> &parts)
{
    QList<ToolCallPart> out;
    for (const MessagePart &part : parts)
        out << *part.toolCall();
    return out;
}

// JSON written with single quotes, for readable tables.
QString j(const char *text)
{
    // Each single quote becomes a double quote, so {'path':'a'} turns into {"path":"a"}. A table
    // text therefore can't contain an apostrophe as data.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

} // namespace

class ToolPresentationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The expected titles below are English literals, so the language must be set before any
        // row is compared.
        UserDefaults::standard().setString("app_language", "en");
        // Gives one MCP tool a title of its own; the "mcp tool registered" row relies on it, while
        // mcp__srv__t stays unregistered and gets its title from its name.
        MCPAgentTool::registerTitle("mcp__files__read_file", "Files · Read file");
    }

    void segments_data()
    {
        QTest::addColumn<QList<MessagePart>>("parts");
        QTest::addColumn<QString>("expected");
        // A run of reasoning with no tool call in it stays a single segment and does not become a
        // group.
        QTest::newRow("reasoning then text") << QList<MessagePart>{reasoning("R"), QString("hi")} << "S(R) T(hi)";
        QTest::newRow("grouping around text and lone calls")
            << QList<MessagePart>{reasoning("R1"), call("1", "read"), reasoning("R2"), QString("T"), call("2", "todowrite"),
                                  call("3", "edit")}
            << "G[R1,read,R2] T(T) S(todowrite) G[edit]";
        // The image call cuts the run in two, and neither half has a groupable call left, so both
        // reasonings come out as singles.
        QTest::newRow("reasoning split by a lone image call")
            << QList<MessagePart>{reasoning("A"), call("1", "generate_image"), reasoning("B")} << "S(A) S(generate_image) S(B)";
        QTest::newRow("empty reasoning dropped, empty text kept")
            << QList<MessagePart>{reasoning(""), QString("")} << "T()";
        QTest::newRow("results are no segments")
            << QList<MessagePart>{result("1", "x"), result("2", "y")} << "";
        // The result between the two calls is skipped without closing the open group, so grep and
        // shell stay together.
        QTest::newRow("results do not end a run")
            << QList<MessagePart>{call("1", "grep"), result("1", "x"), call("2", "shell")} << "G[grep,shell]";
        QTest::newRow("video stands alone, mcp joins")
            << QList<MessagePart>{call("1", "mcp__srv__t"), call("2", "generate_video"), call("3", "webfetch")}
            << "G[mcp__srv__t] S(generate_video) G[webfetch]";
        QTest::newRow("names compare exactly") << QList<MessagePart>{call("1", "TodoWrite")} << "G[TodoWrite]";
    }
    void segments()
    {
        QFETCH(QList<MessagePart>, parts);
        QFETCH(QString, expected);
        QCOMPARE(describe(assistantSegments(parts)), expected);
    }

    void resultsAndLastTodo()
    {
        const QList<MessagePart> parts{call("a", "todowrite"), result("a", "first"), result("a", "second"),
                                       call("b", "todowrite"), call("c", "read")};
        const auto results = resultsByCallID(parts);
        // Both results answer call "a", so they share one entry.
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.value("a").output, QString("second")); // the later result wins
        QCOMPARE(lastTodoCallID(parts), std::optional<QString>("b"));
        QVERIFY(!lastTodoCallID({call("c", "read")}));
    }

    void titlesAndIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("category");
        QTest::newRow("fixed key") << "webfetch" << "Fetch web page" << "globe" << "agent.group.web";
        QTest::newRow("fixed key, lone") << "todowrite" << "To-dos" << "checklist" << "agent.group.tools";
        QTest::newRow("character tool") << "corvina-delete-characters" << "Delete characters"
                                        << "person.crop.circle.badge.minus" << "agent.group.tools";
        QTest::newRow("prefixed key") << "grep" << "Search" << "magnifyingglass" << "agent.group.searches";
        QTest::newRow("edit") << "edit" << "Edit" << "pencil.line" << "agent.group.edits";
        QTest::newRow("mcp admin") << "mcp_add" << "Add MCP server" << "puzzlepiece.extension" << "agent.group.tools";
        // Without a registered title, the name is split at the double underscores into server and
        // tool: "srv" and "t" joined by a middle dot.
        QTest::newRow("mcp tool from its name") << "mcp__srv__t" << "srv \u00B7 t" << "puzzlepiece.extension"
                                                << "agent.group.tools";
        QTest::newRow("mcp tool registered") << "mcp__files__read_file" << "Files \u00B7 Read file"
                                             << "puzzlepiece.extension" << "agent.group.tools";
        // There is no second double underscore and so no tool part; the title falls back to the
        // raw name, but the prefix alone still selects the MCP icon.
        QTest::newRow("mcp prefix without a tool part") << "mcp__x" << "mcp__x" << "puzzlepiece.extension"
                                                         << "agent.group.tools";
        // An unknown name serves as its own title, with the generic icon and category.
        QTest::newRow("unknown tool") << "frobnicate" << "frobnicate" << "wrench.and.screwdriver" << "agent.group.tools";
    }
    void titlesAndIcons()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(QString, category);
        QCOMPARE(toolTitle(name), title);
        QCOMPARE(toolIcon(name), icon);
        QCOMPARE(toolGroupCategory(name), category);
    }

    void callSummary_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("description first") << "shell" << j("{'command':'ls','description':'List files'}")
                                           << "Shell \u00B7 List files";
        // An empty description counts as absent, and the search for a detail goes on to path.
        QTest::newRow("empty description skipped") << "read" << j("{'description':'','path':'a.txt'}")
                                                   << "Read \u00B7 a.txt";
        // Unlike description, an empty path is accepted: pattern is not tried, and the summary
        // ends right after the separator.
        QTest::newRow("empty path taken") << "read" << j("{'path':'','pattern':'x'}") << "Read \u00B7 ";
        // The order of preference is fixed in the function, not taken from the JSON, where url
        // comes first here.
        QTest::newRow("pattern before url") << "grep" << j("{'url':'u','pattern':'p'}") << "Search \u00B7 p";
        // The path is the number 3, not a string, so it is passed over and url supplies the
        // detail.
        QTest::newRow("non-string values skipped") << "webfetch" << j("{'path':3,'url':'https://a.example'}")
                                                   << "Fetch web page \u00B7 https://a.example";
        // Input that yields no JSON object, as in this row and the next two, leaves the title
        // alone without a separator.
        QTest::newRow("not json") << "read" << "not json" << "Read";
        QTest::newRow("array input") << "read" << "[1,2]" << "Read";
        QTest::newRow("blank input") << "shell" << "  " << "Shell";
        QTest::newRow("long detail not cut") << "shell" << j("{'command':'%1'}").arg(QString(500, 'x'))
                                             << "Shell \u00B7 " + QString(500, 'x');
    }
    void callSummary()
    {
        QFETCH(QString, name);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(toolCallSummary(name, input), expected);
    }

    void groupSummary_data()
    {
        QTest::addColumn<QList<MessagePart>>("group");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("expected");
        // grep comes first, so Searches leads, and its second call raises that count to 2 instead
        // of adding another entry.
        QTest::newRow("order of first appearance")
            << QList<MessagePart>{call("1", "grep"), call("2", "shell"), call("3", "grep")} << 0
            << "Searches: 2 \u00B7 Commands: 1";
        // edit and write share one category and one set of paths: a, a and b give two files from
        // three calls.
        QTest::newRow("edits count once per path")
            << QList<MessagePart>{call("1", "edit", j("{'path':'a'}")), call("2", "edit", j("{'path':'a'}")),
                                  call("3", "write", j("{'path':'b'}"))}
            << 0 << "Edited files: 2";
        // With no path to read, each call counts under its own id, so two unreadable inputs are
        // two files and not one.
        QTest::newRow("edits without json count by id")
            << QList<MessagePart>{call("1", "edit", "not json"), call("2", "edit", "not json")} << 0 << "Edited files: 2";
        // The third call repeats path a, so it neither raises the count nor moves the category:
        // Edited files keeps its first place with 1.
        QTest::newRow("a skipped edit adds no category")
            << QList<MessagePart>{call("1", "edit", j("{'path':'a'}")), call("2", "read"), call("3", "edit", j("{'path':'a'}"))}
            << 0 << "Edited files: 1 \u00B7 Reads: 1";
        // mcp__srv__t and frobnicate both fall into the general category and add up to 2, while
        // skill and task have categories of their own.
        QTest::newRow("mcp and unknown are tools")
            << QList<MessagePart>{call("1", "mcp__srv__t"), call("2", "frobnicate"), call("3", "skill"), call("4", "task")}
            << 0 << "Tools: 2 \u00B7 Skills: 1 \u00B7 Tasks: 1";
        // The failure count is passed in separately and appended as given; it is not checked
        // against the number of calls, here 2 against 1.
        QTest::newRow("failures appended") << QList<MessagePart>{call("1", "shell")} << 2 << "Commands: 1 \u00B7 failed: 2";
        QTest::newRow("nothing") << QList<MessagePart>{} << 0 << "";
    }
    void groupSummary()
    {
        QFETCH(QList<MessagePart>, group);
        QFETCH(int, failed);
        QFETCH(QString, expected);
        QCOMPARE(toolGroupSummary(calls(group), failed), expected);
    }

    void groupSummaryFollowsLanguage()
    {
        // The language is looked up when the summary is built, so a change takes effect on the
        // next call. The setting is shared, which is why English is put back afterwards.
        UserDefaults::standard().setString("app_language", "de");
        QCOMPARE(toolGroupSummary({ToolCallPart{"1", "shell", "{}"}}, 1), QString("Befehle: 1 \u00B7 fehlgeschlagen: 1"));
        UserDefaults::standard().setString("app_language", "en");
    }

    void diffLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("style");
        // Three plus signs must be recognised before the single plus is, or this header would be
        // styled as an added line.
        QTest::newRow("new file header") << "+++ b/a.txt" << int(DiffLineStyle::secondary);
        QTest::newRow("old file header") << "--- a/a.txt" << int(DiffLineStyle::secondary);
        QTest::newRow("hunk") << "@@ -1 +1 @@" << int(DiffLineStyle::secondary);
        QTest::newRow("added") << "+x" << int(DiffLineStyle::added);
        QTest::newRow("removed") << "-x" << int(DiffLineStyle::removed);
        QTest::newRow("context") << " x" << int(DiffLineStyle::primary);
        // An empty line has no first character to look at and must still get the plain style.
        QTest::newRow("empty") << "" << int(DiffLineStyle::primary);
    }
    void diffLines()
    {
        QFETCH(QString, line);
        QFETCH(int, style);
        QCOMPARE(int(diffLineStyle(line)), style);
    }

    // File headers count only before the first hunk; inside a hunk the first character decides,
    // so removed "--" lines are red and added "++" lines green. One style per line feed piece.
    void diffStylesFollowHunks_data()
    {
        QTest::addColumn<QString>("diff");
        QTest::addColumn<QString>("styles");
        QTest::newRow("headers then hunk") << "--- a/x\n+++ b/x\n@@\n a\n-b\n+c"
                                           << "secondary secondary secondary primary removed added";
        // After @@ the same prefixes change meaning: "---z" is a removed line whose own text
        // starts with "--", although "--- a/x" above was a header.
        QTest::newRow("double signs inside a hunk") << "--- a/x\n+++ b/x\n@@\n--x\n++y\n---z\n+++w"
                                                    << "secondary secondary secondary removed added removed added";
        // An @@ line is styled as a hunk marker even when a hunk is already open.
        QTest::newRow("second hunk line") << "@@\n-a\n@@\n+b" << "secondary removed secondary added";
        // Splitting an empty text gives one empty piece, so one style comes back, not none.
        QTest::newRow("empty text") << "" << "primary";
        // The text after the last line feed is an empty third piece and gets a row of its own.
        QTest::newRow("trailing line feed") << "@@\n+a\n" << "secondary added primary";
        QTest::newRow("equal lines stay rows") << "@@\n+a\n+a" << "secondary added added";
    }
    void diffStylesFollowHunks()
    {
        QFETCH(QString, diff);
        QStringList names;
        // The split keeps empty pieces, so styles and lines match one to one by position.
        for (DiffLineStyle style : diffLineStyles(diff.split(QLatin1Char('\n'))))
            names << diffLineStyleName(style);
        QTEST(names.join(QLatin1Char(' ')), "styles");
    }

    // Long tool inputs are shown in pieces: nothing is lost and no piece exceeds its limits.
    void textPieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pieces");
        // One hundred short lines, 790 characters in all, so the limit of 40 lines does the
        // cutting here: 40, 40 and 20 lines make three pieces.
        QString lines;
        for (int i = 0; i < 100; ++i)
            lines += QStringLiteral("line %1\n").arg(i);
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("short") << QString("{\n  \"a\": 1\n}") << 1;
        QTest::newRow("many lines") << lines << 3;
        // With no line feed to cut at, the length limit applies: 2000, 2000 and 1000 characters.
        QTest::newRow("one huge line") << QString(5000, 'x') << 3;
        // The emoji takes two UTF-16 units, at positions 1999 and 2000, so a cut after 2000 units
        // would split it. The first piece has to stop at 1999, leaving the emoji and "y" for the
        // second.
        QTest::newRow("emoji at the cut") << QString(1999, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + "y" << 2;
    }
    void textPieces()
    {
        QFETCH(QString, text);
        const QStringList pieces = textChunks(text, 40, 2000);
        QTEST(int(pieces.size()), "pieces");
        // Joining with nothing in between must give the input back exactly, so line feeds have to
        // stay inside the pieces.
        QCOMPARE(pieces.join(QString()), text);
        for (const QString &piece : pieces) {
            QVERIFY(piece.size() <= 2000);
            QVERIFY(piece.count(QLatin1Char('\n')) <= 40);
            // A piece ending in a high surrogate would have its other half in the next piece, and
            // neither could be drawn. The last piece has no successor and is exempt. back() needs
            // a non-empty piece, so an empty one must not be produced.
            QVERIFY(!piece.back().isHighSurrogate() || piece == pieces.last());
        }
    }
};

HALVERN_TEST(ToolPresentationTest)
#include "ToolPresentationTest.moc"
