/*
 * Checks the text half of the Markdown views without creating a view: spacing and sizes, the block
 * and inline caches, restyled runs, the HTML built from them, and links. Most tests send a short
 * text through MarkdownText, RichText or MarkdownSupport, then load the resulting HTML into a
 * QTextDocument and read back its text and formats, so they check what would be drawn as well as
 * the string. The two MarkdownText caches are shared between tests and are cleared before each
 * one. The URL handlers that openLink installs are shared by the whole process too, and it takes
 * them off again.
 */
#include "TestRegistry.h"

#include "chat/markdown/MarkdownSupport.h"
#include "chat/markdown/MarkdownText.h"
#include "chat/markdown/RichText.h"

#include <QDesktopServices>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTest>

using namespace halvern;
using Kind = MarkdownBlock::Kind;

// Receives the links the desktop would open.
class LinkSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices looks the handler up by method name and passes it a QUrl, so this has to
    // stay a slot (or be invokable) named open.
    void open(const QUrl &url) { opened << url; }
};

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, and init is called before each of those runs.
class MarkdownTextTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void spacing_data();
    void spacing();
    void topPaddingRules();
    void listPaddingAndMarkers();
    void blocksCacheStoresOnlySettledText();
    void inlineCacheKeys();
    void inlineCacheKeepsRefusedText();
    void restyle();
    void richTextEscapesEverything();
    void richTextCodeAndStrong();
    void richTextHasNoResources();
    void writtenInlineEqualsParsedHtml_data();
    void writtenInlineEqualsParsedHtml();
    void writtenInlineLeavesRefusedAndEmptyTextToTheHtml();
    void codeHtml();
    void openLink_data();
    void openLink();
    void boundedCacheLimits();
};

void MarkdownTextTest::init()
{
    // The caches outlive a test, while blocksCacheStoresOnlySettledText and inlineCacheKeys
    // compare counts and total costs with exact figures. Entries left by an earlier test or row
    // would throw those off.
    MarkdownText::blocksCache().clear();
    MarkdownText::inlineCache().clear();
}

void MarkdownTextTest::spacing_data()
{
    QTest::addColumn<double>("body");
    QTest::addColumn<double>("lineSpacing");
    QTest::addColumn<double>("base");
    QTest::addColumn<double>("h1");
    QTest::addColumn<double>("h2");
    QTest::addColumn<double>("h3");
    QTest::addColumn<double>("code");
    // The columns follow from the body size: line spacing is half of it plus 0.5, the base padding
    // is 1.3 times it rounded, headings add 6, 3 and 1, and code takes off 2. For 12 that gives
    // 6.5, 15.6 rounded to 16, then 18, 15, 13 and 10.
    QTest::newRow("12") << 12.0 << 6.5 << 16.0 << 18.0 << 15.0 << 13.0 << 10.0;
    QTest::newRow("14") << 14.0 << 7.5 << 18.0 << 20.0 << 17.0 << 15.0 << 12.0;
    QTest::newRow("16") << 16.0 << 8.5 << 21.0 << 22.0 << 19.0 << 17.0 << 14.0;
    QTest::newRow("20") << 20.0 << 10.5 << 26.0 << 26.0 << 23.0 << 21.0 << 18.0;
}

void MarkdownTextTest::spacing()
{
    QFETCH(double, body);
    QFETCH(double, lineSpacing);
    QFETCH(double, base);
    QFETCH(double, h1);
    QFETCH(double, h2);
    QFETCH(double, h3);
    QFETCH(double, code);
    QCOMPARE(MarkdownText::lineSpacing(body), lineSpacing);
    // The first kind is the block being placed and the second is the one above it, so swapping
    // them changes the result: at 14 points a heading under a paragraph gets 18 + 10 = 28, a
    // paragraph under a heading 18 - 8 = 10.
    QCOMPARE(MarkdownText::topPadding(Kind::Paragraph, Kind::Paragraph, body), base);
    QCOMPARE(MarkdownText::topPadding(Kind::Heading, Kind::Paragraph, body), base + 10);
    QCOMPARE(MarkdownText::topPadding(Kind::Paragraph, Kind::Heading, body), base - 8);
    // The step between list items is a fixed 11, the same for the four body sizes, and it holds
    // when a bullet follows a numbered item.
    QCOMPARE(MarkdownText::topPadding(Kind::Bullet, Kind::Ordered, body), 11.0);
    QCOMPARE(MarkdownText::topPadding(Kind::Code, std::nullopt, body), 0.0);
    QCOMPARE(MarkdownText::headingSize(1, body), h1);
    QCOMPARE(MarkdownText::headingSize(2, body), h2);
    QCOMPARE(MarkdownText::headingSize(3, body), h3);
    // Levels below the third share its size, so level 6 is expected to equal h3.
    QCOMPARE(MarkdownText::headingSize(6, body), h3);
    QCOMPARE(MarkdownText::codeSize(body), code);
}

void MarkdownTextTest::topPaddingRules()
{
    // At 14 points: none above the first block, 18 between paragraphs, 28 above a heading, 10
    // after a heading, 11 between list items, 18 above a list item after a paragraph.
    const QList<MarkdownBlock> blocks = MarkdownBlock::parse(
        QStringLiteral("a\n\nb\n# H\nc\n- d\n1. e\n\n- f\n# G\n# H2\n- g"));
    QList<double> pads;
    for (qsizetype i = 0; i < blocks.size(); ++i)
        pads << MarkdownText::topPadding(blocks, i, 14);
    // Where two rules meet, the heading being placed wins: H2 directly under G gets 28, not the 10
    // that follows a heading. The last item, g, gets 10 because the heading above it outranks the
    // list rule. The blank line between e and f makes no block and leaves their step at 11.
    QCOMPARE(pads, (QList<double>{0, 18, 28, 10, 18, 11, 11, 28, 28, 10}));
}

void MarkdownTextTest::listPaddingAndMarkers()
{
    // Bullets move in by 18 per level from a start of 4, so level 2 gives 4 + 2 * 18 = 40. A
    // numbered item at the same level starts 4 further left.
    QCOMPARE(MarkdownText::listLeadingPadding(Kind::Bullet, 2), 40.0);
    QCOMPARE(MarkdownText::listLeadingPadding(Kind::Ordered, 2), 36.0);
    QCOMPARE(MarkdownText::listLeadingPadding(Kind::Bullet, 0), 4.0);
    QCOMPARE(MarkdownText::bulletMarker(0), QStringLiteral("•"));
    QCOMPARE(MarkdownText::bulletMarker(2), QStringLiteral("◦"));
}

void MarkdownTextTest::blocksCacheStoresOnlySettledText()
{
    auto &cache = MarkdownText::blocksCache();
    const QString streaming = QStringLiteral("# Streaming\nsome");
    // The second argument says whether the text is settled. With false the two blocks, heading and
    // paragraph, are parsed and returned but not stored, so the growing versions of a streamed
    // reply do not fill the cache.
    QCOMPARE(MarkdownText::blocks(streaming, false).size(), 2);
    QVERIFY(!cache.contains(streaming));
    QCOMPARE(MarkdownText::blocks(streaming, true).size(), 2);
    QVERIFY(cache.contains(streaming));
    // An entry is charged the UTF-8 size of its text, here 16 bytes.
    QCOMPARE(cache.totalCost(), streaming.toUtf8().size());
    // A streaming text already in the cache is served from it.
    const qsizetype before = cache.count();
    QCOMPARE(MarkdownText::blocks(streaming, false), MarkdownBlock::parse(streaming));
    QCOMPARE(cache.count(), before);
}

void MarkdownTextTest::inlineCacheKeys()
{
    // The key is the family, the size with one decimal and an h for headings, joined by bars, then
    // a NUL and the text. An empty family leaves the leading bar. The NUL marks where the style
    // ends, so a bar inside the text is not mistaken for part of it.
    QCOMPARE(MarkdownText::inlineKey(QStringLiteral("x"), {QString(), 14}, false), QStringLiteral("|14.0") + QChar(0) + QStringLiteral("x"));
    QCOMPARE(MarkdownText::inlineKey(QStringLiteral("x"), {QStringLiteral("Inter"), 14.5}, true),
             QStringLiteral("Inter|14.5|h") + QChar(0) + QStringLiteral("x"));

    auto &cache = MarkdownText::inlineCache();
    const QString text = QStringLiteral("some **bold** text");
    MarkdownText::inlineText(text, {QString(), 14}, false);
    MarkdownText::inlineText(text, {QString(), 14}, false);
    // The second call has the same key and finds the first entry. A different size or the heading
    // flag makes a new one, which brings the count to 3 below.
    QCOMPARE(cache.count(), 1);
    MarkdownText::inlineText(text, {QString(), 16}, false);
    MarkdownText::inlineText(text, {QString(), 14}, true);
    QCOMPARE(cache.count(), 3);
    // Only the text is charged, not the style part of the key: 3 times 18 bytes is 54.
    QCOMPARE(cache.totalCost(), 3 * text.toUtf8().size());
}

void MarkdownTextTest::inlineCacheKeepsRefusedText()
{
    // A lone high surrogate is not valid UTF-16, and the inline parser gives no runs for such
    // text.
    const QString refused = QStringLiteral("**a**") + QChar(0xD800);
    const auto box = MarkdownText::inlineText(refused, {QString(), 14}, false);
    QVERIFY(!box->has_value());
    // The refusal itself is stored, as an optional without a value, so text that cannot be parsed
    // is not tried again at the next draw. Callers therefore get a non-null pointer and must still
    // test has_value.
    QVERIFY(MarkdownText::inlineCache().contains(MarkdownText::inlineKey(refused, {QString(), 14}, false)));
    // Drawn as typed, unformatted.
    const QString html = RichText::inlineHtml(*box, refused, {QString(), 14}, {Qt::black, Qt::blue}, 7.5);
    QVERIFY(html.contains(QStringLiteral("**a**")));
    QVERIFY(!html.contains(QStringLiteral("font-weight")));
}

void MarkdownTextTest::restyle()
{
    // The spaces between the samples are runs of their own, so the styled runs sit at the even
    // indexes: b at 0, i at 2, c at 4, s at 6 and l at 8.
    const auto runs = InlineMarkdown::parse(QStringLiteral("**b** *i* `c` ~~s~~ [l](http://x)"));
    QVERIFY(runs);
    const QList<StyledRun> paragraph = MarkdownText::restyled(*runs, false);
    QCOMPARE(paragraph.at(0).text, QStringLiteral("b"));
    // Strong text has weight 600 in a paragraph and 700 in a heading, while a code run carries 0
    // in a paragraph even when it is strong as well.
    QCOMPARE(paragraph.at(0).weight, 600);
    QVERIFY(paragraph.at(2).italic);
    QVERIFY(paragraph.at(4).code);
    QCOMPARE(paragraph.at(4).weight, 0);
    QVERIFY(paragraph.at(6).strikethrough);
    QCOMPARE(paragraph.at(8).link, QStringLiteral("http://x"));
    // In a heading strong text keeps its emphasis (bold on the heading font), not the body font.
    const QList<StyledRun> heading = MarkdownText::restyled(*runs, true);
    QCOMPARE(heading.at(0).weight, 700);
    QVERIFY(heading.at(4).code);
    // Code wins over strong.
    const auto strongCode = InlineMarkdown::parse(QStringLiteral("**`x`**"));
    QCOMPARE(MarkdownText::restyled(*strongCode, false).at(0).weight, 0);
    QVERIFY(MarkdownText::restyled(*strongCode, false).at(0).code);
}

void MarkdownTextTest::richTextEscapesEverything()
{
    MarkdownSupport support;
    // The link's destination starts with a quote and a closing bracket. Unescaped, these would end
    // the href attribute and let the rest be read as a tag.
    const QString text = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"> & <script>alert(1)</script> [a](\"><b>x</b>)");
    const QString html = support.inlineHtml(text, QString(), 14, false, Qt::black, Qt::blue);
    QVERIFY(!html.contains(QStringLiteral("<img")));
    QVERIFY(!html.contains(QStringLiteral("<script")));
    QVERIFY(!html.contains(QStringLiteral("<b>")));
    QVERIFY(html.contains(QStringLiteral("&lt;img src=&quot;http://127.0.0.1:9/x.png&quot;&gt;")));
    QTextDocument doc;
    doc.setHtml(html);
    // Parsing the HTML back must give the characters as typed, with the link reduced to its label.
    // This would also catch text escaped twice, which the string checks above could miss.
    QCOMPARE(doc.toPlainText(), QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"> & <script>alert(1)</script> a"));
    // The link's destination is an attribute value: escaped too.
    QVERIFY(html.contains(QStringLiteral("href=\"&quot;&gt;&lt;b&gt;x&lt;/b&gt;\"")));
    // Line breaks and runs of spaces survive; "#" at a line start stays.
    const QString spaced = support.inlineHtml(QStringLiteral("a  b\n# c"), QString(), 14, false, Qt::black, Qt::blue);
    doc.setHtml(spaced);
    // toPlainText writes line breaks and paragraph ends alike as newlines, so this comparison
    // cannot tell them apart; the block count below does.
    QCOMPARE(doc.toPlainText(), QStringLiteral("a  b\n# c"));
    QCOMPARE(doc.blockCount(), 1); // one paragraph with a line break
}

void MarkdownTextTest::richTextCodeAndStrong()
{
    MarkdownSupport support;
    const QString html = support.inlineHtml(QStringLiteral("**bold** and `code`"), QString(), 14, false, Qt::black, Qt::blue);
    QTextDocument doc;
    doc.setHtml(html);
    const QTextBlock block = doc.firstBlock();
    QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
    // 7.5 is lineSpacing(14). With LineDistanceHeight it is extra space between lines, not the
    // height of a line.
    QCOMPARE(block.blockFormat().lineHeight(), 7.5);
    bool sawBold = false;
    bool sawCode = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        if (it.fragment().text() == QStringLiteral("bold")) {
            sawBold = true;
            QCOMPARE(f.fontWeight(), 600);
            QCOMPARE(f.intProperty(QTextFormat::FontPixelSize), 14);
        }
        if (it.fragment().text() == QStringLiteral("code")) {
            sawCode = true;
            QCOMPARE(f.intProperty(QTextFormat::FontPixelSize), 12);
            QCOMPARE(f.fontFamilies().toStringList().value(0), RichText::monospaceFamily());
            QVERIFY(qAbs(f.background().color().alphaF() - 0.07f) < 0.01f);
        }
    }
    // The checks in the loop run only for fragments whose text matches exactly. Without these
    // flags the test would pass if the bold or code fragment were absent or split.
    QVERIFY(sawBold && sawCode);
    // A code span in a heading keeps the code look.
    const QString heading = support.inlineHtml(QStringLiteral("# `x`"), QString(), 14, true, Qt::black, Qt::blue);
    QVERIFY(heading.contains(QStringLiteral("font-size:12px")));
}

void MarkdownTextTest::richTextHasNoResources()
{
    // Nothing we emit asks the text engine to load anything: no image or other resource objects.
    MarkdownSupport support;
    // Four ways to name an image or address: Markdown image syntax, a raw tag, an autolink, and
    // entities that spell a tag once decoded.
    const QString html = support.inlineHtml(QStringLiteral("![x](http://127.0.0.1:1/a.png) <img src=x> <https://a> &lt;img&gt;"),
                                            QString(), 14, false, Qt::black, Qt::blue);
    QTextDocument doc;
    doc.setHtml(html);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QVERIFY(!it.fragment().charFormat().isImageFormat());
    }
    // QTextDocument holds an embedded object as U+FFFC in its text, so this also catches objects
    // whose format is not an image format.
    QVERIFY(!doc.toPlainText().contains(QChar::ObjectReplacementCharacter));
}

namespace {

// Every block and fragment of `document`, with all their format properties, for comparing two
// documents exactly.
QStringList describe(const QTextDocument &document)
{
    QStringList out;
    const auto properties = [](const QTextFormat &format) {
        QStringList list;
        // The properties come as a map sorted by id, so equal formats give equal strings whatever
        // order they were set in.
        const auto map = format.properties();
        for (auto it = map.begin(); it != map.end(); ++it) {
            QString value;
            // A QBrush has no string form and a list converts only when it holds one string. Left
            // to toString, two different backgrounds would both come out empty and compare as
            // equal. A property of another type without a string form needs its own branch here.
            if (it->metaType() == QMetaType::fromType<QBrush>())
                value = it->value<QBrush>().color().name(QColor::HexArgb);
            else if (it->metaType() == QMetaType::fromType<QStringList>())
                value = it->toStringList().join(QLatin1Char(','));
            else
                value = it->toString();
            list << QStringLiteral("%1=%2").arg(it.key()).arg(value);
        }
        return list.join(QLatin1Char(' '));
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The root frame's format is repeated with each block so that a difference in the
        // document's outer margins shows up as well.
        out << QStringLiteral("block [%1] {%2} {%3}").arg(properties(block.blockFormat()), properties(block.charFormat()),
                                                          properties(document.rootFrame()->frameFormat()));
        for (auto it = block.begin(); !it.atEnd(); ++it)
            out << QStringLiteral("  \"%1\" {%2}").arg(it.fragment().text(), properties(it.fragment().charFormat()));
    }
    return out;
}

} // namespace

void MarkdownTextTest::writtenInlineEqualsParsedHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("heading");
    QTest::addColumn<QColor>("primary");
    // The rows aim at what an HTML parser treats specially: nested styles, line ends of several
    // kinds, leading and repeated spaces, tabs, entities and quotes in a destination. Writing
    // directly skips that parser and still has to reach the same characters and formats.
    QTest::newRow("every inline kind") << QStringLiteral("Plain **strong** *it* `code` [link](https://e.com/a) ~~gone~~ [~~both~~](https://x.y) ***all*** end")
                                       << QString() << false << QColor(Qt::black);
    QTest::newRow("chosen family") << QStringLiteral("**strong** and `code`") << QStringLiteral("Noto Serif") << false << QColor(Qt::black);
    QTest::newRow("heading") << QStringLiteral("A **strong** `code` heading") << QString() << true << QColor(Qt::black);
    QTest::newRow("dark, translucent text") << QStringLiteral("`code` [link](https://e.com)") << QString() << false << QColor(235, 235, 235, 200);
    QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc\rd\u2028e\u2029f\n") << QString() << false << QColor(Qt::black);
    QTest::newRow("spaces and tabs") << QStringLiteral("  lead\tand  inner   trail  ") << QString() << false << QColor(Qt::black);
    QTest::newRow("markup characters") << QStringLiteral("<b>x</b> & \"q\" 'a' &amp; [l](https://e.com/?a=1&b=\"2\")") << QString() << false << QColor(Qt::black);
    QTest::newRow("scripts and emoji") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd **\u0645\u0631\u062d\u0628\u0627** \U0001F600 e\u0301") << QString() << false << QColor(Qt::black);
}

void MarkdownTextTest::writtenInlineEqualsParsedHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(bool, heading);
    QFETCH(QColor, primary);
    const ChatTypography typography{family, 15};
    const RichText::Colors colors{primary, QColor(10, 132, 255)};
    const auto runs = MarkdownText::inlineText(text, typography, heading);
    QTextDocument parsed;
    // The document parsed from HTML is the reference. Changing what inlineHtml emits means
    // changing writeInline to match, or this test fails.
    parsed.setHtml(RichText::inlineHtml(*runs, text, typography, colors, 8));
    // Written into a new document, one holding text, and one an empty text's html left empty.
    for (const QString &before : {QString(), QStringLiteral("left over"), QStringLiteral("<p style=\"line-height:3px\"></p>")}) {
        QTextDocument written;
        // The third case leaves no text but does leave a block format with its own line height.
        // writeInline has to replace formats as well as text, or the leftover would show up in the
        // comparison.
        if (before.startsWith(QLatin1Char('<')))
            written.setHtml(before);
        else if (!before.isEmpty())
            written.setPlainText(before);
        QVERIFY(RichText::writeInline(written, *runs, typography, colors, 8));
        QCOMPARE(describe(written), describe(parsed));
    }
}

void MarkdownTextTest::writtenInlineLeavesRefusedAndEmptyTextToTheHtml()
{
    QTextDocument document;
    document.setPlainText(QStringLiteral("kept"));
    // QStringLiteral takes its length from the literal, so the NUL stays inside the string instead
    // of ending it.
    for (const QString &text : {QString(), QStringLiteral("nul\u0000inside")}) {
        const auto runs = MarkdownText::inlineText(text, {}, false);
        // False means nothing was written. The document is filled once, before the loop, so "kept"
        // must survive both calls.
        QVERIFY(!RichText::writeInline(document, *runs, {}, {Qt::black, Qt::blue}, 8));
        QCOMPARE(document.toPlainText(), QStringLiteral("kept"));
    }
}

void MarkdownTextTest::codeHtml()
{
    MarkdownSupport support;
    const QString code = QStringLiteral("def f():\n\treturn \"<b>\"");
    // The last two arguments are streaming and dark. Code still streaming gets no colours, and
    // neither does the language "text" further down; the same finished code gets a different
    // palette for light and dark.
    const QString streaming = support.codeHtml(code, QStringLiteral("python"), true, false);
    QVERIFY(!streaming.contains(QStringLiteral("color:")));
    const QString light = support.codeHtml(code, QStringLiteral("python"), false, false);
    QVERIFY(light.contains(QStringLiteral("color:#ad3da4")));
    const QString dark = support.codeHtml(code, QStringLiteral("python"), false, true);
    QVERIFY(dark.contains(QStringLiteral("color:#fc5fa3")));
    QVERIFY(!support.codeHtml(code, QStringLiteral("text"), false, false).contains(QStringLiteral("color:")));
    QTextDocument doc;
    doc.setHtml(light);
    // The sample has a newline, a tab and a tag in a string, so it comes back equal only if
    // whitespace survives and the markup is escaped.
    QCOMPARE(doc.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')), code);
    // An empty language falls back to "code"; otherwise the label is the text after the fence
    // unchanged, extra words included.
    QCOMPARE(support.codeLabel(QString()), QStringLiteral("code"));
    QCOMPARE(support.codeLabel(QStringLiteral("python3 title")), QStringLiteral("python3 title"));
}

void MarkdownTextTest::openLink_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    // Only http, https and mailto open, whatever the case of the scheme. A relative path and an
    // empty string have no scheme and are refused. The plain literals suit the QString column
    // because Qt Test stores them as QString.
    QTest::newRow("https caps") << "HTTPS://example.com" << true;
    QTest::newRow("http") << "http://example.com/a?b" << true;
    QTest::newRow("mailto") << "mailto:a@b.c" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("custom") << "myapp://x" << false;
    QTest::newRow("relative") << "docs/page.html" << false;
    QTest::newRow("empty") << "" << false;
}

void MarkdownTextTest::openLink()
{
    QFETCH(QString, url);
    QFETCH(bool, opens);
    LinkSink sink;
    // The refused schemes get a handler too: if one were opened by mistake, the sink would record
    // it and no desktop program would start.
    for (const char *scheme : {"http", "https", "HTTPS", "mailto", "file", "javascript", "myapp"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");
    MarkdownSupport support;
    QCOMPARE(support.openLink(url), opens);
    // The return value alone could be right while the link went nowhere or opened twice, so the
    // sink's count is checked with it.
    QCOMPARE(sink.opened.size(), opens ? 1 : 0);
    // Handlers are registered for the whole process, so they are removed before later tests run.
    for (const char *scheme : {"http", "https", "HTTPS", "mailto", "file", "javascript", "myapp"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void MarkdownTextTest::boundedCacheLimits()
{
    // At most 3 entries with a total cost of at most 10; both limits apply on insert.
    BoundedCache<QString, int> cache(3, 10);
    auto put = [&](const char *key, qint64 cost) { cache.insert(QString::fromLatin1(key), std::make_shared<const int>(1), cost); };
    put("a", 2);
    put("b", 2);
    put("c", 2);
    QVERIFY(cache.find(QStringLiteral("a"))); // a is now the most recent
    put("d", 2);                               // over the count: b leaves
    QVERIFY(!cache.contains(QStringLiteral("b")));
    QCOMPARE(cache.count(), 3);
    // The cache holds c, a and d at 2 each, oldest first. Adding 7 makes 13; dropping c leaves 11,
    // still over 10, and dropping a leaves 9, so d and e remain.
    put("e", 7); // over the cost: the oldest leave until it fits
    QCOMPARE(cache.totalCost(), 9);
    QVERIFY(cache.contains(QStringLiteral("e")));
    QVERIFY(cache.contains(QStringLiteral("d")));
    put("huge", 11); // costs more than the whole cache: not kept
    QVERIFY(!cache.contains(QStringLiteral("huge")));
    // The old cost of d is taken off before the new one is added: 9 - 2 + 1 = 8. The figure also
    // shows that refusing "huge" pushed nothing else out.
    put("d", 1); // replacing updates the cost
    QCOMPARE(cache.totalCost(), 8);
}

// The classes above use Q_OBJECT inside a .cpp, so moc's output has to be included after them, as
// the next line does.
HALVERN_TEST(MarkdownTextTest)
#include "MarkdownTextTest.moc"
