#include "MarkdownTestSupport.h"
#include "TestRegistry.h"

#include "chat/ChatTypography.h"
#include "chat/markdown/CodeBlockState.h"
#include "chat/markdown/MarkdownDocument.h"
#include "chat/markdown/MarkdownTableCells.h"
#include "chat/markdown/MarkdownText.h"
#include "platform/defaults/UserDefaults.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using halvern::test::describe;

class MarkdownDocumentTest : public QObject {
    Q_OBJECT

private slots:
    void init() { MarkdownText::blocksCache().clear(); }
    void settledTextIsParsedAndCached();
    void streamingTouchesOnlyTheTail();
    void streamingEndStoresFinalText();
    void aLongReplyEndsWithoutParsingItOnTheMainThread();
    void replacedTextIsCorrect();
    void topPaddingFollowsBodySize();
    void onlyRowsNearTheViewportAreLive();
    void liveBlocksAreTheLiveRowsBetweenTwoSpaces();
    void aFollowedStreamLetsRowsGoInBatches();
    void placeholdersKeepTheirDrawnHeight();
    void rowsStreamedOutOfViewStayPlaceholders();
    void blockVariants();
    void tableCells();
    void tableWithoutHeaderAndEmptyBody();
    void copyPutsCodeOnClipboard();
    void typographyDefaults();
    void typographyFromPreferences();
};

void MarkdownDocumentTest::settledTextIsParsedAndCached()
{
    MarkdownDocument doc;
    QSignalSpy inserted(&doc, &QAbstractItemModel::rowsInserted);
    const QString text = QStringLiteral("# A\n\nb\n- c");
    doc.setText(text);
    QCOMPARE(doc.rowCount(), 3);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(describe(doc.blocks()), (QStringList{"H1(A)", "P(b)", "B0(c)"}));
    QVERIFY(MarkdownText::blocksCache().contains(text));
    QCOMPARE(doc.data(doc.index(0), MarkdownDocument::KindRole).toString(), QStringLiteral("heading"));
    QCOMPARE(doc.data(doc.index(1), MarkdownDocument::TopPaddingRole).toDouble(), 10.0);
}

void MarkdownDocumentTest::streamingTouchesOnlyTheTail()
{
    const QString reply = halvern::test::sampleReplies().at(0) + QStringLiteral("\n\n") + halvern::test::sampleReplies().at(1);
    MarkdownDocument doc;
    doc.setStreaming(true);
    int lowestChanged = INT_MAX;
    int previousCount = 0;
    QList<int> changedRows;
    connect(&doc, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &) {
        changedRows << from.row();
    });
    connect(&doc, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex &, int first, int) {
        lowestChanged = std::min(lowestChanged, first);
    });
    for (qsizetype n = 1; n <= reply.size(); n += 3) {
        changedRows.clear();
        previousCount = doc.count();
        doc.setText(reply.left(n));
        // Only the last row of the previous list, or rows after it, may change.
        for (int row : std::as_const(changedRows))
            QVERIFY2(row >= previousCount - 1, qPrintable(QStringLiteral("row %1 of %2 at %3").arg(row).arg(previousCount).arg(n)));
        QCOMPARE(doc.blocks(), MarkdownBlock::parse(reply.left(n)));
    }
    QVERIFY(lowestChanged == INT_MAX || lowestChanged >= 1);
    QVERIFY(!MarkdownText::blocksCache().contains(reply.left(reply.size() - 1)));
}

void MarkdownDocumentTest::streamingEndStoresFinalText()
{
    MarkdownDocument doc;
    doc.setStreaming(true);
    const QString text = QStringLiteral("```python\nx = 1\n```\nafter");
    doc.setText(text.left(10));
    doc.setText(text);
    QVERIFY(!MarkdownText::blocksCache().contains(text));
    QSignalSpy changed(&doc, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&doc, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&doc, &QAbstractItemModel::rowsRemoved);
    doc.setStreaming(false);
    QVERIFY(MarkdownText::blocksCache().contains(text));
    QCOMPARE(changed.size(), 0); // the settled parse equals the streamed one
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(removed.size(), 0);
}

// A long reply that stops streaming is parsed whole again, on a worker: the main thread parses
// none of it, the rows stand as streamed meanwhile, and the whole parse then replaces only what
// differs. A text changed before the parse is back keeps its own rows.
void MarkdownDocumentTest::aLongReplyEndsWithoutParsingItOnTheMainThread()
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("## Part %1\n\nThe loader reads **every** file %1.\n\n| a | b |\n|---|---|\n| %1 | x |\n\n").arg(i);
    text += QStringLiteral("```python\nlast = 1");
    MarkdownDocument doc;
    doc.setStreaming(true);
    for (qsizetype at = 0; at < text.size(); at += 4000)
        doc.setText(text.left(at));
    doc.setText(text);
    const QStringList streamed = describe(doc.blocks());
    const qsizetype parsedBefore = MarkdownBlock::parsedOnThisThread();
    doc.setStreaming(false);
    QCOMPARE(MarkdownBlock::parsedOnThisThread(), parsedBefore);
    QCOMPARE(describe(doc.blocks()), streamed);
    const QStringList whole = describe(MarkdownBlock::parse(text));
    QTRY_COMPARE(describe(doc.blocks()), whole);
    QCOMPARE(MarkdownBlock::parsedOnThisThread(), parsedBefore + text.size());

    // Edited meanwhile: the parse that comes back late is not applied over the new text.
    doc.setStreaming(true);
    doc.setText(text + QStringLiteral("\nmore = 2"));
    doc.setStreaming(false);
    doc.setText(QStringLiteral("Short."));
    QCOMPARE(describe(doc.blocks()), (QStringList{"P(Short.)"}));
    QTest::qWait(300);
    QCOMPARE(describe(doc.blocks()), (QStringList{"P(Short.)"}));
}

void MarkdownDocumentTest::replacedTextIsCorrect()
{
    MarkdownDocument doc;
    doc.setStreaming(true);
    doc.setText(QStringLiteral("# One\n- a\n- b\n"));
    doc.setText(QStringLiteral("Totally different"));
    QCOMPARE(describe(doc.blocks()), (QStringList{"P(Totally different)"}));
    doc.setText(QString());
    QCOMPARE(doc.rowCount(), 0);
}

void MarkdownDocumentTest::topPaddingFollowsBodySize()
{
    MarkdownDocument doc;
    doc.setText(QStringLiteral("a\n\nb\n# c"));
    QCOMPARE(doc.topPaddingAt(1), 18.0);
    QCOMPARE(doc.topPaddingAt(2), 28.0);
    QSignalSpy changed(&doc, &QAbstractItemModel::dataChanged);
    doc.setBodySize(20);
    QCOMPARE(doc.topPaddingAt(1), 26.0);
    QCOMPARE(doc.topPaddingAt(2), 36.0);
    QCOMPARE(changed.size(), 2);
}

namespace {

QString paragraphs(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("Paragraph %1 with a few words in it.\n\n").arg(i);
    return text;
}

// Whether each row lies within the margin of [top, bottom], from the document's own extents.
QList<bool> expectedLive(const MarkdownDocument &doc, double top, double bottom)
{
    const double margin = std::max(MarkdownDocument::kViewportMargin, bottom - top);
    QList<bool> out;
    double y = 0;
    for (int i = 0; i < doc.count(); ++i) {
        const double height = doc.topPaddingAt(i) + doc.extentAt(i);
        out << (y + height >= top - margin && y <= bottom + margin);
        y += height;
    }
    return out;
}

QList<bool> liveRows(const MarkdownDocument &doc)
{
    QList<bool> out;
    // Read through the model's role.
    for (int i = 0; i < doc.count(); ++i)
        out << doc.data(doc.index(i), MarkdownDocument::LiveRole).toBool();
    return out;
}

} // namespace

void MarkdownDocumentTest::onlyRowsNearTheViewportAreLive()
{
    MarkdownDocument doc;
    doc.setLineWidth(600);
    doc.setText(paragraphs(300));
    QCOMPARE(doc.count(), 300);
    // Before anything is shown every row is drawn, as without a viewport nothing is left out.
    QCOMPARE(liveRows(doc).count(true), 300);

    QSignalSpy changed(&doc, &QAbstractItemModel::dataChanged);
    doc.setViewport(0, 400);
    const QList<bool> atTop = liveRows(doc);
    QCOMPARE(atTop, expectedLive(doc, 0, 400));
    QVERIFY(atTop.first());
    QVERIFY(!atTop.last());
    QVERIFY(atTop.count(true) < 60);
    // One announcement for the one run of rows that changed.
    QCOMPARE(changed.size(), 1);

    changed.clear();
    doc.setViewport(0, 400);
    QCOMPARE(changed.size(), 0);

    // Scrolled to the end: the first rows give way to the last ones.
    double total = 0;
    for (int i = 0; i < doc.count(); ++i)
        total += doc.topPaddingAt(i) + doc.extentAt(i);
    QVERIFY(total > 5000);
    doc.setViewport(total - 400, total);
    const QList<bool> further = liveRows(doc);
    QCOMPARE(further, expectedLive(doc, total - 400, total));
    QVERIFY(further.last());
    QVERIFY(!further.first());
    QVERIFY(further.count(true) > 0);
    QVERIFY(further.count(true) < 60);
}

namespace {

// The live model lists exactly the live rows, in order, and the two spaces hold the heights of
// the rows before and after them.
void verifyLiveBlocks(const MarkdownDocument &doc)
{
    const QAbstractItemModel *live = doc.liveBlocks();
    const int indexRole = live->roleNames().key("blockIndex");
    QList<int> shown;
    for (int i = 0; i < live->rowCount(); ++i)
        shown << live->data(live->index(i, 0), indexRole).toInt();
    QList<int> expected;
    double above = 0;
    double below = 0;
    for (int i = 0; i < doc.count(); ++i) {
        const double height = doc.topPaddingAt(i) + doc.extentAt(i);
        if (doc.isLive(i))
            expected << i;
        else if (expected.isEmpty())
            above += height;
        else
            below += height;
    }
    QCOMPARE(shown, expected);
    QCOMPARE(doc.heightAbove(), above);
    QCOMPARE(doc.heightBelow(), below);
}

} // namespace

void MarkdownDocumentTest::liveBlocksAreTheLiveRowsBetweenTwoSpaces()
{
    MarkdownDocument doc;
    QAbstractItemModelTester tester(doc.liveBlocks(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    doc.setLineWidth(600);
    doc.setStreaming(true);
    // Streamed while the view follows the end: rows enter at the bottom and leave at the top.
    const QString reply = paragraphs(200);
    double total = 0;
    for (qsizetype n = 1; n <= reply.size(); n += 211) {
        doc.setText(reply.left(n));
        total = doc.heightAbove() + doc.heightBelow();
        for (int i = 0; i < doc.count(); ++i)
            total += doc.isLive(i) ? doc.topPaddingAt(i) + doc.extentAt(i) : 0;
        doc.setViewport(std::max(0.0, total - 400), total);
        verifyLiveBlocks(doc);
        if (QTest::currentTestFailed())
            return;
    }
    doc.setText(reply);
    doc.setStreaming(false);
    QVERIFY(doc.heightAbove() > 3000);
    QCOMPARE(doc.heightBelow(), 0.0);

    // A short scroll keeps the rows that stay live as they were; the others come and go at the ends.
    QAbstractItemModel *live = doc.liveBlocks();
    const int middle = live->rowCount() / 2;
    const QPersistentModelIndex kept = live->index(middle, 0);
    const int keptRow = kept.data(live->roleNames().key("blockIndex")).toInt();
    doc.setViewport(total - 600, total - 200);
    verifyLiveBlocks(doc);
    QVERIFY(kept.isValid());
    QCOMPARE(kept.data(live->roleNames().key("blockIndex")).toInt(), keptRow);
    doc.setViewport(total - 300, total + 100);
    verifyLiveBlocks(doc);
    QVERIFY(kept.isValid());

    // Far away, nothing is kept; drawn heights stay as measured.
    doc.measure(keptRow, 77);
    doc.setViewport(0, 400);
    verifyLiveBlocks(doc);
    QVERIFY(!kept.isValid());
    QCOMPARE(doc.extentAt(keptRow), 77.0);
    QCOMPARE(doc.heightAbove(), 0.0);

    // A text cut short while its end is shown, and one with no blocks at all.
    doc.setViewport(total - 400, total);
    doc.setText(paragraphs(150));
    verifyLiveBlocks(doc);
    doc.setText(QString());
    verifyLiveBlocks(doc);
    QCOMPARE(live->rowCount(), 0);
    QCOMPARE(doc.heightAbove() + doc.heightBelow(), 0.0);
}

// Following a streamed reply moves the view down a little at each update: the rows that leave
// the view's reach go a batch at a time, not one or two at every update, and no row is kept
// further than twice the reach.
void MarkdownDocumentTest::aFollowedStreamLetsRowsGoInBatches()
{
    MarkdownDocument doc;
    doc.setLineWidth(600);
    doc.setStreaming(true);
    QSignalSpy removed(doc.liveBlocks(), &QAbstractItemModel::rowsRemoved);
    const QString reply = paragraphs(400);
    int updates = 0;
    for (qsizetype n = 1; n <= reply.size(); n += 97, ++updates) {
        doc.setText(reply.left(n));
        double total = 0;
        for (int i = 0; i < doc.count(); ++i)
            total += doc.topPaddingAt(i) + doc.extentAt(i);
        const double top = std::max(0.0, total - 400);
        doc.setViewport(top, total);
        verifyLiveBlocks(doc);
        // Every row near the view is live; none twice the margin away is.
        const QList<bool> near = expectedLive(doc, top, total);
        const double margin = std::max(MarkdownDocument::kViewportMargin, 400.0);
        const QList<bool> reach = expectedLive(doc, top - margin, total + margin);
        for (int i = 0; i < doc.count(); ++i) {
            QVERIFY2(!near.at(i) || doc.isLive(i), qPrintable(QString::number(i)));
            QVERIFY2(!doc.isLive(i) || reach.at(i), qPrintable(QString::number(i)));
        }
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(doc.heightAbove() > 8000);
    // One batch for each margin of text streamed (here about seven updates), not one at almost
    // every update.
    QVERIFY2(removed.size() > 0 && removed.size() * 4 < updates, qPrintable(QStringLiteral("%1 of %2").arg(removed.size()).arg(updates)));
}

void MarkdownDocumentTest::placeholdersKeepTheirDrawnHeight()
{
    MarkdownDocument doc;
    doc.setLineWidth(600);
    doc.setText(paragraphs(300));
    doc.setViewport(0, 400);
    QVERIFY(doc.isLive(0));
    doc.measure(0, 123.5);
    // A row far from the view is not measured: it draws nothing.
    doc.measure(299, 999);
    QVERIFY(doc.extentAt(299) != 999);
    doc.setViewport(50000, 50400);
    QVERIFY(!doc.isLive(0));
    // The placeholder stands as high as the block stood, so nothing below it moves.
    QCOMPARE(doc.extentAt(0), 123.5);
    QCOMPARE(doc.data(doc.index(0), MarkdownDocument::ExtentRole).toDouble(), 123.5);
    // A new width makes the drawn height stale; the estimate takes over. The rows' changes come
    // between the two signals that let a view lay them out once.
    QStringList order;
    connect(&doc, &MarkdownDocument::heightsAboutToChange, this, [&order] { order << QStringLiteral("about"); });
    connect(&doc, &QAbstractItemModel::dataChanged, this, [&order] {
        if (order.last() != QLatin1String("row"))
            order << QStringLiteral("row");
    });
    connect(&doc, &MarkdownDocument::heightsChanged, this, [&order] { order << QStringLiteral("done"); });
    order << QString();
    doc.setLineWidth(300);
    QVERIFY(doc.extentAt(0) != 123.5);
    QVERIFY(doc.extentAt(0) > 0);
    QCOMPARE(order, QStringList({QString(), "about", "row", "done"}));
}

void MarkdownDocumentTest::rowsStreamedOutOfViewStayPlaceholders()
{
    const QString reply = paragraphs(200);
    MarkdownDocument doc;
    doc.setLineWidth(600);
    doc.setStreaming(true);
    doc.setViewport(0, 400);
    // Rows arrive as placeholders (a view makes nothing for them) with a real height; only
    // those near the view are then made live.
    int insertedLive = 0;
    connect(&doc, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
        for (int i = first; i <= last; ++i)
            insertedLive += doc.isLive(i) ? 1 : 0;
    });
    for (qsizetype n = 1; n <= reply.size(); n += 97) {
        doc.setText(reply.left(n));
        QCOMPARE(liveRows(doc), expectedLive(doc, 0, 400));
    }
    QCOMPARE(insertedLive, 0);
    for (int i = 0; i < doc.count(); ++i)
        QVERIFY(doc.extentAt(i) > 10);
    doc.setText(reply);
    doc.setStreaming(false);
    QCOMPARE(doc.blocks(), MarkdownBlock::parse(reply));
    QVERIFY(!doc.isLive(doc.count() - 1));
}

void MarkdownDocumentTest::blockVariants()
{
    const auto blocks = MarkdownBlock::parse(QStringLiteral("  - a\n    3. b\n```sh\nls\n```"));
    const QVariantMap bullet = MarkdownDocument::blockToVariant(blocks.at(0));
    QCOMPARE(bullet.value("marker").toString(), QStringLiteral("◦"));
    QCOMPARE(bullet.value("leadingPadding").toDouble(), 22.0);
    const QVariantMap ordered = MarkdownDocument::blockToVariant(blocks.at(1));
    QCOMPARE(ordered.value("marker").toString(), QStringLiteral("3."));
    QCOMPARE(ordered.value("leadingPadding").toDouble(), 36.0);
    const QVariantMap code = MarkdownDocument::blockToVariant(blocks.at(2));
    QCOMPARE(code.value("language").toString(), QStringLiteral("sh"));
    QCOMPARE(code.value("code").toString(), QStringLiteral("ls"));
}

void MarkdownDocumentTest::tableCells()
{
    // Header and three rows: header background and bottom line; the middle row striped; the last
    // row without bottom line; the last column without trailing line.
    const auto table = MarkdownBlock::parse(QStringLiteral("|a|b|\n|-|-:|\n|1|2|\n|3|4|\n|5|6|")).first().table;
    const QList<MarkdownTableCell> cells = MarkdownTableCells::cells(table);
    QCOMPARE(cells.size(), 8);
    const MarkdownTableCell &headerA = cells.at(0);
    QVERIFY(headerA.header && headerA.bottomLine && headerA.trailingLine && headerA.topLeft && !headerA.topRight);
    QCOMPARE(headerA.background, MarkdownTableCell::Background::Header);
    QCOMPARE(cells.at(1).alignment, MarkdownTable::Alignment::Trailing);
    QVERIFY(!cells.at(1).trailingLine && cells.at(1).topRight);
    QCOMPARE(cells.at(2).background, MarkdownTableCell::Background::Clear);
    QCOMPARE(cells.at(4).background, MarkdownTableCell::Background::Stripe);
    QVERIFY(cells.at(4).bottomLine);
    QVERIFY(!cells.at(6).bottomLine && cells.at(6).bottomLeft);
    QVERIFY(!cells.at(7).bottomLine && !cells.at(7).trailingLine && cells.at(7).bottomRight);
    // What a drawn cell reads: one row's cells, and each cell as the map its view shows.
    QCOMPARE(MarkdownTableCells::rowCells(table, 2, 2), cells.mid(4, 2));
    QCOMPARE(MarkdownTableCells::cellToVariant(cells.at(4)).value("background").toString(), QStringLiteral("stripe"));
    QCOMPARE(MarkdownTableCells::cellFromVariant(MarkdownTableCells::cellToVariant(cells.at(7))), cells.at(7));
}

void MarkdownDocumentTest::tableWithoutHeaderAndEmptyBody()
{
    const auto noHeader = MarkdownBlock::parse(QStringLiteral("|a|\n|b|")).first().table;
    const auto cells = MarkdownTableCells::cells(noHeader);
    QCOMPARE(cells.size(), 2);
    QVERIFY(!cells.at(0).header);
    QCOMPARE(cells.at(0).background, MarkdownTableCell::Background::Clear);
    QVERIFY(cells.at(0).topLeft);

    const auto headerOnly = MarkdownBlock::parse(QStringLiteral("|a|b|\n|--|--|")).first().table;
    const auto headerCells = MarkdownTableCells::cells(headerOnly);
    QCOMPARE(headerCells.size(), 2);
    QVERIFY(!headerCells.at(0).bottomLine); // no line under a header without rows
    QVERIFY(headerCells.at(0).bottomLeft);

    // A table the parser would never make: short rows are fitted.
    MarkdownTable odd;
    odd.alignments = {MarkdownTable::Alignment::Leading, MarkdownTable::Alignment::Center};
    odd.rows = {{"x"}};
    QCOMPARE(MarkdownTableCells::cells(odd).size(), 2);
}

void MarkdownDocumentTest::copyPutsCodeOnClipboard()
{
    CodeBlockState state;
    state.setCode(QStringLiteral("print(1)\nprint(2)"));
    QSignalSpy copiedChanged(&state, &CodeBlockState::copiedChanged);
    QElapsedTimer timer;
    timer.start();
    state.copyCode();
    QVERIFY(state.copied());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("print(1)\nprint(2)"));
    QCOMPARE(state.copiedInterval(), 1500);
    QTRY_VERIFY_WITH_TIMEOUT(!state.copied(), 3000);
    QVERIFY2(timer.elapsed() >= 1400, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(copiedChanged.size(), 2);
}

void MarkdownDocumentTest::typographyDefaults()
{
    const ChatTypography t;
    QCOMPARE(t.family, QString());
    QCOMPARE(t.bodySize, 14.0);
    const QFont f = t.font(14, QFont::Normal);
    QCOMPARE(f.pixelSize(), 14);
    QCOMPARE(f.weight(), QFont::Normal);
    QCOMPARE(f.family(), QGuiApplication::font().family());
    const QFont custom = ChatTypography{QStringLiteral("No Such Family"), 14}.font(20, QFont::DemiBold);
    QCOMPARE(custom.families().value(0), QStringLiteral("No Such Family"));
    QCOMPARE(custom.pixelSize(), 20);
    QCOMPARE(custom.weight(), QFont::DemiBold);
}

void MarkdownDocumentTest::typographyFromPreferences()
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setString(QStringLiteral("chat.fontFamily"), QStringLiteral("Serif"));
    defaults.setInteger(QStringLiteral("chat.fontSize"), 30);
    QCOMPARE(ChatTypography::fromDefaults(defaults), (ChatTypography{QStringLiteral("Serif"), 20}));
    defaults.setDouble(QStringLiteral("chat.fontSize"), 8.5);
    QCOMPARE(ChatTypography::fromDefaults(defaults).bodySize, 12.0);

    ChatTypographySource source;
    QSignalSpy changed(&source, &ChatTypographySource::changed);
    source.setFollowsPreferences(true);
    QCOMPARE(source.family(), QStringLiteral("Serif"));
    QCOMPARE(source.bodySize(), 12.0);
    defaults.setInteger(QStringLiteral("chat.fontSize"), 16);
    QCOMPARE(source.bodySize(), 16.0);
    const int before = changed.size();
    defaults.setInteger(QStringLiteral("chat.fontSize"), 16); // an equal value changes nothing
    source.setBodySize(16);
    QCOMPARE(changed.size(), before);
}

HALVERN_TEST(MarkdownDocumentTest)
#include "MarkdownDocumentTest.moc"
