/*
 * Checks the inline Markdown parser by flattening its styled runs into short strings and comparing
 * them with a table of expected lists. Further tests cover texts the parser refuses, random
 * mixtures of markup, and very long inputs that would expose quadratic run time. A refused text
 * gives no value, which differs from the empty list that an empty text gives.
 */
#include "TestRegistry.h"

#include "chat/markdown/InlineMarkdown.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <limits>
#include <QTest>

using namespace halvern;

namespace {

// Runs as "text" with style marks: i=emphasis b=strong c=code s=strike, and "->url" for links.
QString describe(const InlineRun &r)
{
    // Marks are appended in the fixed order i, b, c, s, so a strong emphasis run is "ib:x" and
    // never "bi:x".
    QString flags;
    if (r.emphasis)
        flags += QLatin1Char('i');
    if (r.strong)
        flags += QLatin1Char('b');
    if (r.code)
        flags += QLatin1Char('c');
    if (r.strikethrough)
        flags += QLatin1Char('s');
    QString out = flags.isEmpty() ? r.text : flags + QLatin1Char(':') + r.text;
    if (!r.link.isEmpty())
        out += QStringLiteral("->") + r.link;
    return out;
}

QStringList describe(const QList<InlineRun> &runs)
{
    QStringList out;
    for (const InlineRun &r : runs)
        out << describe(r);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data first fills the rows for the
// slot of the same name.
class InlineMarkdownTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void refusedTexts();
    void randomInputIsSafe();
    void pathologicalInputsStayLinear_data();
    void pathologicalInputsStayLinear();
};

void InlineMarkdownTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("runs");
    auto row = [](const char *name, const QString &text, const QStringList &runs) { QTest::newRow(name) << text << runs; };

    row("plain", "hello", {"hello"});
    row("empty", "", {});
    row("strong", "a **b** c", {"a ", "b:b", " c"});
    row("strong underscores", "__b__", {"b:b"});
    row("emphasis", "*a* and _b_", {"i:a", " and ", "i:b"});
    row("strong and emphasis", "***x***", {"ib:x"});
    row("nested", "**bold _and italic_**", {"b:bold ", "ib:and italic"});
    row("intraword underscore stays", "snake_case_name", {"snake_case_name"});
    row("intraword star works", "a*b*c", {"a", "i:b", "c"});
    // A star with whitespace on both sides can neither open nor close emphasis.
    row("unmatched stays literal", "2 * 3 * 4", {"2 * 3 * 4"});
    // The inner ** could both open and close, and 1 + 2 is a multiple of 3, so it may not pair
    // with the first star; the last star closes instead.
    row("rule of three", "*a**b*", {"i:a**b"});
    // The closing star uses up one of the two opening stars, and the other stays as text in front.
    row("leftover opener", "**a*", {"*", "i:a"});
    row("strikethrough", "~~gone~~ and ~one~", {"s:gone", " and ", "s:one"});
    row("three tildes stay", "~~~x~~~", {"~~~x~~~"});
    row("code span", "use `ls -la` now", {"use ", "c:ls -la", " now"});
    // Two backticks delimit the span, so single ones can stand inside; one space is then removed
    // from each end.
    row("code span strips one space", "`` `x` ``", {"c:`x`"});
    row("code span keeps emphasis marks", "`*a*`", {"c:*a*"});
    row("unclosed backticks", "`a", {"`a"});
    row("code in strong", "**`x`**", {"bc:x"});
    row("link", "[docs](https://x.org/a \"Title\")", {"docs->https://x.org/a"});
    row("link with strong text", "[**go**](http://a)", {"b:go->http://a"});
    row("link parens", "[a](http://x/(y))", {"a->http://x/(y)"});
    row("angle destination", "[a](<http://x y>)", {"a->http://x y"});
    // The inner link wins, and the outer brackets and destination fall back to literal text.
    row("no link in link", "[a [b](u) c](v)", {"[a ", "b->u", " c](v)"});
    row("bracket without link", "[not a link] here", {"[not a link] here"});
    row("image shows alt", "![a picture](http://127.0.0.1:9/x.png)", {"a picture"});
    // The image leaves just its alt text, which then takes the link of the surrounding brackets.
    row("image in link", "[![alt](i.png)](http://a)", {"alt->http://a"});
    row("autolink", "see <https://a.b/c?d=1>", {"see ", "https://a.b/c?d=1->https://a.b/c?d=1"});
    row("email autolink", "<me@example.com>", {"me@example.com->mailto:me@example.com"});
    row("javascript autolink is a link", "<javascript:alert(1)>", {"javascript:alert(1)->javascript:alert(1)"});
    row("raw html literal", "<img src=\"http://127.0.0.1:8/x\">", {"<img src=\"http://127.0.0.1:8/x\">"});
    row("tag literal", "<b>x</b>", {"<b>x</b>"});
    row("escapes", "\\*not\\* \\[x\\] \\\\", {"*not* [x] \\"});
    row("backslash before letter stays", "C:\\path", {"C:\\path"});
    // The backslash disappears and the line break stays in the run as a plain newline.
    row("hard break", "a\\\nb", {"a\nb"});
    row("entities", "&amp; &lt;b&gt; &#65; &#x1F600; &nbsp;", {QString::fromUtf8("& <b> A 😀 \u00A0")});
    row("unknown entity stays", "&bogus; &", {"&bogus; &"});
    row("null entity replaced", "&#0;", {QString::fromUtf8("\uFFFD")});
    row("whitespace kept", "a  b\n  c", {"a  b\n  c"});
    row("block syntax literal", "# not heading\n- not list", {"# not heading\n- not list"});
    row("punctuation flanking", "**\"quoted\"**", {"b:\"quoted\""});
    // The no-break space counts as whitespace, so the star before it cannot open emphasis.
    row("unicode whitespace", QString::fromUtf8("*\u00A0a*"), {QString::fromUtf8("*\u00A0a*")});
}

void InlineMarkdownTest::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, runs);
    const auto parsed = InlineMarkdown::parse(text);
    QVERIFY(parsed.has_value());
    QCOMPARE(describe(*parsed), runs);
}

// A null character or an unpaired surrogate, high or low, makes the parser return no value. The
// emoji with a skin tone consists of two complete surrogate pairs and must be accepted.
void InlineMarkdownTest::refusedTexts()
{
    QVERIFY(!InlineMarkdown::parse(QString(QChar(0))).has_value());
    QVERIFY(!InlineMarkdown::parse(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")).has_value());
    QVERIFY(!InlineMarkdown::parse(QString(QChar(0xDC00))).has_value());
    QVERIFY(InlineMarkdown::parse(QString::fromUtf8("👍🏽")).has_value());
}

void InlineMarkdownTest::randomInputIsSafe()
{
    // The fixed seed makes a failing text come up again in the next run.
    QRandomGenerator random(99);
    static const QStringList pieces = {"*", "**", "_", "__", "~", "~~", "`", "``", "[", "]", "(", ")", "![", "<", ">",
                                       "\\", "&", ";", "#", "a", " ", "\n", "http://x", "@", ":"};
    for (int i = 0; i < 20000; ++i) {
        QString text;
        const int n = int(random.bounded(30));
        for (int k = 0; k < n; ++k)
            text += pieces.at(random.bounded(pieces.size()));
        const auto runs = InlineMarkdown::parse(text);
        // The pieces contain neither a null character nor a surrogate, so no mixture may be
        // refused.
        QVERIFY(runs.has_value());
        for (const InlineRun &r : *runs)
            QVERIFY(!r.text.isEmpty());
    }
}

void InlineMarkdownTest::pathologicalInputsStayLinear_data()
{
    QTest::addColumn<QString>("unit");
    QTest::newRow("openers") << "*a ";
    QTest::newRow("underscores") << "_a ";
    QTest::newRow("brackets") << "[";
    QTest::newRow("link tails") << "[a](";
    // Reaches 400,000 characters in which no destination is closed, so a parser that scanned to
    // the end for each one would repeat that work 100,000 times.
    QTest::newRow("backticks") << "`a``";
    QTest::newRow("autolinks") << "<a:";
    QTest::newRow("mixed") << "**_~[`<&";
}

void InlineMarkdownTest::pathologicalInputsStayLinear()
{
    QFETCH(QString, unit);
    // 100,000 repetitions of a troublesome piece: a quadratic parser would need minutes here
    // (10^10 steps and more); a linear one needs well under a second, and a few seconds on a
    // heavily loaded machine, so the bound only separates the two.
    const QString text = unit.repeated(100000);
    QElapsedTimer t;
    t.start();
    const auto runs = InlineMarkdown::parse(text);
    QVERIFY(runs.has_value());
    QVERIFY2(t.elapsed() < 20000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
    QString joined;
    for (const InlineRun &r : *runs)
        joined += r.text;
    // Shows that the time was not won by dropping the input.
    QVERIFY(!joined.isEmpty());
}

HALVERN_TEST(InlineMarkdownTest)
#include "InlineMarkdownTest.moc"
