/*
 * Pins down how HTML becomes plain text, from single tags and entities up to pages of millions of
 * characters. The data tables pair an input with its exact output, so spaces and line breaks count
 * too. The last tests set the limits from both sides: hopeless markup must be refused with an
 * exception, while a large well-formed page must still convert.
 */
#include "TestRegistry.h"

#include "agent/web/HtmlToText.h"

#include <QElapsedTimer>
#include <QTest>

using namespace halvern;

class HtmlToTextTest : public QObject {
    Q_OBJECT
private slots:
    void converts_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("capital script with attributes and a lone <")
            << "<SCRIPT type=\"text/javascript\">if (a < b) alert(1);</SCRIPT>Visible text" << "Visible text";
        // A removed element leaves a space, so its neighbours do not run together. The script ends
        // at its first end tag, which keeps "tail"; the stray second end tag vanishes like any
        // other tag.
        QTest::newRow("each removed element, lazily to its first end tag")
            << "a<style>x{}</style>b<noscript>n</noscript>c<svg><g/></svg>d<head><title>t</title></head>e"
               "<template>t</template>f<iframe src=x>i</iframe>g<script>1</script>tail</script>"
            << "a b c d e f g tail";
        QTest::newRow("heading and paragraphs") << "<h3 class=\"x\">Title</h3><p>First</p><p>Second</p>"
                                                << "## Title\nFirst\nSecond";
        QTest::newRow("list") << "<ul><li>One</li><li class=a>Two</li></ul>" << "- One\n- Two";
        QTest::newRow("table row") << "<table><tr><td>A</td><th>B</th></tr></table>" << "| A | B";
        QTest::newRow("comments") << "x<!-- <p>hidden\n</p> -->y" << "x y";
        QTest::newRow("only scripts, styles and comments") << "<script>a()</script><style>b{}</style><!-- c -->" << "";
        // Five breaks make four blank lines, of which one is kept.
        QTest::newRow("four blank lines fold to one") << "A<br><br><br><br><br>B" << "A\n\nB";
        QTest::newRow("two nbsp before a word") << "&nbsp;&nbsp;word" << "word";
        QTest::newRow("raw no-break spaces and tabs fold") << QString("a\u00A0\u00A0\t b") << "a b";
        // Entities must be decoded after the tags are stripped; the other way round, this text
        // would lose its <b>.
        QTest::newRow("escaped tag stays visible") << "&lt;b&gt;bold&lt;/b&gt;" << "<b>bold</b>";
        QTest::newRow("heading level in the closing tag") << "<H1>Big</H1>rest" << "## Big\nrest";
        QTest::newRow("br variants and hr") << "a<br/>b<BR >c<hr>d" << "a\nb\nc\nd";
        // Matching lix as li would add a list dash, and matching header as head would drop the
        // "h".
        QTest::newRow("word boundary after the name") << "<lix>a</lix><header>h</header>" << "ah";
    }
    void converts()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(htmlToText(html), text);
    }

    void entities_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("case of names") << "&AMP; &Copy;" << "& \u00A9";
        // 0x41 and 65 are both "A". U+1F600 lies beyond 16 bits and takes two QChars, so the
        // expected text is built from UCS-4.
        QTest::newRow("hex and decimal") << "&#x41;&#65;&#x1F600;" << QString("AA") + QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("surrogate stays") << "&#xD800;" << "&#xD800;";
        QTest::newRow("unknown name stays") << "&bogus;" << "&bogus;";
        QTest::newRow("uppercase X stays") << "&#X41;" << "&#X41;";
        // 0x110000 is one past the last code point, and 4294967296 is 2 to the 32nd, which would
        // wrap to 0 in a 32-bit number.
        QTest::newRow("beyond Unicode stays") << "&#x110000;&#4294967296;" << "&#x110000;&#4294967296;";
        QTest::newRow("zero is U+0000") << "a&#0;b" << QString("a") + QChar(0) + "b";
        QTest::newRow("no semicolon stays") << "AT&T &amp" << "AT&T &amp";
        QTest::newRow("whole table")
            << "&amp;&lt;&gt;&quot;&apos;&nbsp;&mdash;&ndash;&hellip;&copy;&reg;&trade;&laquo;&raquo;&ldquo;&rdquo;&lsquo;&rsquo;&middot;"
            << "&<>\"' \u2014\u2013\u2026\u00A9\u00AE\u2122\u00AB\u00BB\u201C\u201D\u2018\u2019\u00B7";
    }
    void entities()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(decodeHTMLEntities(input), output);
    }

    void entityBodies()
    {
        // The body decoder accepts the capital X that decodeHTMLEntities leaves alone in the table
        // above, so the two functions differ here on purpose of the tests.
        QCOMPARE(decodeEntity("#X41"), std::optional<QString>("A"));
        QCOMPARE(decodeEntity("#x"), std::nullopt);
        QCOMPARE(decodeEntity("#"), std::nullopt);
        QCOMPARE(decodeEntity("#xFFFFFFFFF"), std::nullopt);
        QCOMPARE(decodeEntity("MDASH"), std::optional<QString>("\u2014"));
    }

    // Megabytes of openings without their ends would take the expressions hours; the
    // conversion gives up within seconds instead of returning a half-converted page.
    void hostilePageEndsQuickly_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("unclosed tags") << QString("<").repeated(2000000);
        // The single end tag comes after 300000 openings, so a search from an early opening runs
        // through nearly the whole text.
        QTest::newRow("unclosed scripts") << QString("<script ").repeated(300000) + "</script>";
    }
    void hostilePageEndsQuickly()
    {
        QFETCH(QString, html);
        QElapsedTimer timer;
        timer.start();
        bool refused = false;
        try {
            // The result is ignored: what counts is that the call throws, and soon enough.
            htmlToText(html);
        } catch (const HtmlTooComplexError &) {
            refused = true;
        }
        QVERIFY(refused);
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    }

    void largeOrdinaryPageConverts()
    {
        // About 3.2 million characters, more than either refused page above, so length alone must
        // not cause a refusal.
        const QString page = QString("<div><p class=x>Some <b>text</b> &amp; more</p></div>\n").repeated(60000);
        const QString text = htmlToText(page);
        QVERIFY(text.startsWith("Some text & more\n"));
    }
};

HALVERN_TEST(HtmlToTextTest)
#include "HtmlToTextTest.moc"
