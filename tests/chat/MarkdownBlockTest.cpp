/*
 * Checks the block-level Markdown parser, its line and table helpers, and the streaming parser
 * that must give the same blocks while a reply is still arriving. The streaming tests share one
 * scheme: update() receives the whole text so far, not just the new piece, and the blocks are
 * compared with a fresh full parse of the same prefix. Table tests also read per-thread work
 * counters to prove that an update costs what was added and not what came before. Randomised tests
 * use fixed seeds, so their input sequences repeat from run to run.
 */
#include "MarkdownTestSupport.h"
#include "TestRegistry.h"

#include "chat/markdown/MarkdownBlock.h"
#include "chat/markdown/MarkdownTableBuilder.h"
#include "chat/markdown/StreamingMarkdownParser.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace halvern;
using halvern::test::describe;

class MarkdownBlockTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void headingLine_data();
    void headingLine();
    void orderedLine_data();
    void orderedLine();
    void indentWidth_data();
    void indentWidth();
    void cells_data();
    void cells();
    void alignmentRow_data();
    void alignmentRow();
    void fit();
    void streamingMatchesFullParse();
    void streamingRandomChunks();
    void streamingReportsStableBlocks();
    void streamingRestartsOnReplacedText();
    void streamingTableCostFollowsNewText();
    void tableBuiltLineByLineEqualsWholeTable();
    void growingTableLineEqualsWholeSplit();
    void streamingLongTableLineCostFollowsNewText_data();
    void streamingLongTableLineCostFollowsNewText();
    void fuzzNeverFailsAndKeepsInvariants();
};

// Expected blocks use a short notation: P is a paragraph, H1 to H6 a heading, B a bullet with its
// indent level, O an ordered item with level and number, C code with its language, R a rule and Q
// a quote. In T{...}, h is the header, a the alignments and r a body row. Alignments are L by
// default, C for colons on both sides and T for a colon at the end.
void MarkdownBlockTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    auto row = [](const char *name, const QString &text, const QStringList &expected) {
        QTest::newRow(name) << text << expected;
    };

    // Paragraphs and blank lines.
    row("empty", "", {});
    row("blank lines", "\n \n\t\n", {});
    row("two lines one paragraph", "Hello\nworld", {"P(Hello\nworld)"});
    row("blank line splits", "Hello\n\nworld", {"P(Hello)", "P(world)"});
    row("trim and CR", "  Hello  \r\nworld", {"P(Hello\nworld)"});
    row("CRLF everywhere", "# T\r\n\r\n- a\r\n- b\r\n", {"H1(T)", "B0(a)", "B0(b)"});
    // One CR belongs to the line ending; the other is content and survives the trimming of the
    // line.
    row("only last CR dropped", "a\r\r\nb", {"P(a\r\nb)"});

    // Code fences.
    row("fenced python", "```python\na = 1\n```", {"C[python](a = 1)"});
    row("unclosed fence keeps lines", "```py\nx = 1\n    y", {"C[py](x = 1\n    y)"});
    row("bare fence alone", "```", {"C[]()"});
    row("text code text", "text\n```\ncode\n```\nmore", {"P(text)", "C[](code)", "P(more)"});
    // A line starting with three backticks closes the block even with text behind them, and that
    // text is lost.
    row("closing fence info dropped", "```\na\n```js\nb", {"C[](a)", "P(b)"});
    row("code keeps table heading blank", "```\n| a |\n# h\n\n- x\n```", {"C[](| a |\n# h\n\n- x)"});
    // The language is trimmed, but code lines keep their indentation.
    row("indented fence", "   ```  sh \n  echo\n   ```", {"C[sh](  echo)"});
    row("fence ends paragraph and table", "p\n|a|\n```\nx", {"P(p)", "T{a:L; r:a}", "C[](x)"});
    // An open fence already counts as code, so a reply that is still arriving shows its code at
    // once.
    row("unclosed fence while streaming", "Intro\n```swift\nlet x = 1\nlet", {"P(Intro)", "C[swift](let x = 1\nlet)"});
    row("language of two words", "```python3 title\nx\n```", {"C[python3 title](x)"});

    // Headings.
    row("heading", "# Title", {"H1(Title)"});
    row("closing hash stays", "# x #", {"H1(x #)"});
    row("six hashes", "######  x  ", {"H6(x)"});
    row("seven hashes", "####### x", {"P(####### x)"});
    row("hash then word", "#tag", {"P(#tag)"});
    row("lone hash", "#", {"P(#)"});
    // A heading needs text after the space; without it the line is a paragraph, trimmed to the
    // bare hash.
    row("hash and space", "# ", {"P(#)"});
    row("heading ends paragraph", "a\n## b\nc", {"P(a)", "H2(b)", "P(c)"});

    // Lists.
    row("bullet", "- item", {"B0(item)"});
    // The level is the indent width divided by two, rounded down and capped at 3: one space gives
    // 0, three give 1, a tab counts as four and gives 2, and eight spaces would give 4 but stay at
    // 3.
    row("bullet two spaces", "  - item", {"B1(item)"});
    row("bullet tab", "\t- item", {"B2(item)"});
    row("bullet eight spaces", "        - item", {"B3(item)"});
    row("bullet one space", " - item", {"B0(item)"});
    row("bullet three spaces", "   * item", {"B1(item)"});
    row("bullet plus", "+ item", {"B0(item)"});
    row("hyphen word", "-item", {"P(-item)"});
    row("hyphen space", "- ", {"P(-)"});
    row("hyphen tab", "-\tx", {"P(-\tx)"});
    row("dash dash x", "- - x", {"B0(- x)"});
    row("ordered", "1. First", {"O0:1(First)"});
    // The number is kept as written, not converted, so the leading zero survives.
    row("leading zero", "01. x", {"O0:01(x)"});
    row("three digits", "123. x", {"O0:123(x)"});
    // At most three digits make a list number, so a line that starts with a year stays text.
    row("four digits", "1234. x", {"P(1234. x)"});
    row("parenthesis", "1) x", {"P(1) x)"});
    row("point then letter", "1.x", {"P(1.x)"});
    row("point at end", "1.", {"P(1.)"});
    row("ordered indent", "    2. x", {"O2:2(x)"});
    row("arabic-indic digits", QString::fromUtf8("١٢. x"), {QString::fromUtf8("O0:١٢(x)")});
    row("fullwidth digits", QString::fromUtf8("３. x"), {QString::fromUtf8("O0:３(x)")});
    row("list items split paragraph", "a\n- b\nc", {"P(a)", "B0(b)", "P(c)"});

    // Rules.
    row("spaced asterisks", "* * *", {"R"});
    row("three hyphens", "---", {"R"});
    row("underscores", "___", {"R"});
    row("spaced hyphens", "- - -", {"R"});
    row("four spaced asterisks", "* * * *", {"R"});
    row("two hyphens", "--", {"P(--)"});
    row("mixed", "-*-", {"P(-*-)"});
    row("hyphens and word", "--- a", {"P(--- a)"});
    // Hyphens under a text do not turn it into a heading; they end the paragraph and form a rule.
    row("paragraph then rule", "text\n-----", {"P(text)", "R"});
    row("equals stay text", "text\n=====", {"P(text\n=====)"});

    // Quotes.
    row("two quotes", "> a\n> b", {"Q(a)", "Q(b)"});
    row("quote word", ">word", {"Q(word)"});
    row("nested marker", ">> x", {"Q(> x)"});
    row("lone marker", ">", {"Q()"});

    // Tables.
    row("table with header", "| A | B |\n|---|:-:|\n| 1 | 2 |", {"T{h:A|B; a:L,C; r:1|2}"});
    row("table without header", "| a | b |\n| c | d |", {"T{a:L,L; r:a|b; r:c|d}"});
    row("short row padded", "| a | b |\n|---|---|\n| 1 |", {"T{h:a|b; a:L,L; r:1|}"});
    // The widest row sets the number of columns: the header gains an empty cell and the new column
    // the default alignment.
    row("long row widens", "| a |\n|---|\n| 1 | 2 |", {"T{h:a|; a:L,L; r:1|2}"});
    row("two tables", "|a|\n\n|b|", {"T{a:L; r:a}", "T{a:L; r:b}"});
    row("no closing pipe", "| a | b", {"T{a:L,L; r:a|b}"});
    // A table line has to begin with a pipe, apart from indentation.
    row("pipe inside is text", "a | b", {"P(a | b)"});
    row("paragraph then table", "p\n|a|", {"P(p)", "T{a:L; r:a}"});
    row("table ends at text", "|a|\nb", {"T{a:L; r:a}", "P(b)"});
    // The alignment row is used up for the alignments, which leaves a table with one column and no
    // rows.
    row("alignment row alone", "|---|", {"T{a:L}"});
    // This is what a stream shows halfway through the alignment row: one cell so far, and the
    // second column is filled up with L.
    row("half alignment row", "| a | b |\n|--", {"T{h:a|b; a:L,L}"});
    row("alignments", "|a|b|c|d|\n|:--|:-:|--:|-|", {"T{h:a|b|c|d; a:L,C,T,L}"});
    row("code span pipe", "| `a|b` | c |", {"T{a:L,L; r:`a|b`|c}"});
    // The backslash before a pipe is removed when the line is split; the next case shows that
    // other escapes are left in the cell.
    row("escaped pipe", "| a \\| b | c |", {"T{a:L,L; r:a | b|c}"});
    row("other escapes stay", "| \\*a\\* |", {"T{a:L; r:\\*a\\*}"});
    // Later alignment rows vanish without changing the alignments: the last one asks for centred,
    // yet the column stays L.
    row("body alignment rows dropped", "|a|\n|---|\n|b|\n|:-:|", {"T{h:a; a:L; r:b}"});
    row("indented table line", "  | a |", {"T{a:L; r:a}"});
}

void MarkdownBlockTest::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(MarkdownBlock::parse(text)), expected);
}

// Level 0 marks a line that must not be taken as a heading.
void MarkdownBlockTest::headingLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << "# a" << 1 << "a";
    QTest::newRow("six") << "###### a" << 6 << "a";
    QTest::newRow("seven") << "####### a" << 0 << "";
    QTest::newRow("no space") << "##a" << 0 << "";
    // The accent joins the space into one visible character, which no longer counts as a space
    // after the hash.
    QTest::newRow("combining mark on space") << QString::fromUtf8("# \u0301x") << 0 << "";
}

void MarkdownBlockTest::headingLine()
{
    QFETCH(QString, line);
    QFETCH(int, level);
    QFETCH(QString, text);
    const auto result = MarkdownBlock::headingLine(line);
    QCOMPARE(result.has_value(), level > 0);
    if (result) {
        QCOMPARE(result->first, level);
        QCOMPARE(result->second, text);
    }
}

// An empty number marks a line that must not be taken as a list item.
void MarkdownBlockTest::orderedLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("simple") << "1. a" << "1" << "a";
    QTest::newRow("three") << "999. a" << "999" << "a";
    QTest::newRow("four") << "1000. a" << "" << "";
    QTest::newRow("zeros") << "007. a" << "007" << "a";
    // The numeral twelve is a single character here and counts as one digit.
    QTest::newRow("roman numeral") << QString::fromUtf8("Ⅻ. a") << QString::fromUtf8("Ⅻ") << "a";
    // Digits are counted by visible character, so a digit with a combining mark takes one of the
    // three places.
    QTest::newRow("digit with mark counts once") << QString::fromUtf8("1\u0301. a") << QString::fromUtf8("1\u0301") << "a";
    QTest::newRow("mark on point") << QString::fromUtf8("1.\u0301 a") << "" << "";
    QTest::newRow("letter") << "a. b" << "" << "";
    QTest::newRow("mixed numerals") << QString::fromUtf8("1٢. a") << QString::fromUtf8("1٢") << "a";
    QTest::newRow("four mixed") << QString::fromUtf8("1٢34. a") << "" << "";
}

void MarkdownBlockTest::orderedLine()
{
    QFETCH(QString, line);
    QFETCH(QString, number);
    QFETCH(QString, text);
    const auto result = MarkdownBlock::orderedLine(line);
    QCOMPARE(result.has_value(), !number.isEmpty());
    if (result) {
        QCOMPARE(result->first, number);
        QCOMPARE(result->second, text);
    }
}

void MarkdownBlockTest::indentWidth_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("width");
    QTest::newRow("none") << "x" << 0;
    QTest::newRow("spaces") << "   x" << 3;
    QTest::newRow("tab") << "\tx" << 4;
    // A tab adds a fixed 4 instead of advancing to a tab stop: 1 + 4 + 1 = 6.
    QTest::newRow("mixed") << " \t x" << 6;
    QTest::newRow("all blank") << "  " << 2;
    // Counting stops at the first character that is neither space nor tab, here at once.
    QTest::newRow("other space stops") << QString::fromUtf8("\u00A0 x") << 0;
}

void MarkdownBlockTest::indentWidth()
{
    QFETCH(QString, line);
    QFETCH(int, width);
    QCOMPARE(MarkdownBlock::indentWidth(line), width);
}

void MarkdownBlockTest::cells_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("pipes around") << " | a | b | " << QStringList{"a", "b"};
    QTest::newRow("no closing pipe") << "| a | b" << QStringList{"a", "b"};
    QTest::newRow("code span") << "| `x | y` | z |" << QStringList{"`x | y`", "z"};
    QTest::newRow("escaped pipe") << "| a \\| b |" << QStringList{"a | b"};
    // An escaped backtick opens no code span, so the next pipe still separates; unlike an escaped
    // pipe it keeps its backslash.
    QTest::newRow("escaped backtick") << "| \\` | b |" << QStringList{"\\`", "b"};
    QTest::newRow("only pipe") << "|" << QStringList{""};
    // With two pipes the outer ones enclose one empty cell, the same result as for a lone pipe.
    QTest::newRow("two pipes") << "||" << QStringList{""};
    QTest::newRow("empty middle") << "| a || b |" << QStringList{"a", "", "b"};
    // An open code span swallows the pipes up to the end of the line, the closing one included.
    // While streaming, cells can therefore still change when the second backtick arrives.
    QTest::newRow("unclosed code span") << "| `a | b |" << QStringList{"`a | b |"};
}

void MarkdownBlockTest::cells()
{
    QFETCH(QString, line);
    QFETCH(QStringList, cells);
    QCOMPARE(MarkdownTable::cells(line), cells);
}

// Each cell needs at least one hyphen, with colons allowed only at its ends and spaces ignored. A
// single bad cell, or no cells, makes the row an ordinary one.
void MarkdownBlockTest::alignmentRow_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("result");
    QTest::newRow("empty list") << QStringList{} << false;
    QTest::newRow("colons") << QStringList{":--", "--:", ":-:"} << true;
    QTest::newRow("single hyphen") << QStringList{"-"} << true;
    QTest::newRow("spaced") << QStringList{" --- "} << true;
    QTest::newRow("spaces inside") << QStringList{"- -"} << true;
    QTest::newRow("lone colon") << QStringList{":"} << false;
    QTest::newRow("empty cell") << QStringList{""} << false;
    QTest::newRow("colon inside") << QStringList{"-:-"} << false;
    QTest::newRow("one bad cell") << QStringList{"---", "a"} << false;
}

void MarkdownBlockTest::alignmentRow()
{
    QFETCH(QStringList, cells);
    QFETCH(bool, result);
    QCOMPARE(MarkdownTable::isAlignmentRow(cells), result);
}

// Fills missing cells with empty strings and cuts surplus ones, so the result has exactly the
// requested length.
void MarkdownBlockTest::fit()
{
    QCOMPARE(MarkdownTable::fit({"a"}, 3), (QStringList{"a", "", ""}));
    QCOMPARE(MarkdownTable::fit({"a", "b", "c"}, 2), (QStringList{"a", "b"}));
    QCOMPARE(MarkdownTable::fit({}, 0), QStringList{});
}

void MarkdownBlockTest::streamingMatchesFullParse()
{
    // Every prefix of every reply, fed one character at a time.
    for (const QString &reply : halvern::test::sampleReplies()) {
        StreamingMarkdownParser stream;
        for (qsizetype n = 0; n <= reply.size(); ++n) {
            const QString prefix = reply.left(n);
            stream.update(prefix);
            // Each prefix extends the one before, so no step after the empty first one may fall
            // back to a full restart.
            QVERIFY2(stream.lastUpdateWasIncremental() || n == 0, qPrintable(prefix));
            const QList<MarkdownBlock> expected = MarkdownBlock::parse(prefix);
            // Compared by hand so that a failure prints both block lists in the short notation
            // along with the prefix length.
            if (stream.blocks() != expected)
                QFAIL(qPrintable(QStringLiteral("prefix %1: %2 != %3")
                                     .arg(n)
                                     .arg(describe(stream.blocks()).join(QLatin1Char(',')), describe(expected).join(QLatin1Char(',')))));
        }
    }
}

void MarkdownBlockTest::streamingRandomChunks()
{
    QRandomGenerator random(20240611);
    for (int round = 0; round < 40; ++round) {
        const QStringList replies = halvern::test::sampleReplies();
        // Walks through the replies in turn and joins one to three copies, so that one reply's end
        // also meets another's beginning.
        const QString reply = replies.at(round % replies.size()).repeated(1 + round % 3);
        StreamingMarkdownParser stream;
        qsizetype n = 0;
        while (n < reply.size()) {
            // Each chunk adds 1 to 40 characters, and the last one is cut to the end of the reply.
            n = std::min(reply.size(), n + 1 + qsizetype(random.bounded(40)));
            stream.update(reply.left(n));
            QCOMPARE(stream.blocks(), MarkdownBlock::parse(reply.left(n)));
        }
    }
}

void MarkdownBlockTest::streamingReportsStableBlocks()
{
    StreamingMarkdownParser stream;
    stream.update(QStringLiteral("# A\n\npara"));
    QCOMPARE(stream.committed().size(), 1); // the heading; the paragraph is still open
    const MarkdownBlock heading = stream.at(0);
    stream.update(QStringLiteral("# A\n\npara\n\n- b\n- c"));
    // The paragraph's text is the same as before, but it was still open after the first update, so
    // just the heading counts as unchanged.
    QCOMPARE(stream.unchangedCount(), 1);
    QCOMPARE(stream.at(0), heading);
    QCOMPARE(describe(stream.blocks()), (QStringList{"H1(A)", "P(para)", "B0(b)", "B0(c)"}));
}

// A long table streams in small pieces: each update splits only the lines that are new (or
// still unfinished), however many rows came before, and still equals the whole parse.
void MarkdownBlockTest::streamingTableCostFollowsNewText()
{
    QString reply = QStringLiteral("Results:\n\n| Name | Count | Note |\n|:--|--:|:-:|\n");
    // Every third row, starting with row 0, carries a fourth cell, which widens the table beyond
    // its three-column header. The code span holds a pipe that must not split the cell.
    for (int i = 0; reply.size() < 40000; ++i)
        reply += QStringLiteral("| row %1 | %2 | note `a|b` %3 |\n").arg(i).arg(i * 7).arg(i % 3 ? QString() : QStringLiteral("| extra"));
    reply += QStringLiteral("\nDone.");
    StreamingMarkdownParser stream;
    qsizetype n = 0;
    qsizetype updates = 0;
    while (n < reply.size()) {
        const qsizetype next = std::min(reply.size(), n + 13);
        // The counter keeps running for the whole thread, so the cost of one update is the
        // difference around the call.
        const qsizetype before = MarkdownTable::linesSplitOnThisThread();
        stream.update(reply.left(next));
        const qsizetype split = MarkdownTable::linesSplitOnThisThread() - before;
        const qsizetype newLines = QStringView(reply).mid(n, next - n).count(QLatin1Char('\n'));
        // The extra line is the unfinished one at the end: a piece with one newline may split two
        // lines, the one it completes and the one it begins.
        if (split > newLines + 1)
            QFAIL(qPrintable(QStringLiteral("update %1 split %2 lines for %3 new ones").arg(updates).arg(split).arg(newLines)));
        // Comparing with the whole parse at every update would itself cost the whole text.
        if (updates++ % 97 == 0 || next == reply.size())
            QCOMPARE(stream.blocks(), MarkdownBlock::parse(reply.left(next)));
        n = next;
    }
    // 40,000 characters in pieces of 13 give about 3,077 updates, so this confirms that the table
    // really arrived in small steps.
    QVERIFY(updates > 3000);
}

// Tables of every shape: header or none, alignment rows anywhere, rows of any width.
void MarkdownBlockTest::tableBuiltLineByLineEqualsWholeTable()
{
    const QStringList shapes{"| a | b |", "|--|:-:|", "| x |", "|---|", "|", "| 1 | 2 | 3 | 4 |", "|:--|", "| `a|b` | c |",
                             "| :-: | --: | --- |", "|\\|x|"};
    QRandomGenerator random(20261219);
    for (int round = 0; round < 3000; ++round) {
        MarkdownTableBuilder builder;
        QStringList lines;
        const int count = 1 + int(random.bounded(7));
        for (int i = 0; i < count; ++i) {
            lines << shapes.at(int(random.bounded(shapes.size())));
            builder.add(lines.last());
            // Compared after each added line, because a later line can still change the table: an
            // alignment row creates the header and a longer row adds columns.
            if (builder.table() != MarkdownTable::parse(lines))
                QFAIL(qPrintable(lines.join(QLatin1String(" / "))));
        }
    }
}

// A line split as it grows, in pieces of any size, gives the cells of the whole split at every
// length: escapes, code spans, joining marks, surrogate pairs and spaces cut anywhere.
void MarkdownBlockTest::growingTableLineEqualsWholeSplit()
{
    // The pipe is listed twice to make it twice as likely, which gives lines with several cells.
    const QStringList pieces{"|", "|", "\\", "`", " ", "a", "-", ":", QStringLiteral("\u0301"), "\r",
                             QStringLiteral("\U0001F600"), QStringLiteral("\u3000"), "\t", "---"};
    QRandomGenerator random(20261219);
    for (int round = 0; round < 2000; ++round) {
        QString line = random.bounded(4) == 0 ? QStringLiteral("  ") : QString();
        line += QLatin1Char('|');
        const int count = 1 + int(random.bounded(24));
        for (int i = 0; i < count; ++i)
            line += pieces.at(int(random.bounded(pieces.size())));
        GrowingTableLine growing;
        qsizetype n = 0;
        while (n < line.size()) {
            // Steps of one to four code units can end inside a surrogate pair or between a letter
            // and its combining mark.
            n = std::min(line.size(), n + 1 + qsizetype(random.bounded(4)));
            const QStringView prefix = QStringView(line).left(n);
            // extend() takes the whole line so far, and the same object must be kept for the
            // length of one line, since it continues from what it saw before.
            const GrowingTableLine::Cells split = growing.extend(prefix);
            const QStringList expected = MarkdownTable::cells(prefix);
            if (split.cells != expected || split.isAlignmentRow != MarkdownTable::isAlignmentRow(expected))
                QFAIL(qPrintable(QStringLiteral("%1 at %2: [%3] != [%4]")
                                     .arg(line.toUtf8().toPercentEncoding(), QString::number(n),
                                          split.cells.join(QLatin1Char(',')), expected.join(QLatin1Char(',')))));
        }
    }
}

// One unfinished table line of 40,000 characters (a header still being written) streams in
// small pieces: each update looks only at what the line gained, and the blocks still equal the
// whole parse.
void MarkdownBlockTest::streamingLongTableLineCostFollowsNewText_data()
{
    QTest::addColumn<QString>("reply");
    // The cases have roughly 40,000 characters each; the last one, 14 characters repeated 3,000
    // times, has about 42,000.
    QTest::newRow("pipes") << QStringLiteral("Intro\n\n") + QString(40000, QLatin1Char('|'));
    QTest::newRow("header cells") << QStringLiteral("| a ").repeated(10000);
    QTest::newRow("alignment row") << QStringLiteral("| a | b |\n") + QStringLiteral("|:--:").repeated(8000);
    QTest::newRow("one long cell") << QStringLiteral("| ") + QStringLiteral("word `a|b` \\| ").repeated(3000);
}

void MarkdownBlockTest::streamingLongTableLineCostFollowsNewText()
{
    QFETCH(QString, reply);
    constexpr qsizetype step = 20;
    StreamingMarkdownParser stream;
    qsizetype updates = 0;
    // The loop has no end condition of its own; it leaves at the bottom, after the complete reply
    // has been checked.
    for (qsizetype n = step;; n += step) {
        const qsizetype size = std::min(n, reply.size());
        const qsizetype splitBefore = MarkdownTable::linesSplitOnThisThread();
        const qsizetype scannedBefore = GrowingTableLine::unitsScannedOnThisThread();
        stream.update(reply.left(size));
        const qsizetype split = MarkdownTable::linesSplitOnThisThread() - splitBefore;
        const qsizetype scanned = GrowingTableLine::unitsScannedOnThisThread() - scannedBefore;
        // In the last update the text may grow by less than a full step, so this window then
        // reaches back into the piece before it.
        const qsizetype newLines = QStringView(reply).mid(size - step, step).count(QLatin1Char('\n'));
        // No extra line is allowed here: the growing line is measured in scanned units instead, at
        // most 22 for a step of 20, whatever its length.
        if (split > newLines || scanned > step + 2)
            QFAIL(qPrintable(QStringLiteral("update %1 split %2 lines and looked at %3 units for %4 new ones")
                                 .arg(updates).arg(split).arg(scanned).arg(step)));
        // A full parse at each update would make the test itself quadratic, so it runs at every
        // 197th and at the end.
        if (updates++ % 197 == 0 || size == reply.size())
            QCOMPARE(stream.blocks(), MarkdownBlock::parse(reply.left(size)));
        if (size == reply.size())
            break;
    }
}

void MarkdownBlockTest::streamingRestartsOnReplacedText()
{
    StreamingMarkdownParser stream;
    stream.update(QStringLiteral("# A\nsome text\nmore"));
    stream.update(QStringLiteral("# B\nsome text\nmore and more")); // same length prefix region differs
    // The new text differs in its third character, inside the first line, so nothing parsed before
    // can be carried over.
    QVERIFY(!stream.lastUpdateWasIncremental());
    QCOMPARE(describe(stream.blocks()), (QStringList{"H1(B)", "P(some text\nmore and more)"}));
    stream.update(QStringLiteral("x")); // shorter
    QVERIFY(!stream.lastUpdateWasIncremental());
    QCOMPARE(describe(stream.blocks()), (QStringList{"P(x)"}));
    // An empty text also has to clear the blocks of the previous one.
    stream.update(QString());
    QCOMPARE(stream.size(), 0);
}

namespace {

// A failed check returns from this function but not from its caller, so the caller must ask
// currentTestFailed() afterwards.
void checkInvariants(const QList<MarkdownBlock> &blocks)
{
    for (const MarkdownBlock &b : blocks) {
        switch (b.kind) {
        case MarkdownBlock::Kind::Heading:
            QVERIFY(b.level >= 1 && b.level <= 6);
            break;
        case MarkdownBlock::Kind::Bullet:
        case MarkdownBlock::Kind::Ordered:
            QVERIFY(b.indent >= 0 && b.indent <= 3);
            break;
        case MarkdownBlock::Kind::Table: {
            // The alignments define the column count; header and rows must have been padded or cut
            // to that size.
            const qsizetype columns = b.table.alignments.size();
            QVERIFY(columns >= 1);
            if (b.table.header)
                QCOMPARE(b.table.header->size(), columns);
            for (const QStringList &row : b.table.rows)
                QCOMPARE(row.size(), columns);
            break;
        }
        default:
            break;
        }
    }
}

// Applies one to eight random edits, each of which inserts a piece of markup, removes up to five
// code units or inserts one arbitrary character. Edits may split a surrogate pair, so the result
// can be malformed text.
QString mutate(QRandomGenerator &random, QString text)
{
    static const QStringList pieces = {
        "\n", "\r\n", "```", "|", "||", "- ", "* ", "# ", "####### ", "> ", "1. ", "1234. ", "\t", "  ", "`", "\\",
        "\\|", ":-:", "---", "👍🏽", "\u0301", "١", "**", "_", "[", "](", ")", "<", "&amp;",
    };
    const int edits = 1 + int(random.bounded(8));
    for (int e = 0; e < edits; ++e) {
        // The + 1 lets an edit fall at the very end of the text as well.
        const qsizetype at = text.isEmpty() ? 0 : qsizetype(random.bounded(quint32(text.size() + 1)));
        switch (random.bounded(3)) {
        case 0: text.insert(at, pieces.at(random.bounded(pieces.size()))); break;
        case 1: text.remove(at, 1 + random.bounded(5)); break;
        default: text.insert(at, QChar(char16_t(random.bounded(0x20, 0x3000)))); break;
        }
    }
    return text;
}

} // namespace

void MarkdownBlockTest::fuzzNeverFailsAndKeepsInvariants()
{
    // Random prefixes and mutations of real replies, with a fixed seed and a time bound.
    QRandomGenerator random(7);
    const QStringList replies = halvern::test::sampleReplies();
    QElapsedTimer timer;
    timer.start();
    int cases = 0;
    // Whichever limit comes first ends the loop, so the number of cases depends on the machine
    // while their order does not.
    while (timer.elapsed() < 2000 && cases < 200000) {
        const QString base = replies.at(random.bounded(replies.size()));
        QString text = mutate(random, base.left(random.bounded(quint32(base.size() + 1))));
        // One case in four is replaced by up to 199 arbitrary code units, null characters and lone
        // surrogates included, which the block parser must take without refusing.
        if (random.bounded(4) == 0) {
            text.resize(random.bounded(200));
            for (QChar &c : text)
                c = QChar(char16_t(random.bounded(0x10000)));
        }
        const QList<MarkdownBlock> blocks = MarkdownBlock::parse(text);
        checkInvariants(blocks);
        // Stops at the first broken invariant and prints the input that caused it.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("input: ") + text));
        StreamingMarkdownParser stream;
        // The text is cut at a random place and fed in two updates, so the second must carry on
        // correctly from whatever state the first left.
        const qsizetype cut = random.bounded(quint32(text.size() + 1));
        stream.update(text.left(cut));
        stream.update(text);
        QCOMPARE(stream.blocks(), blocks);
        ++cases;
    }
    // Guards against a run so slow that it would pass with hardly any cases tried.
    QVERIFY(cases > 100);
}

HALVERN_TEST(MarkdownBlockTest)
#include "MarkdownBlockTest.moc"
