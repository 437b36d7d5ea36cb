/*
 * Checks how a line of roleplay text is cut into dialogue and action segments, and how an action
 * is written for display. A table drives the main test: its rows pair an input with the ordered
 * segments expected from it, built by two small helpers. The rows pin which stars and parentheses
 * mark an action, how long one may be and what becomes of the blanks around it. Separate tests
 * cover detection switched off, an unusable pattern and the shared pattern object.
 */
#include "TestRegistry.h"

#include "roleplay/views/RoleplaySegments.h"

#include <QRegularExpression>
#include <QTest>

using namespace halvern;

using Segments = QList<RoleplaySegment>;
// The test table stores its columns by meta type. Declaring the element type is enough for Qt to
// handle a QList of it too.
Q_DECLARE_METATYPE(RoleplaySegment)

namespace {

RoleplaySegment dialogue(const QString &text)
{
    return {false, text};
}

RoleplaySegment action(const QString &text)
{
    return {true, text};
}

// Gives failures a readable form: "Hello (smiles)" split in two reads D«Hello» A«smiles».
QString describe(const Segments &segments)
{
    QStringList parts;
    for (const RoleplaySegment &segment : segments)
        parts << (segment.isAction ? "A«" : "D«") + segment.text + "»";
    return parts.join(' ');
}

} // namespace

class RoleplaySegmentsTest : public QObject {
    Q_OBJECT
private slots:
    void thePatternIsTheOneOfTheStoryViews()
    {
        const QRegularExpression *pattern = RoleplaySegments::actionPattern();
        QVERIFY(pattern);
        QVERIFY(pattern->isValid());
        QCOMPARE(pattern->pattern().size(), 95);
        // Compiled once: every caller sees the same object.
        QCOMPARE(RoleplaySegments::actionPattern(), pattern);
    }

    void splitsLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Segments>("expected");
        // The two lengths sit on either side of the limit: 300 characters between the marks still
        // make an action, 301 leave the text as dialogue with its marks.
        const QString inside300(300, u'x');
        const QString inside301(301, u'x');
        QTest::newRow("action inside a sentence")
            << "Hello (smiles) there" << Segments{dialogue("Hello"), action("smiles"), dialogue("there")};
        QTest::newRow("starred alone") << "*nods*" << Segments{action("nods")};
        // A star touching a digit or letter on its outer side opens or closes nothing, so sums and
        // glued words stay dialogue.
        QTest::newRow("asterisks beside digits") << "2*3*4" << Segments{dialogue("2*3*4")};
        QTest::newRow("doubled asterisks") << "**bold**" << Segments{dialogue("**bold**")};
        QTest::newRow("blanks inside the stars") << "* spaced *" << Segments{dialogue("* spaced *")};
        QTest::newRow("asterisk glued to a letter") << "a*b* c" << Segments{dialogue("a*b* c")};
        QTest::newRow("closing star glued to a letter") << "*b*c" << Segments{dialogue("*b*c")};
        QTest::newRow("innermost parentheses only")
            << "(a (b) c)" << Segments{dialogue("(a"), action("b"), dialogue("c)")};
        QTest::newRow("ascii open, full-width close") << "(text）" << Segments{action("text")};
        QTest::newRow("full-width open, ascii close") << "（text)" << Segments{action("text")};
        QTest::newRow("full-width pair") << "你好（笑）再见" << Segments{dialogue("你好"), action("笑"), dialogue("再见")};
        QTest::newRow("300 characters inside") << "(" + inside300 + ")" << Segments{action(inside300)};
        QTest::newRow("301 characters inside") << "(" + inside301 + ")" << Segments{dialogue("(" + inside301 + ")")};
        QTest::newRow("301 characters between stars") << "*" + inside301 + "*" << Segments{dialogue("*" + inside301 + "*")};
        QTest::newRow("line feed inside parentheses") << "(a\nb)" << Segments{dialogue("(a\nb)")};
        QTest::newRow("stars inside parentheses") << "( *smile* )" << Segments{action("*smile*")};
        QTest::newRow("parentheses inside stars") << "*smiles (softly)*" << Segments{action("smiles (softly")};
        // The blank action vanishes, but the dialogue on its two sides is not joined again. If
        // nothing at all would be left, as in the next row, the whole text comes back as one
        // dialogue segment.
        QTest::newRow("empty action dropped") << "Hi ( ) there" << Segments{dialogue("Hi"), dialogue("there")};
        QTest::newRow("only an empty action") << "( )" << Segments{dialogue("( )")};
        QTest::newRow("blank text comes back whole") << "  \n " << Segments{dialogue("  \n ")};
        QTest::newRow("empty text") << "" << Segments{dialogue("")};
        QTest::newRow("line breaks around actions dropped, inside dialogue kept")
            << "Well\nthen\n\n*waves*\n\nBye" << Segments{dialogue("Well\nthen"), action("waves"), dialogue("Bye")};
        // U+3000, the ideographic space, counts as a blank here just as an ASCII space does after
        // the opening star.
        QTest::newRow("unicode blank after the opening star") << QString::fromUtf8("*\u3000x*")
                                                              << Segments{dialogue(QString::fromUtf8("*\u3000x*"))};
        QTest::newRow("blanks inside parentheses trimmed") << "(\u3000 sighs\t)" << Segments{action("sighs")};
        QTest::newRow("two actions in a row") << "*a* *b*" << Segments{action("a"), action("b")};
        QTest::newRow("unclosed star") << "*waves" << Segments{dialogue("*waves")};
    }

    void splitsLines()
    {
        QFETCH(QString, text);
        QFETCH(Segments, expected);
        const Segments actual = RoleplaySegments::segments(text, true);
        // The two lists are compared as a whole, so order and the action flag count as well as the
        // text.
        QVERIFY2(actual == expected, qPrintable(describe(actual) + "  expected  " + describe(expected)));
    }

    void withoutDetectionTheLineStaysWhole()
    {
        // The outer blanks are part of the check: with detection off the text is not even trimmed.
        const QString text = "  Hello (smiles) *nods*  ";
        QCOMPARE(RoleplaySegments::segments(text, false), Segments{dialogue(text)});
    }

    void aPatternThatDidNotCompileGivesOneDialogueSegment()
    {
        const QRegularExpression broken(QStringLiteral("(unclosed"));
        QVERIFY(!broken.isValid());
        const QString text = "Hello (smiles)";
        // An invalid pattern and a null one both fall back to the uncut text, so callers still get
        // one segment to show.
        QCOMPARE(RoleplaySegments::segments(text, true, &broken), Segments{dialogue(text)});
        QCOMPARE(RoleplaySegments::segments(text, true, nullptr), Segments{dialogue(text)});
    }

    void actionsReadBetweenFullWidthParentheses()
    {
        QCOMPARE(RoleplaySegments::shownAction("smiles"), QString("（smiles）"));
        QCOMPARE(RoleplaySegments::shownAction("*smile*"), QString("（*smile*）"));
    }
};

HALVERN_TEST(RoleplaySegmentsTest)
#include "RoleplaySegmentsTest.moc"
