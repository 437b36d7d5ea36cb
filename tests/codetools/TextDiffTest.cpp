/*
 * Pins down how the line diff treats its input and what it returns, through four entry points of
 * TextDiff: the list of rows, the pair of counts, the unified text and the splitting into lines.
 * Small fixed texts are compared with exact results. Random texts are checked against a separately
 * computed longest common subsequence, and one huge pair of texts is timed. The tests share no
 * state, so they can run in any order.
 */
#include "TestRegistry.h"

#include "agent/codetools/TextDiff.h"

#include <QRandomGenerator>
#include <QTest>

using namespace halvern;
using Row = TextDiff::Row;
using Kind = TextDiff::Row::Kind;

namespace {
// Joins with line feeds between the items and none after the last, so {"a", "b"} becomes "a\nb",
// whose last line is unended.
QString lines(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list.join(QLatin1Char('\n'));
}

// One letter per line, counting up from 'a': 3 gives "a\nb\nc". A count above 26 would run past
// 'z' into other characters.
QString letters(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString(QChar('a' + i));
    return list.join('\n');
}

// Length of a longest common subsequence, by dynamic programming.
int lcsLength(const QStringList &a, const QStringList &b)
{
    // The extra row and column stay 0 and stand for an empty rest of a list. They keep the i + 1
    // and j + 1 lookups in range at the last items, and they make the result 0 when a list is
    // empty.
    std::vector<std::vector<int>> table(size_t(a.size() + 1), std::vector<int>(size_t(b.size() + 1), 0));
    // A cell holds the answer for the items from i and from j to the ends, so it needs the cells
    // below and to the right first; hence both loops run backwards. With a = {a, b} and b = {b},
    // cell [1][0] becomes 1 and [0][0] takes it over as the larger neighbour.
    for (qsizetype i = a.size() - 1; i >= 0; --i)
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            table[size_t(i)][size_t(j)] = a[i] == b[j] ? table[size_t(i + 1)][size_t(j + 1)] + 1
                                                       : std::max(table[size_t(i + 1)][size_t(j)], table[size_t(i)][size_t(j + 1)]);
    return table[0][0];
}
} // namespace

class TextDiffTest : public QObject {
    Q_OBJECT
private slots:
    void identicalTexts()
    {
        const QString text = lines({"a", "b", "c"});
        QVERIFY(TextDiff::rows(text, text, 3, false).isEmpty());
        // Passing true asks for the unchanged lines too, yet equal texts still give no rows at
        // all.
        QVERIFY(TextDiff::rows(text, text, 3, true).isEmpty());
        QCOMPARE(TextDiff::lineCounts(text, text), std::make_pair(0, 0));
        QCOMPARE(TextDiff::unified(text, text, "a.txt"), "(no changes)");
    }

    void emptyOldText()
    {
        const QList<Row> rows = TextDiff::rows(QString(), "a\nb", 3, false);
        // A row holds its kind, its text, the old line number, the new line number and the count
        // of hidden lines. Numbers start at 1, and an added row has no old number.
        QCOMPARE(rows, (QList<Row>{{Kind::added, "a", std::nullopt, 1, 0}, {Kind::added, "b", std::nullopt, 2, 0}}));
        QCOMPARE(TextDiff::unified(QString(), "a\nb", "new.txt"), "--- a/new.txt\n+++ b/new.txt\n@@\n+a\n+b");
    }

    void emptyNewTextIsOneEmptyLine()
    {
        const QList<Row> rows = TextDiff::rows("a\nb\nc", QString(), 3, false);
        // An empty new text counts as one empty line, so a fourth row adds "". An empty old text
        // has no lines instead, as emptyOldText shows; the two sides are not symmetric.
        QCOMPARE(rows, (QList<Row>{{Kind::removed, "a", 1, std::nullopt, 0},
                                   {Kind::removed, "b", 2, std::nullopt, 0},
                                   {Kind::removed, "c", 3, std::nullopt, 0},
                                   {Kind::added, "", std::nullopt, 1, 0}}));
        QCOMPARE(TextDiff::lineCounts("a\nb\nc", QString()), std::make_pair(1, 3));
    }

    // A final line feed ends the last line: a new file "a\nb\nc\n" is three added lines, as
    // git counts them, and a final line feed gained or lost changes the last line.
    void finalLineFeed_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The counts stand in the order added, removed, which is also the order of the pair from
        // lineCounts.
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("unified");
        QTest::newRow("new file of three lines") << QString() << "a\nb\nc\n" << 3 << 0 << "@@\n+a\n+b\n+c";
        QTest::newRow("new file of one line") << QString() << "a\n" << 1 << 0 << "@@\n+a";
        QTest::newRow("line appended") << "a\n" << "a\nb\n" << 1 << 0 << "@@\n a\n+b";
        // The removed and the added line print the same text, since the line feed that tells them
        // apart is not part of the output.
        QTest::newRow("final line feed added") << "a\nb" << "a\nb\n" << 1 << 1 << "@@\n a\n-b\n+b";
        QTest::newRow("final line feed removed") << "a\nb\n" << "a\nb" << 1 << 1 << "@@\n a\n-b\n+b";
        // Line b ends with a line feed in both texts, so it stays unchanged although the new last
        // line is unended.
        QTest::newRow("unended line appended") << "a\nb\n" << "a\nb\nc" << 1 << 0 << "@@\n a\n b\n+c";
        // The second line feed ends an empty line of its own, which prints as a bare "+".
        QTest::newRow("empty line at the end") << "a\n" << "a\n\n" << 1 << 0 << "@@\n a\n+";
    }
    void finalLineFeed()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, added);
        QFETCH(int, removed);
        QFETCH(QString, unified);
        QCOMPARE(TextDiff::lineCounts(before, after), std::make_pair(added, removed));
        QCOMPARE(TextDiff::unified(before, after, "f.txt"), "--- a/f.txt\n+++ b/f.txt\n" + unified);
        // Counting the rows by kind checks that rows and lineCounts agree on the same input. Each
        // comparison adds 0 or 1.
        int addedRows = 0, removedRows = 0;
        for (const Row &row : TextDiff::rows(before, after, 3, true)) {
            addedRows += row.kind == Kind::added;
            removedRows += row.kind == Kind::removed;
        }
        QCOMPARE(std::make_pair(addedRows, removedRows), std::make_pair(added, removed));
    }

    void linesOfAText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QString() << QStringList{""};
        QTest::newRow("one line ended") << "a\n" << QStringList{"a"};
        QTest::newRow("one line unended") << "a" << QStringList{"a"};
        QTest::newRow("two lines ended") << "a\nb\n" << QStringList{"a", "b"};
        QTest::newRow("an empty last line") << "a\n\n" << QStringList{"a", ""};
        // A single line feed ends one empty line, so it splits like the empty text, not into two
        // lines.
        QTest::newRow("a line feed alone") << "\n" << QStringList{""};
    }
    void linesOfAText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QStringList got;
        // The lines arrive as views, so they are copied into strings to be compared with the
        // expected list.
        for (QStringView line : TextDiff::lines(text))
            got << line.toString();
        QCOMPARE(got, expected);
    }

    void oneChangedLineInTen()
    {
        const QString before = letters(10);
        QString after = before;
        after.replace(QLatin1Char('e'), QLatin1Char('E'));
        QCOMPARE(TextDiff::unified(before, after, "f.txt"),
                 "--- a/f.txt\n+++ b/f.txt\n@@\n b\n c\n d\n-e\n+E\n f\n g\n h");
        const QList<Row> rows = TextDiff::rows(before, after, 3, false);
        // One gap for a, three context lines b to d, the removed and the added line, three context
        // lines f to h, and one gap for i and j: 10 rows.
        QCOMPARE(rows.size(), 1 + 3 + 2 + 3 + 1);
        // A gap row has no text and no line numbers; its last field tells how many lines it hides.
        QCOMPARE(rows.first(), (Row{Kind::gap, "", std::nullopt, std::nullopt, 1}));
        QCOMPARE(rows.at(1), (Row{Kind::context, "b", 2, 2, 0}));
        QCOMPARE(rows.at(4), (Row{Kind::removed, "e", 5, std::nullopt, 0}));
        QCOMPARE(rows.at(5), (Row{Kind::added, "E", std::nullopt, 5, 0}));
        QCOMPARE(rows.last(), (Row{Kind::gap, "", std::nullopt, std::nullopt, 2}));
        // With all lines asked for there are no gaps: 9 unchanged lines, 1 removed and 1 added
        // make 11.
        QCOMPARE(TextDiff::rows(before, after, 3, true).size(), 11);
        QCOMPARE(TextDiff::lineCounts(before, after), std::make_pair(1, 1));
    }

    void hunksJoinWhenContextTouches_data()
    {
        QTest::addColumn<int>("between");
        QTest::addColumn<int>("hunks");
        // Three context lines after the first change and three before the second cover six
        // unchanged lines, so one hunk holds both changes. With seven, one line stays hidden and
        // splits the hunks.
        QTest::newRow("six unchanged") << 6 << 1;
        QTest::newRow("seven unchanged") << 7 << 2;
    }
    void hunksJoinWhenContextTouches()
    {
        QFETCH(int, between);
        QFETCH(int, hunks);
        QStringList before{"x"};
        for (int i = 0; i < between; ++i)
            before << QString("same %1").arg(i);
        before << "y";
        QStringList after = before;
        after.first() = "X";
        after.last() = "Y";
        const QString diff = TextDiff::unified(before.join('\n'), after.join('\n'), "f");
        // The line feed in the pattern ties the match to the start of a line. The first hunk is
        // counted too, because the two header lines stand before it.
        QCOMPARE(diff.count(QStringLiteral("\n@@")), hunks);
    }

    void longDiffIsCapped()
    {
        QStringList added;
        for (int i = 0; i < 497; ++i)
            added << QString::number(i);
        // 2 headers + "@@" + 497 added lines = 500 output lines.
        const QString diff = TextDiff::unified(QString(), added.join('\n'), "big.txt");
        const QStringList out = diff.split('\n');
        // The first 400 lines are kept and a closing line reports the rest: 500 - 400 = 100.
        QCOMPARE(out.size(), 401);
        QCOMPARE(out.last(), QStringLiteral("…(100 more diff lines)"));
        // Three lines come before "+0", which is therefore at index 3, and index 399 holds "+396".
        QCOMPARE(out.at(399), "+396");
    }

    void carriageReturnIsPartOfTheLine()
    {
        // "a\r" and "a" are different lines, while b matches, so one line is added and one
        // removed.
        QCOMPARE(TextDiff::lineCounts("a\r\nb", "a\nb"), std::make_pair(1, 1));
        const QList<Row> rows = TextDiff::rows("a\r\nb", "a\nb", 3, true);
        QCOMPARE(rows.first(), (Row{Kind::removed, "a\r", 1, std::nullopt, 0}));
    }

    void removedRowsComeBeforeAdded()
    {
        const QList<Row> rows = TextDiff::rows("a\nb\nc", "a\nX\nY\nc", 3, true);
        QCOMPARE(rows, (QList<Row>{{Kind::context, "a", 1, 1, 0},
                                   {Kind::removed, "b", 2, std::nullopt, 0},
                                   {Kind::added, "X", std::nullopt, 2, 0},
                                   {Kind::added, "Y", std::nullopt, 3, 0},
                                   {Kind::context, "c", 3, 4, 0}}));
    }

    void rowsAreHashable()
    {
        // The third row differs from the others in its new line number alone. Equality must take
        // that number into account, or the set would shrink to 1.
        QSet<Row> set{Row{Kind::added, "a", std::nullopt, 1, 0}, Row{Kind::added, "a", std::nullopt, 1, 0},
                      Row{Kind::added, "a", std::nullopt, 2, 0}};
        QCOMPARE(set.size(), 2);
    }

    // The script is always a shortest one: kept lines = longest common subsequence.
    void scriptIsShortest()
    {
        // The fixed seed gives the same texts on every run, so a failing round can be repeated.
        QRandomGenerator random(42);
        for (int round = 0; round < 300; ++round) {
            QStringList a, b;
            // The upper bound is exclusive, so n is 0 to 24 and m is 1 to 24. The new side needs
            // at least one line, because an empty new text would count as one line while its list
            // has none.
            const int n = int(random.bounded(0, 25)), m = int(random.bounded(1, 25));
            // Just four letters are used, so lines repeat often and many different alignments
            // compete.
            for (int i = 0; i < n; ++i)
                a << QString(QChar('a' + random.bounded(0, 4)));
            for (int i = 0; i < m; ++i)
                b << QString(QChar('a' + random.bounded(0, 4)));
            const auto [added, removed] = TextDiff::lineCounts(a.join('\n'), b.join('\n'));
            const int common = lcsLength(a, b);
            // Lines outside the common subsequence must be removed or added. For {a, b, c} and {b,
            // c, d} the common length is 2, which leaves 1 removed and 1 added.
            QCOMPARE(removed, int(a.size()) - common);
            QCOMPARE(added, int(b.size()) - common);

            // Replaying the rows gives back both texts.
            QStringList oldSide, newSide;
            // No context is asked for, but true brings in the unchanged lines, without which the
            // two sides could not be rebuilt.
            for (const Row &row : TextDiff::rows(a.join('\n'), b.join('\n'), 0, true)) {
                if (row.kind != Kind::added)
                    oldSide << row.text;
                if (row.kind != Kind::removed)
                    newSide << row.text;
            }
            // Equal texts give no rows, so there is nothing to replay and only the counts are
            // checked for them.
            if (a != b || a.isEmpty()) {
                QCOMPARE(oldSide, a);
                QCOMPARE(newSide, b);
            }
        }
    }

    void largeRewriteIsQuick()
    {
        QStringList a, b;
        // The two texts share no line, so the script has to remove and add all 100000 lines, which
        // is hard on a search whose cost grows with the number of differences.
        for (int i = 0; i < 100000; ++i) {
            a << QString("old line %1").arg(i);
            b << QString("new line %1").arg(i);
        }
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(TextDiff::lineCounts(a.join('\n'), b.join('\n')), std::make_pair(100000, 100000));
        // The limit is 5000 milliseconds, joining the lists included; a failure prints the time
        // taken.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }
};

HALVERN_TEST(TextDiffTest)
#include "TextDiffTest.moc"
