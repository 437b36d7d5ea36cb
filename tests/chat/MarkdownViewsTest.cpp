#include "TestRegistry.h"

#include "chat/markdown/MarkdownDocument.h"
#include "chat/markdown/MarkdownInlineBlock.h"
#include "chat/markdown/MarkdownTableCellText.h"
#include "chat/markdown/MarkdownTableGrid.h"
#include "chat/markdown/MarkdownText.h"
#include "chat/markdown/SyntaxHighlighter.h"

#include <algorithm>
#include <ctime>
#include <malloc.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTcpServer>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)

using namespace halvern;

namespace {

QStringList &capturedWarnings()
{
    static QStringList list;
    return list;
}

QtMessageHandler previousHandler = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && !message.contains(QLatin1String("XDG_RUNTIME_DIR")))
        capturedWarnings() << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

// Every item below `root`, in the visual tree (delegates have no QObject parent to search).
QList<QQuickItem *> allItems(QQuickItem *root)
{
    QList<QQuickItem *> out;
    for (QQuickItem *child : root->childItems()) {
        out << child;
        out << allItems(child);
    }
    return out;
}

QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    for (QQuickItem *item : allItems(root)) {
        if (item->objectName() == name)
            return item;
    }
    return nullptr;
}

// The rich texts below `root`: paragraphs, list items, table cells, code.
QList<QQuickItem *> richTexts(QQuickItem *root)
{
    QList<QQuickItem *> out;
    for (QQuickItem *item : allItems(root)) {
        if (item->inherits("halvern::SelectableRichText") || item->inherits("QQuickTextEdit"))
            out << item;
    }
    return out;
}

// A text edit's whole text, its lines ended in newlines: an edit given html ends them in line
// separators, text appended to it in paragraph separators.
QString editedText(QQuickItem *edit)
{
    QString shown;
    QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                              Q_ARG(int, edit->property("length").toInt()));
    return shown.replace(QChar(0x2028), QLatin1Char('\n')).replace(QChar(0x2029), QLatin1Char('\n'));
}

// A code block's pieces, top to bottom.
QList<QQuickItem *> codePieces(QQuickItem *root)
{
    QList<QQuickItem *> out;
    for (QQuickItem *item : allItems(root))
        if (item->objectName() == u"codePiece" && item->isVisible())
            out << item;
    std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    return out;
}

// What a code block's pieces show, as one text.
QString shownCode(QQuickItem *root)
{
    QStringList texts;
    for (QQuickItem *piece : codePieces(root))
        texts << editedText(piece);
    return texts.join(u'\n');
}

QUrl viewUrl(const QString &name) { return QUrl(QStringLiteral("qrc:/qt/qml/Halvern/Chat/%1.qml").arg(name)); }

qint64 threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void settle(int ms = 50)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

namespace {

// A long reply in a clipped scroll view, as in the message list.
const char *const scrolledText = R"(
import QtQuick
import Halvern.Chat
Flickable {
    width: 700
    height: 400
    clip: true
    contentWidth: width
    contentHeight: markdown.height
    property alias markdown: markdown
    MarkdownText { id: markdown; width: 700 }
}
)";

QString longReply(int sections)
{
    QString text;
    for (int i = 0; i < sections; ++i)
        text += QStringLiteral("## Section %1\n\nThe loader reads **every** file in turn %1.\n\n- one\n- two\n\n"
                               "```python\nx = %1\n```\n\n").arg(i);
    return text;
}

int madeBlocks(QQuickItem *root, int count)
{
    int made = 0;
    for (int i = 0; i < count; ++i)
        if (itemNamed(root, QStringLiteral("markdownBlock%1").arg(i)))
            ++made;
    return made;
}

} // namespace

// Receives the links the desktop would open.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class MarkdownViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadsWithoutWarnings_data();
    void loadsWithoutWarnings();
    void previewShowsEveryKind();
    void streamingKeepsLeadingDelegates();
    void aStreamedTableKeepsItsCells();
    void aNewTableInAGridReusesTheCellsOfTheLast();
    void aTablesCellsGoWithItsView();
    void longTextDrawsOnlyBlocksInView();
    void blocksEnteringTheSpanReuseViews();
    void aStreamedUpdateDrawsOneFrame_data();
    void aStreamedUpdateDrawsOneFrame();
    void selectionAndCopyInAScrolledText();
    void blockTextSelectsCopiesAndOpensLinks();
    void onlyTextWithALinkTakesHover();
    void listMarkersAndQuoteBarsKeepTheirColumn_data();
    void listMarkersAndQuoteBarsKeepTheirColumn();
    void codeIsColouredOnlyAfterStreaming();
    void imagesAndTagsMakeNoConnection();
    void copyButtonCopies();
    void tableColumnsAreCapped();
    void aGrowingCellWidensItsColumn();
    void tableCellsDrawTheirBackgroundsAndSeparators();
    void wideContentScrollsSideways();
    void darkAppearance();
    void aStreamedTableUpdateCostsOnlyItsChangedRows_data();
    void aGrowingCodeBlockShowsExactlyItsCode();
    void aStreamingCodeBlockGivenOtherCodeWritesItInPlace();
    void aStreamingCodeBlockWritesOnlyItsLastPiece();
    void selectionAndCopySpanACodeBlocksPieces();
    void aStreamedCodeBlockKeepsItsLineSpacingFromItsFirstLine();
    void aStreamedTableUpdateCostsOnlyItsChangedRows();
    void aLongTableHasCellsOnlyNearTheVisiblePart();
    void aBlockIsLaidOutOncePerChange_data();
    void aBlockIsLaidOutOncePerChange();
    void aCodeBlockOverAKnownBackdropPaintsSolidColours_data();
    void aCodeBlockOverAKnownBackdropPaintsSolidColours();

private:
    QQuickItem *create(const QString &name, const QVariantMap &properties = {});
    // A MarkdownText of `text` in a clipped 400-point scroll view, as in the message list.
    QQuickItem *createScrolled(const QString &text);

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::vector<std::unique_ptr<QObject>> m_objects;
};

void MarkdownViewsTest::initTestCase()
{
    previousHandler = qInstallMessageHandler(captureWarnings);
}

void MarkdownViewsTest::init()
{
    capturedWarnings().clear();
    m_engine = std::make_unique<QQmlEngine>();
    connect(m_engine.get(), &QQmlEngine::warnings, this, [](const QList<QQmlError> &errors) {
        for (const QQmlError &e : errors)
            capturedWarnings() << e.toString();
    });
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(800, 1200);
    m_window->show();
}

void MarkdownViewsTest::cleanup()
{
    m_objects.clear();
    m_window.reset();
    m_engine.reset();
    if (!capturedWarnings().isEmpty())
        QFAIL(qPrintable(QStringLiteral("warnings:\n") + capturedWarnings().join(QLatin1Char('\n'))));
}

QQuickItem *MarkdownViewsTest::create(const QString &name, const QVariantMap &properties)
{
    QQmlComponent component(m_engine.get(), viewUrl(name));
    if (component.isError()) {
        capturedWarnings() << component.errorString();
        return nullptr;
    }
    QObject *object = component.createWithInitialProperties(properties);
    if (!object) {
        capturedWarnings() << component.errorString();
        return nullptr;
    }
    m_objects.emplace_back(object);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (item) {
        item->setParentItem(m_window->contentItem());
        if (item->width() <= 0)
            item->setWidth(700);
    }
    settle();
    return item;
}

QQuickItem *MarkdownViewsTest::createScrolled(const QString &text)
{
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(m_engine.get());
    component.setData(scrolledText, QUrl(QStringLiteral("qrc:/test/Scrolled.qml")));
    auto *flick = qobject_cast<QQuickItem *>(component.create());
    if (!flick) {
        capturedWarnings() << component.errorString();
        return nullptr;
    }
    m_objects.emplace_back(flick);
    flick->setParentItem(m_window->contentItem());
    flick->property("markdown").value<QQuickItem *>()->setProperty("text", text);
    return flick;
}

void MarkdownViewsTest::loadsWithoutWarnings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("properties");
    QTest::newRow("MarkdownText empty") << "MarkdownText" << QVariantMap{};
    QTest::newRow("MarkdownText") << "MarkdownText" << QVariantMap{{"text", "# H\n\n**b** `c` [l](https://a)\n- x\n1. y\n> q\n---"}};
    QTest::newRow("MarkdownText streaming") << "MarkdownText" << QVariantMap{{"text", "```py\nx"}, {"streaming", true}};
    QTest::newRow("MarkdownBlockView") << "MarkdownBlockView" << QVariantMap{};
    QTest::newRow("MarkdownRichText") << "MarkdownRichText" << QVariantMap{{"html", "<p>x</p>"}};
    QTest::newRow("MarkdownBlockView heading") << "MarkdownBlockView"
                                               << QVariantMap{{"kind", "heading"}, {"block", QVariantMap{{"text", "T"}, {"level", 2}}}};
    QTest::newRow("MarkdownBlockView bullet") << "MarkdownBlockView"
                                              << QVariantMap{{"kind", "bullet"}, {"block", QVariantMap{{"text", "i"}, {"marker", "•"}}}};
    QTest::newRow("MarkdownBlockView ordered") << "MarkdownBlockView"
                                               << QVariantMap{{"kind", "ordered"}, {"block", QVariantMap{{"text", "i"}, {"marker", "10."}}}};
    QTest::newRow("MarkdownBlockView quote") << "MarkdownBlockView" << QVariantMap{{"kind", "quote"}, {"block", QVariantMap{{"text", "q"}}}};
    QTest::newRow("MarkdownRuleView") << "MarkdownRuleView" << QVariantMap{};
    QTest::newRow("MarkdownTableView empty") << "MarkdownTableView" << QVariantMap{};
    QTest::newRow("CodeBlockView") << "CodeBlockView" << QVariantMap{{"language", "swift"}, {"code", "let x = 1"}};
    QTest::newRow("CodeBlockView empty") << "CodeBlockView" << QVariantMap{};
    QTest::newRow("CopyGlyph") << "CopyGlyph" << QVariantMap{{"checked", true}};
    QTest::newRow("MarkdownPreview") << "MarkdownPreview" << QVariantMap{};
}

void MarkdownViewsTest::loadsWithoutWarnings()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, properties);
    QQuickItem *item = create(name, properties);
    QVERIFY(item);
    QVERIFY(item->implicitHeight() >= 0);
}

void MarkdownViewsTest::previewShowsEveryKind()
{
    QQuickItem *preview = create(QStringLiteral("MarkdownPreview"));
    QVERIFY(preview);
    QQuickItem *text = preview->childItems().value(0);
    QVERIFY(text);
    QCOMPARE(text->property("blockCount").toInt(), 13);
    QVERIFY(preview->height() > 600);
    const QImage image = m_window->grabWindow();
    QVERIFY(!image.isNull());
}

void MarkdownViewsTest::streamingKeepsLeadingDelegates()
{
    QQuickItem *text = create(QStringLiteral("MarkdownText"), {{"streaming", true}});
    QVERIFY(text);
    const QString reply = QStringLiteral("# Title\n\nFirst paragraph.\n\n- one\n- two\n\nLast paragraph grows");
    text->setProperty("text", reply.left(30));
    settle();
    QQuickItem *heading = itemNamed(text, QStringLiteral("markdownBlock0"));
    QVERIFY(heading);
    QPointer<QQuickItem> headingGuard(heading);
    for (qsizetype n = 31; n <= reply.size(); ++n) {
        text->setProperty("text", reply.left(n));
        QCoreApplication::processEvents();
    }
    settle();
    QVERIFY(headingGuard);
    QCOMPARE(itemNamed(text, QStringLiteral("markdownBlock0")), heading);
    QCOMPARE(text->property("blockCount").toInt(), 5);
}

// A table growing cell by cell keeps the items of the cells it had; the growing cell shows its
// new text.
void MarkdownViewsTest::aStreamedTableKeepsItsCells()
{
    QQuickItem *text = create(QStringLiteral("MarkdownText"), {{"streaming", true}});
    QVERIFY(text);
    const QString table = QStringLiteral("| Name | Age |\n|---|---|\n| Ann | 31 |\n| Bo | 4");
    text->setProperty("text", table);
    settle();
    const auto cellTexts = [&] {
        QMap<QString, QQuickItem *> cells;
        for (QQuickItem *item : richTexts(text))
            if (item->isVisible() && item->property("html").isValid())
                cells.insert(item->property("html").toString().remove(QRegularExpression("<[^>]*>")).trimmed(), item);
        return cells;
    };
    const QMap<QString, QQuickItem *> before = cellTexts();
    QVERIFY2(before.contains("Ann") && before.contains("4"), qPrintable(QStringList(before.keys()).join('|')));
    QPointer<QQuickItem> ann(before.value("Ann"));
    QPointer<QQuickItem> name(before.value("Name"));
    text->setProperty("text", table + QStringLiteral("2 |\n| Cy | 7 |"));
    settle();
    const QMap<QString, QQuickItem *> after = cellTexts();
    QVERIFY2(after.contains("42") && after.contains("Cy") && !after.contains("4"), qPrintable(QStringList(after.keys()).join('|')));
    QVERIFY(ann && name);
    QCOMPARE(after.value("Ann"), ann.data());
    QCOMPARE(after.value("Name"), name.data());
}

// A grid given another table that starts small (a pooled view, and a streamed table grows from
// its header on) shows its new rows in the cells the last table's rows had, not in new ones, and
// nothing selected in the last table stays selected in the next.
// A message's view goes when its delegate does, when a conversation is switched and when a
// pooled view is let go: its table's cells go with it, and the heap stays where it was.
void MarkdownViewsTest::aTablesCellsGoWithItsView()
{
    QString table = QStringLiteral("| Name | Default | Meaning |\n|---|---|---|\n");
    for (int r = 0; r < 5; ++r)
        table += QStringLiteral("| key%1 | %1 | what it does |\n").arg(r);
    const qsizetype before = MarkdownTableCellText::liveOnThisThread();
    const auto makeAndDrop = [&] {
        QQuickItem *text = create(QStringLiteral("MarkdownText"), {{"text", table}});
        if (!text)
            return qsizetype(-1);
        const qsizetype shown = MarkdownTableCellText::liveOnThisThread() - before;
        m_objects.pop_back();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown;
    };
    // Its 18 cells and the hidden one that measures them.
    QCOMPARE(makeAndDrop(), 19);
    QCOMPARE(MarkdownTableCellText::liveOnThisThread(), before);
    for (int i = 0; i < 10; ++i)
        makeAndDrop();
    malloc_trim(0);
    const size_t heapFrom = mallinfo2().uordblks;
    for (int i = 0; i < 60; ++i)
        makeAndDrop();
    malloc_trim(0);
    const qint64 grownKB = (qint64(mallinfo2().uordblks) - qint64(heapFrom)) / 1024;
    QCOMPARE(MarkdownTableCellText::liveOnThisThread(), before);
    // Each cell that stayed held about 24 KB: 60 tables of 18 cells left some 25 MB behind.
    QVERIFY2(grownKB < 4 * 1024, qPrintable(QStringLiteral("the heap grew by %1 KB").arg(grownKB)));
    QVERIFY2(capturedWarnings().isEmpty(), qPrintable(capturedWarnings().join('\n')));
}

void MarkdownViewsTest::aNewTableInAGridReusesTheCellsOfTheLast()
{
    QQuickItem *text = create(QStringLiteral("MarkdownText"), {{"streaming", true}});
    QVERIFY(text);
    const auto table = [](const QString &name, int rows) {
        QString out = QStringLiteral("| %1 | Default | Meaning |\n|---|---|---|\n").arg(name);
        for (int r = 0; r < rows; ++r)
            out += QStringLiteral("| key%1 | %1 | what it does |\n").arg(r);
        return out;
    };
    const auto cells = [&] {
        QList<QQuickItem *> shown;
        for (QQuickItem *item : richTexts(text))
            if (item->isVisible() && item->inherits("halvern::MarkdownTableCellText"))
                shown << item;
        return shown;
    };
    const auto shownTexts = [&] {
        QStringList texts;
        for (QQuickItem *cell : cells())
            texts << cell->property("plainText").toString();
        return texts;
    };
    const auto selectAll = [&](bool bodyOnly) {
        for (QQuickItem *cell : cells())
            if (!bodyOnly || !QStringList{"Setting", "Default", "Meaning"}.contains(cell->property("plainText").toString()))
                QMetaObject::invokeMethod(cell, "selectAll");
    };
    const auto selected = [&] {
        QStringList texts;
        for (QQuickItem *cell : cells())
            if (!cell->property("selectedText").toString().isEmpty())
                texts << cell->property("selectedText").toString();
        return texts.join('|');
    };
    text->setProperty("text", table(QStringLiteral("Setting"), 4));
    settle();
    QCOMPARE(cells().size(), 15);
    selectAll(true);

    const qsizetype madeBefore = MarkdownTableGrid::cellsMadeOnThisThread();
    // The next table arrives row by row, from its header alone to as many rows as the last.
    for (int rows = 0; rows <= 4; ++rows) {
        text->setProperty("text", table(QStringLiteral("Option"), rows));
        settle();
        QCOMPARE(cells().size(), 3 * (rows + 1));
    }
    QCOMPARE(MarkdownTableGrid::cellsMadeOnThisThread() - madeBefore, 0);
    QVERIFY2(shownTexts().contains("Option") && shownTexts().contains("key3") && !shownTexts().contains("Setting"),
             qPrintable(shownTexts().join('|')));
    QCOMPARE(selected(), QString());

    // A longer one still makes the cells it lacks.
    text->setProperty("text", table(QStringLiteral("Option"), 6));
    settle();
    QCOMPARE(cells().size(), 21);
    QCOMPARE(MarkdownTableGrid::cellsMadeOnThisThread() - madeBefore, 6);

    // A table's view given back to the pool and then to another table keeps no selection.
    selectAll(false);
    QVERIFY(!selected().isEmpty());
    text->setProperty("text", QStringLiteral("No table here."));
    settle();
    QVERIFY(cells().isEmpty());
    text->setProperty("text", table(QStringLiteral("Option"), 6));
    settle();
    QCOMPARE(cells().size(), 21);
    QCOMPARE(MarkdownTableGrid::cellsMadeOnThisThread() - madeBefore, 6);
    QCOMPARE(selected(), QString());
}

void MarkdownViewsTest::longTextDrawsOnlyBlocksInView()
{
    QQuickItem *flick = createScrolled(longReply(200));
    QVERIFY(flick);
    auto *markdown = flick->property("markdown").value<QQuickItem *>();
    const int count = markdown->property("blockCount").toInt();
    QCOMPARE(count, 1000);
    QTRY_VERIFY(itemNamed(markdown, QStringLiteral("markdownBlock0")));
    // Only what is near the 400-point view is made; the rest holds its place.
    QVERIFY2(madeBlocks(markdown, count) < 80, qPrintable(QString::number(madeBlocks(markdown, count))));
    QVERIFY(markdown->height() > 20000);

    // Scrolled to the end, the last blocks are drawn and the first ones let go.
    QPointer<QQuickItem> first = itemNamed(markdown, QStringLiteral("markdownBlock0"));
    flick->setProperty("contentY", markdown->height() - flick->height());
    QTRY_VERIFY(itemNamed(markdown, QStringLiteral("markdownBlock%1").arg(count - 1)));
    // Its view was given back to the pool (or draws another block by now).
    QTRY_VERIFY(!itemNamed(markdown, QStringLiteral("markdownBlock0")));
    QVERIFY(!first || first->objectName() != QLatin1String("markdownBlock0"));
    QVERIFY(madeBlocks(markdown, count) < 80);
    // Drawn blocks replace estimated heights, so the end moves; scrolled to it again (as a person
    // drags on), the last block lies inside the view.
    QQuickItem *last = itemNamed(markdown, QStringLiteral("markdownBlock%1").arg(count - 1));
    const auto lastInView = [&] {
        flick->setProperty("contentY", markdown->height() - flick->height());
        const QRectF r = last->mapRectToItem(flick, QRectF(0, 0, last->width(), last->height()));
        return r.bottom() <= flick->height() + 1 && r.top() >= 0;
    };
    QTRY_VERIFY(lastInView());

    // Back at the top, the first block is drawn again.
    flick->setProperty("contentY", 0);
    QTRY_VERIFY(itemNamed(markdown, QStringLiteral("markdownBlock0")));

    // Narrower, every block not drawn takes a new estimate and the drawn ones grow: the rows,
    // laid out once for all of them, stand one below the other as a fresh layout puts them.
    // Widths passed through in one go are estimated for once, for the last.
    const qreal before = markdown->height();
    auto *document = markdown->property("shown").value<MarkdownDocument *>();
    QVERIFY(document);
    QSignalSpy estimated(document, SIGNAL(lineWidthChanged()));
    markdown->setWidth(500);
    markdown->setWidth(300);
    QTRY_COMPARE(document->property("lineWidth").toReal(), 300.0);
    QCOMPARE(estimated.count(), 1);
    QTRY_VERIFY(markdown->height() > before);
    auto *column = markdown->findChild<QQuickItem *>(QStringLiteral("markdownColumn"));
    QVERIFY(column);
    qreal y = 0;
    int rows = 0;
    static const QRegularExpression blockName(QStringLiteral("^markdownBlock(\\d+)$"));
    for (QQuickItem *row : column->childItems()) {
        // A block's view stands below its top padding; the two spaces have none.
        const QRegularExpressionMatch block = blockName.match(row->objectName());
        const qreal padding = block.hasMatch() ? document->topPaddingAt(block.captured(1).toInt()) : 0;
        if (row->height() <= 0 && padding == 0)
            continue; // an empty space
        QCOMPARE(row->y(), y + padding);
        y += padding + row->height();
        ++rows;
    }
    // The drawn rows and the two spaces for those not drawn, as high as all the rows.
    QVERIFY2(rows < 80, qPrintable(QString::number(rows)));
    QCOMPARE(column->implicitHeight(), y);
    double all = 0;
    for (int i = 0; i < count; ++i)
        all += document->topPaddingAt(i) + document->extentAt(i);
    QCOMPARE(y, all);
}

// A block that comes into the span takes a view given back by one that left it: scrolled to
// the end and back, the first block is drawn by a view that drew a block at the end, and a
// second round trip makes no view at all.
void MarkdownViewsTest::blocksEnteringTheSpanReuseViews()
{
    QQuickItem *flick = createScrolled(longReply(200));
    QVERIFY(flick);
    auto *markdown = flick->property("markdown").value<QQuickItem *>();
    const int count = markdown->property("blockCount").toInt();
    QTRY_VERIFY(itemNamed(markdown, QStringLiteral("markdownBlock0")));
    const auto views = [&] {
        QList<QPointer<QQuickItem>> out;
        for (int i = 0; i < count; ++i)
            if (QQuickItem *view = itemNamed(markdown, QStringLiteral("markdownBlock%1").arg(i)))
                out << view;
        return out;
    };
    const auto roundTrip = [&] {
        flick->setProperty("contentY", markdown->height() - flick->height());
        QTRY_VERIFY(itemNamed(markdown, QStringLiteral("markdownBlock%1").arg(count - 1)));
        QTRY_VERIFY(!itemNamed(markdown, QStringLiteral("markdownBlock0")));
        const QList<QPointer<QQuickItem>> atEnd = views();
        QVERIFY(!atEnd.isEmpty());
        flick->setProperty("contentY", 0);
        QTRY_VERIFY(itemNamed(markdown, QStringLiteral("markdownBlock0")));
        QVERIFY(atEnd.contains(QPointer<QQuickItem>(itemNamed(markdown, QStringLiteral("markdownBlock0")))));
    };
    roundTrip();
    if (QTest::currentTestFailed())
        return;
    auto *column = markdown->findChild<QQuickItem *>(QStringLiteral("markdownColumn"));
    QVERIFY(column);
    const int made = column->property("madeCount").toInt();
    QVERIFY(made > 0);
    // Drawn heights replace estimates on the way, so the span may take in a block or two more;
    // made anew, every view of the trip would be new.
    roundTrip();
    QVERIFY2(column->property("madeCount").toInt() <= made + 2,
             qPrintable(QStringLiteral("%1 views made, %2 after the first trip").arg(column->property("madeCount").toInt()).arg(made)));
}

// A reply streamed into a view that follows its end, at the app's cadence: each update is drawn
// in the one frame it asks for, with the views of the blocks it brings near and the ones it lets
// go, and the heights it measures.
void MarkdownViewsTest::aStreamedUpdateDrawsOneFrame_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("headings, lists and code") << longReply(30);
    // Rows arrive and cells grow and wrap: the grid places them in the update, not in a frame.
    QString table = QStringLiteral("Intro\n\n| Name | Value | Note |\n|---|:-:|---|\n");
    for (int r = 0; r < 40; ++r)
        table += QStringLiteral("| item %1 | %2 | %3 |\n").arg(r).arg(r * 37).arg(QStringLiteral("words ").repeated(r % 9 + 1));
    QTest::newRow("a table growing row by row") << table + QStringLiteral("\nAfter the table.");
}

void MarkdownViewsTest::aStreamedUpdateDrawsOneFrame()
{
    QFETCH(QString, reply);
    QQuickItem *flick = createScrolled(QString());
    QVERIFY(flick);
    auto *markdown = flick->property("markdown").value<QQuickItem *>();
    markdown->setProperty("streaming", true);
    int frames = 0;
    connect(m_window.get(), &QQuickWindow::frameSwapped, this, [&] { ++frames; });
    int updates = 0;
    int framesAtLastUpdate = 0;
    qsizetype at = 0;
    QTimer ticker;
    ticker.setInterval(60);
    connect(&ticker, &QTimer::timeout, this, [&] {
        at = std::min(reply.size(), at + 60);
        markdown->setProperty("text", reply.left(at));
        flick->setProperty("contentY", std::max(0.0, markdown->height() - flick->height()));
        ++updates;
        framesAtLastUpdate = frames;
        if (at == reply.size())
            ticker.stop();
    });
    ticker.start();
    QTRY_VERIFY_WITH_TIMEOUT(!ticker.isActive(), 30000);
    QTRY_VERIFY(frames > framesAtLastUpdate);
    QVERIFY(updates > 20);
    QVERIFY2(frames <= updates + 1, qPrintable(QStringLiteral("%1 frames for %2 updates").arg(frames).arg(updates)));
}

void MarkdownViewsTest::selectionAndCopyInAScrolledText()
{
    QQuickItem *flick = createScrolled(longReply(200));
    QVERIFY(flick);
    auto *markdown = flick->property("markdown").value<QQuickItem *>();
    flick->setProperty("contentY", 3000);
    // A paragraph drawn in the view, selected by dragging over it as a person would.
    QQuickItem *edit = nullptr;
    QTRY_VERIFY([&] {
        for (QQuickItem *candidate : richTexts(markdown)) {
            const QRectF r = candidate->mapRectToItem(flick, QRectF(0, 0, candidate->width(), candidate->height()));
            if (r.top() > 20 && r.bottom() < flick->height() - 20
                && candidate->property("html").toString().contains(QLatin1String("reads")))
                edit = candidate;
        }
        return edit != nullptr;
    }());
    const QPointF from = edit->mapToScene(QPointF(2, edit->height() / 2));
    const QPointF to = edit->mapToScene(QPointF(edit->width() - 2, edit->height() / 2));
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from.toPoint());
    QTest::mouseMove(m_window.get(), ((from + to) / 2).toPoint());
    QTest::mouseMove(m_window.get(), to.toPoint());
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to.toPoint());
    const QString selected = edit->property("selectedText").toString();
    QVERIFY2(selected.contains(QLatin1String("The loader reads every file")), qPrintable(selected));
    QVERIFY(QMetaObject::invokeMethod(edit, "copy"));
    QCOMPARE(QGuiApplication::clipboard()->text(), selected);
}

// A block's text as a reader uses it: a click on a link opens it, a drag over it selects
// instead; a double click selects a word; the keys select everything and copy; the selection
// goes when the focus moves on.
void MarkdownViewsTest::blockTextSelectsCopiesAndOpensLinks()
{
    QQuickItem *block = create(QStringLiteral("MarkdownBlockView"),
                               {{"kind", "paragraph"},
                                {"block", QVariantMap{{"text", "Read **the** [guide](https://example.com/g) before the merge."}}}});
    QVERIFY(block);
    block->setWidth(600);
    QQuickItem *text = nullptr;
    for (QQuickItem *item : allItems(block))
        if (item->inherits("halvern::SelectableRichText"))
            text = item;
    QVERIFY(text);
    QTRY_COMPARE(text->width(), 600.0);
    QCOMPARE(text->property("plainText").toString(), QStringLiteral("Read the guide before the merge."));
    // Measured without the spacing the layout adds below the last line.
    QVERIFY(text->height() > 10);
    QCOMPARE(text->property("visibleHeight").toDouble(), text->height());
    QSignalSpy links(text, SIGNAL(linkActivated(QString)));
    OpenedLinks opened;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    const auto unhandle = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });

    // The link's extent along the first line.
    const qreal lineY = text->baselineOffset() - 4;
    qreal linkFrom = -1;
    qreal linkTo = -1;
    for (qreal x = 0; x < text->width(); x += 1) {
        QString link;
        QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(QPointF, QPointF(x, lineY)));
        if (!link.isEmpty()) {
            QCOMPARE(link, QStringLiteral("https://example.com/g"));
            if (linkFrom < 0)
                linkFrom = x;
            linkTo = x;
        }
    }
    QVERIFY(linkFrom > 0 && linkTo > linkFrom + 10);
    const auto at = [&](qreal x) { return text->mapToScene(QPointF(x, lineY)).toPoint(); };

    // Hovering names the link; a drag that starts on it selects and opens nothing.
    QTest::mouseMove(m_window.get(), at((linkFrom + linkTo) / 2));
    QTRY_COMPARE(text->property("hoveredLink").toString(), QStringLiteral("https://example.com/g"));
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at(linkFrom + 1));
    QTest::mouseMove(m_window.get(), at(linkTo - 1));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at(linkTo - 1));
    QVERIFY2(text->property("selectedText").toString().startsWith(QStringLiteral("gui")),
             qPrintable(text->property("selectedText").toString()));
    QCOMPARE(links.count(), 0);

    // A click on it opens it and leaves nothing selected.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at((linkFrom + linkTo) / 2));
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.first().first().toString(), QStringLiteral("https://example.com/g"));
    QCOMPARE(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/g"))});
    QCOMPARE(text->property("selectedText").toString(), QString());

    // A double click selects the word under it.
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, at(linkTo + 30));
    QCOMPARE(text->property("selectedText").toString(), QStringLiteral("before"));

    // With the focus the click gave it: everything, copied.
    QVERIFY(text->hasActiveFocus());
    QTest::keySequence(m_window.get(), QKeySequence::SelectAll);
    QCOMPARE(text->property("selectedText").toString(), QStringLiteral("Read the guide before the merge."));
    QTest::keySequence(m_window.get(), QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Read the guide before the merge."));

    // The focus moves on: the selection goes.
    QQuickItem other(m_window->contentItem());
    other.forceActiveFocus();
    QCOMPARE(text->property("selectedText").toString(), QString());
}

// The window sends every frame's hover to each item that takes it; text without a link has no
// use for it, and a long reply would pay for it at every frame.
void MarkdownViewsTest::onlyTextWithALinkTakesHover()
{
    QQuickItem *block = create(QStringLiteral("MarkdownBlockView"),
                               {{"kind", "paragraph"}, {"block", QVariantMap{{"text", "Plain **strong** `code` text."}}}});
    QVERIFY(block);
    const auto textOf = [](QQuickItem *root) {
        for (QQuickItem *item : allItems(root))
            if (item->inherits("halvern::SelectableRichText"))
                return item;
        return static_cast<QQuickItem *>(nullptr);
    };
    QQuickItem *text = textOf(block);
    QVERIFY(text);
    QVERIFY(!text->acceptHoverEvents());
    // A streamed paragraph gains a link, then is rewritten without one.
    block->setProperty("block", QVariantMap{{"text", "Plain text with [a link](https://example.com/a)."}});
    QTRY_VERIFY(text->acceptHoverEvents());
    block->setProperty("block", QVariantMap{{"text", "Plain text again."}});
    QTRY_VERIFY(!text->acceptHoverEvents());

    // In a table, only the cell holding the link.
    QQuickItem *table = create(QStringLiteral("MarkdownText"),
                               {{"text", QStringLiteral("| Name | Where |\n|---|---|\n| guide | [here](https://example.com/g) |")}});
    QVERIFY(table);
    QStringList hovering;
    for (QQuickItem *item : allItems(table))
        if (item->inherits("halvern::SelectableRichText") && item->acceptHoverEvents())
            hovering << item->property("plainText").toString();
    QCOMPARE(hovering, QStringList{QStringLiteral("here")});
}

void MarkdownViewsTest::listMarkersAndQuoteBarsKeepTheirColumn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<double>("leadingPadding");
    // Where the marker or bar is drawn: no text may start before this.
    QTest::addColumn<double>("columnEnd");
    QTest::newRow("paragraph") << "paragraph" << "" << 0.0 << 0.0;
    QTest::newRow("bullet") << "bullet" << "•" << 4.0 << 16.0;
    QTest::newRow("nested bullet") << "bullet" << "◦" << 22.0 << 34.0;
    QTest::newRow("ordered") << "ordered" << "12." << 4.0 << 22.0;
    QTest::newRow("quote") << "quote" << "" << 0.0 << 3.0;
}

// An inline block's text starts after its marker or bar, lines its first baseline up with the
// marker, wraps within what is left of the width, and is measured without the spacing below
// its last line, as a paragraph of the same text.
void MarkdownViewsTest::listMarkersAndQuoteBarsKeepTheirColumn()
{
    QFETCH(QString, kind);
    QFETCH(QString, marker);
    QFETCH(double, leadingPadding);
    QFETCH(double, columnEnd);
    const QString text = QStringLiteral("[Linked](https://example.com/l) words that go on for a while");
    QQuickItem *block = create(QStringLiteral("MarkdownBlockView"),
                               {{"kind", kind},
                                {"block", QVariantMap{{"text", text}, {"marker", marker}, {"leadingPadding", leadingPadding}}}});
    QQuickItem *paragraph = create(QStringLiteral("MarkdownBlockView"), {{"kind", "paragraph"}, {"block", QVariantMap{{"text", text}}}});
    QVERIFY(block && paragraph);
    QQuickItem *inlineText = nullptr;
    for (QQuickItem *item : allItems(block))
        if (item->inherits("halvern::MarkdownInlineBlock"))
            inlineText = item;
    QVERIFY(inlineText);
    QCOMPARE(inlineText->property("plainText").toString(), QStringLiteral("Linked words that go on for a while"));

    // The link is the first word: found only to the right of the column.
    const qreal lineY = inlineText->baselineOffset() - 4;
    qreal firstLinkX = -1;
    for (qreal x = 0; x < 200 && firstLinkX < 0; x += 0.5) {
        QString link;
        QMetaObject::invokeMethod(inlineText, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(QPointF, QPointF(x, lineY)));
        if (!link.isEmpty())
            firstLinkX = x;
    }
    QVERIFY2(firstLinkX >= columnEnd, qPrintable(QString::number(firstLinkX)));
    QVERIFY(firstLinkX < columnEnd + 12);

    // One line, as high as the paragraph; narrower, it wraps and grows.
    QCOMPARE(block->implicitHeight(), paragraph->implicitHeight());
    const qreal oneLine = block->implicitHeight();
    block->setWidth(columnEnd + 120);
    QTRY_VERIFY(block->implicitHeight() > oneLine * 1.5);
    QVERIFY(inlineText->implicitWidth() <= block->width() + 0.5);
}

void MarkdownViewsTest::codeIsColouredOnlyAfterStreaming()
{
    QQuickItem *text = create(QStringLiteral("MarkdownText"), {{"streaming", true}, {"text", "```python\ndef f(): pass\n"}});
    QVERIFY(text);
    // What the code's edit shows (a streaming block's edit is given its text in pieces).
    auto codeHtml = [&] {
        for (QQuickItem *item : richTexts(text)) {
            const QString html = item->property(item->inherits("QQuickTextEdit") ? "text" : "html").toString();
            if (html.contains(QLatin1String("def")))
                return html;
        }
        return QString();
    };
    QVERIFY(!codeHtml().isEmpty());
    QVERIFY(!codeHtml().contains(QLatin1String("color:")));
    QVERIFY(!SyntaxHighlighter::isCached(QStringLiteral("def f(): pass\n"), QStringLiteral("python")));
    text->setProperty("text", QStringLiteral("```python\ndef f(): pass\n```"));
    text->setProperty("streaming", false);
    settle();
    QVERIFY(codeHtml().contains(QLatin1String("color:")));
}

void MarkdownViewsTest::imagesAndTagsMakeNoConnection()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, this, [&] { ++connections; });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    const QString reply = QStringLiteral("<img src=\"%1/a.png\">\n\n![pic](%1/b.png)\n\n| <img src=\"%1/c.png\"> |\n|---|\n"
                                         "| ![x](%1/d.png) |\n\n> <img src=\"%1/e.png\">\n\n[link](%1/f)")
                              .arg(base);
    QQuickItem *text = create(QStringLiteral("MarkdownText"), {{"text", reply}});
    QVERIFY(text);
    settle(500);
    QCOMPARE(connections, 0);
    QVERIFY(!server.hasPendingConnections());
    // The tag is shown as the characters it is.
    bool literal = false;
    for (QQuickItem *item : richTexts(text)) {
        if (item->property("html").toString().contains(QLatin1String("&lt;img src=")))
            literal = true;
    }
    QVERIFY(literal);
}

void MarkdownViewsTest::copyButtonCopies()
{
    QQuickItem *block = create(QStringLiteral("CodeBlockView"), {{"language", "sh"}, {"code", "echo hi"}});
    QVERIFY(block);
    auto *button = itemNamed(block, QStringLiteral("copyButton"));
    QVERIFY(button);
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("echo hi"));
    QVERIFY(block->property("copied").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!block->property("copied").toBool(), 3000);
}

void MarkdownViewsTest::tableColumnsAreCapped()
{
    const QString longCell = QStringLiteral("word ").repeated(80);
    QQuickItem *text = create(QStringLiteral("MarkdownText"), {{"text", QStringLiteral("| a | b |\n|---|---|\n| %1 | short |").arg(longCell)}});
    QVERIFY(text);
    int checked = 0;
    for (QQuickItem *item : richTexts(text)) {
        if (item->isVisible() && item->property("html").toString().contains(QLatin1String("word word"))) {
            // The text at most 360 wide, and the cell's padding on both sides.
            QVERIFY2(item->width() <= 360.5 + 2 * 10, qPrintable(QString::number(item->width())));
            QVERIFY(item->height() > 40); // wrapped onto several lines
            ++checked;
        }
    }
    QCOMPARE(checked, 1);
}

// A streamed table's cells keep their items; one whose text grows is measured again.
void MarkdownViewsTest::aGrowingCellWidensItsColumn()
{
    QQuickItem *text = create(QStringLiteral("MarkdownText"), {{"streaming", true}, {"text", QStringLiteral("| a | b |\n|---|---|\n| x")}});
    QVERIFY(text);
    const auto cellWidth = [&](const QString &content) {
        for (QQuickItem *item : richTexts(text))
            if (item->inherits("halvern::MarkdownTableCellText") && item->property("plainText").toString() == content)
                return item->width();
        return -1.0;
    };
    QTRY_VERIFY(cellWidth(QStringLiteral("x")) > 0);
    const qreal before = cellWidth(QStringLiteral("x"));
    text->setProperty("text", QStringLiteral("| a | b |\n|---|---|\n| x and a good deal more"));
    QTRY_VERIFY(cellWidth(QStringLiteral("x and a good deal more")) > before + 60);
}

// Each cell draws its own part of the table: the header shaded, body rows striped by turns,
// separators below rows and between columns.
void MarkdownViewsTest::tableCellsDrawTheirBackgroundsAndSeparators()
{
    m_window->setColor(Qt::white);
    QQuickItem *text = create(QStringLiteral("MarkdownText"),
                              {{"textColor", QColor(Qt::black)},
                               {"text", QStringLiteral("| a | b |\n|---|---|\n| one | two |\n| three | four |\n| five | six |")}});
    QVERIFY(text);
    QList<QQuickItem *> cells;
    for (QQuickItem *item : richTexts(text))
        if (item->inherits("halvern::MarkdownTableCellText"))
            cells << item;
    QCOMPARE(cells.size(), 8);
    QTRY_VERIFY(cells.first()->height() > 0);
    const QImage shot = m_window->grabWindow();
    const auto grey = [&](QQuickItem *cell, QPointF at) {
        const QPointF scene = cell->mapToScene(at) * shot.devicePixelRatio();
        return qGray(shot.pixel(int(std::floor(scene.x())), int(std::floor(scene.y()))));
    };
    for (QQuickItem *cell : std::as_const(cells)) {
        const QVariantMap data = cell->property("cell").toMap();
        const QString name = data.value("text").toString();
        // The padding left of the text, half-way down: the cell's background.
        const int background = grey(cell, QPointF(4, cell->height() / 2));
        const QString kind = data.value("background").toString();
        const int expected = kind == u"header" ? qRound(255 * 0.93) : kind == u"stripe" ? qRound(255 * 0.97) : 255;
        QVERIFY2(qAbs(background - expected) <= 2, qPrintable(QStringLiteral("%1: %2 for %3").arg(name).arg(background).arg(kind)));
        if (data.value("bottomLine").toBool())
            QVERIFY2(grey(cell, QPointF(cell->width() / 2, cell->height() - 0.5)) < background - 10, qPrintable(name));
        if (data.value("trailingLine").toBool())
            QVERIFY2(grey(cell, QPointF(cell->width() - 0.5, cell->height() / 2)) < background - 8, qPrintable(name));
    }
    // The stripes take turns; the last row has no separator below (the outline closes it).
    QVERIFY(cells.at(2)->property("cell").toMap().value("background") != cells.at(4)->property("cell").toMap().value("background"));
    QVERIFY(!cells.at(6)->property("cell").toMap().value("bottomLine").toBool());
}

void MarkdownViewsTest::wideContentScrollsSideways()
{
    auto flickableIn = [](QQuickItem *root) -> QQuickItem * {
        for (QQuickItem *item : allItems(root)) {
            if (item->inherits("QQuickFlickable"))
                return item;
        }
        return nullptr;
    };
    // A long code line scrolls inside the block; the header keeps the block's width.
    QQuickItem *code = create(QStringLiteral("CodeBlockView"), {{"language", "js"}, {"code", QStringLiteral("x").repeated(400)}});
    QVERIFY(code);
    code->setWidth(300);
    settle();
    QQuickItem *scroller = flickableIn(code);
    QVERIFY(scroller);
    QVERIFY(scroller->property("contentWidth").toDouble() > 300);
    QVERIFY(scroller->property("interactive").toBool());
    QCOMPARE(scroller->width(), 300.0);
    QCOMPARE(itemNamed(code, QStringLiteral("copyButton"))->mapToItem(code, QPointF()).x(), 300.0 - 12 - 32);

    // A table wider than the message scrolls sideways too.
    QQuickItem *text = create(QStringLiteral("MarkdownText"),
                              {{"text", "| aaaaaaaaaa | bbbbbbbbbb | cccccccccc | dddddddddd | eeeeeeeeee |\n|-|-|-|-|-|"}});
    QVERIFY(text);
    text->setWidth(200);
    settle();
    QQuickItem *table = flickableIn(text);
    QVERIFY(table);
    QVERIFY(table->property("contentWidth").toDouble() > 200);
    QVERIFY(table->property("interactive").toBool());
}

void MarkdownViewsTest::darkAppearance()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    const QPalette previous = QGuiApplication::palette();
    QGuiApplication::setPalette(dark);
    auto restore = qScopeGuard([&] { QGuiApplication::setPalette(previous); });
    QQuickItem *text = create(QStringLiteral("MarkdownText"), {{"text", "```js\nconst x = 1\n```"}});
    QVERIFY(text);
    QVERIFY(text->property("dark").toBool());
    bool darkColours = false;
    for (QQuickItem *item : richTexts(text)) {
        if (item->property("html").toString().contains(QLatin1String("#fc5fa3")))
            darkColours = true;
    }
    QVERIFY(darkColours);
}

// A streamed code block grows by appending its new lines to the edit (not by giving it the whole
// block again): after many updates, with lines ending before and after an update, the edit holds
// exactly the code, and the finished block is coloured whole.
void MarkdownViewsTest::aGrowingCodeBlockShowsExactlyItsCode()
{
    auto document = std::make_unique<MarkdownDocument>();
    document->setStreaming(true);
    QString full = QStringLiteral("Intro\n\n```python\n");
    for (int i = 0; i < 200; ++i)
        full += QStringLiteral("value_%1 = compute(%1, '<text> & \"quotes\"')  # note\n").arg(i);
    document->setText(full);
    QQuickItem *text = create(QStringLiteral("MarkdownText"),
                              {{"streaming", true}, {"document", QVariant::fromValue(document.get())}});
    QTRY_VERIFY(itemNamed(text, QStringLiteral("copyButton")));
    const QList<QQuickItem *> before = codePieces(text);
    QCOMPARE(before.size(), 4); // 200 lines, 50 to a piece
    QQuickItem *edit = before.last();
    const QString given = edit->property("html").toString();
    // Pieces that end inside a line, at its end and after its newline.
    for (const QString &piece : {QStringLiteral("more = "), QStringLiteral("1"), QStringLiteral("\n"),
                                 QStringLiteral("last\tline\n\nx"), QStringLiteral(" = 2\n")}) {
        full += piece;
        document->setText(full);
    }
    QCOMPARE(codePieces(text).size(), 5);
    QCOMPARE(codePieces(text).at(3), edit);
    // Appended, the edit was not given its whole text again.
    QCOMPARE(edit->property("html").toString(), given);
    const QString code = full.mid(full.indexOf(QLatin1String("```python\n")) + 10);
    QCOMPARE(shownCode(text), code.chopped(1));
    // Finished, the block is coloured.
    document->setStreaming(false);
    text->setProperty("streaming", false);
    QTRY_VERIFY(codePieces(text).last()->property("html").toString().contains(QLatin1String("color:")));
    QCOMPARE(shownCode(text), code.chopped(1));
    // The views go before the document they show.
    m_objects.clear();
}

// A streaming code block's view given another block's code (a pooled view, as a reply streams
// past its blocks) writes the new code into the edit's document in place: the edit is not given
// html to compare and parse, and it shows what a view made for that code shows.
void MarkdownViewsTest::aStreamingCodeBlockGivenOtherCodeWritesItInPlace()
{
    m_window->setColor(Qt::white);
    QString before, after;
    // Without a last newline, as a streaming block's code comes from the document.
    for (int i = 0; i < 12; ++i)
        before += QStringLiteral("%1let first%2 = <a> & \"b\"").arg(i ? "\n" : "").arg(i);
    for (int i = 0; i < 7; ++i)
        after += QStringLiteral("%1\tsecond_%2(x)  # done").arg(i ? "\n" : "").arg(i);
    const QVariantMap look{{"language", "python"}, {"streaming", true}, {"textColor", QColor(29, 29, 31)},
                           {"width", 500}};
    const auto editOf = [&](QQuickItem *block) -> QQuickItem * {
        for (QQuickItem *item : allItems(block))
            if (item->inherits("QQuickTextEdit"))
                return item;
        return nullptr;
    };

    QVariantMap first = look;
    first.insert("code", before);
    QQuickItem *reused = create(QStringLiteral("CodeBlockView"), first);
    QVERIFY(reused);
    QQuickItem *edit = editOf(reused);
    QVERIFY(edit);
    QTRY_COMPARE(editedText(edit), before);
    const QString given = edit->property("html").toString();
    reused->setProperty("code", after);
    QCOMPARE(editedText(edit), after);
    QCOMPARE(edit->property("html").toString(), given);
    settle();
    const QRect reusedArea = reused->mapRectToScene(reused->boundingRect()).toAlignedRect();
    const QImage reusedShot = m_window->grabWindow().copy(reusedArea);
    m_objects.clear();
    settle();

    QVariantMap fresh = look;
    fresh.insert("code", after);
    QQuickItem *made = create(QStringLiteral("CodeBlockView"), fresh);
    QVERIFY(made);
    QTRY_COMPARE(editedText(editOf(made)), after);
    settle();
    QCOMPARE(made->mapRectToScene(made->boundingRect()).toAlignedRect(), reusedArea);
    const QImage madeShot = m_window->grabWindow().copy(reusedArea);
    QCOMPARE(reusedShot.size(), madeShot.size());
    QVERIFY(reusedShot == madeShot);
}

// A code block streamed two lines at an update, as models write whole files: a piece that a
// later one follows is never written again (its document does not change), so an update costs
// the last piece, not the block. Finished, the block is coloured as one: a string that opens in
// one piece is still a string in the next.
void MarkdownViewsTest::aStreamingCodeBlockWritesOnlyItsLastPiece()
{
    QQuickItem *block = create(QStringLiteral("CodeBlockView"),
                               {{"language", "python"}, {"streaming", true}, {"code", QString()}, {"width", 600}});
    QVERIFY(block);
    QString code;
    for (int i = 0; i < 46; ++i)
        code += QStringLiteral("value_%1 = compute(%1)\n").arg(i);
    code += QStringLiteral("text = \"\"\"opened in the first piece\nstill the string\n\nand here\nin the second piece\"\"\"\n");
    // Each piece's document changes, counted from when the piece is seen.
    QHash<QQuickItem *, int> writes;
    const auto watch = [&] {
        for (QQuickItem *piece : codePieces(block)) {
            if (writes.contains(piece))
                continue;
            writes.insert(piece, 0);
            auto *document = piece->property("textDocument").value<QQuickTextDocument *>()->textDocument();
            connect(document, &QTextDocument::contentsChanged, piece, [&writes, piece] { ++writes[piece]; });
        }
    };
    QHash<QQuickItem *, int> writesWhenFinished;
    int lines = 0;
    for (int update = 0; lines < 1000; ++update) {
        for (int i = 0; i < 2; ++i, ++lines)
            code += lines % 7 == 3 ? QStringLiteral("\n") : QStringLiteral("    row_%1 = [%1, \"<&>\"]\n").arg(lines);
        // Half a line more now and then, finished at the next update.
        if (update % 5 == 2)
            code += QStringLiteral("partial = ");
        else if (update % 5 == 3)
            code += QStringLiteral("done\n");
        block->setProperty("code", code);
        watch();
        const QList<QQuickItem *> pieces = codePieces(block);
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            if (!writesWhenFinished.contains(pieces[i]))
                writesWhenFinished.insert(pieces[i], writes.value(pieces[i]));
            QVERIFY2(writes.value(pieces[i]) == writesWhenFinished.value(pieces[i]),
                     qPrintable(QStringLiteral("piece %1 of %2 written again at update %3").arg(i).arg(pieces.size()).arg(update)));
        }
    }
    const QList<QQuickItem *> pieces = codePieces(block);
    const int shownLines = int(code.count(u'\n'));
    QCOMPARE(pieces.size(), (shownLines + 49) / 50);
    QCOMPARE(shownCode(block), code.chopped(1));
    // The pieces stack as one text: from a piece's last line to the next piece's first is the
    // step from line to line within a piece.
    const auto lineTop = [&](QQuickItem *piece, int line) {
        QString text;
        QMetaObject::invokeMethod(piece, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0), Q_ARG(int, piece->property("length").toInt()));
        int at = 0;
        for (int i = 0; i < line; ++i)
            at = int(text.indexOf(QRegularExpression(QStringLiteral("[\\x{2028}\\x{2029}\\n]")), at)) + 1;
        QRectF rect;
        QMetaObject::invokeMethod(piece, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, at));
        return piece->mapToItem(block, rect.topLeft()).y();
    };
    const auto checkSteps = [&] {
        const qreal step = lineTop(pieces[0], 1) - lineTop(pieces[0], 0);
        QVERIFY(step > 10);
        for (qsizetype i = 1; i < pieces.size(); ++i)
            QCOMPARE(lineTop(pieces[i], 0) - lineTop(pieces[i - 1], 49), step);
    };
    checkSteps();

    block->setProperty("streaming", false);
    QTRY_VERIFY(pieces.last()->property("html").toString().contains(QLatin1String("color:")));
    QCOMPARE(shownCode(block), code.chopped(1));
    checkSteps();
    const QString stringColour = SyntaxHighlighter::color(SyntaxHighlighter::Kind::String, false).name();
    const QString second = pieces.at(1)->property("html").toString();
    QVERIFY2(second.contains(QStringLiteral("<span style=\"color:%1\">in the second piece").arg(stringColour)), qPrintable(second.left(600)));
}

// A selection dragged from the first piece of a code block into the second selects the code
// between as one block: each piece shows its part, and Ctrl+C copies exactly that code.
void MarkdownViewsTest::selectionAndCopySpanACodeBlocksPieces()
{
    QString code;
    for (int i = 0; i < 80; ++i)
        code += QStringLiteral("line_%1 = %1\n").arg(i, 2, 10, QLatin1Char('0'));
    // In the scrolled list, as in a reply: the drag selects, it does not scroll the list.
    QQuickItem *flick = createScrolled(QStringLiteral("Intro\n\n```python\n") + code + QStringLiteral("```\n"));
    QVERIFY(flick);
    auto *markdown = flick->property("markdown").value<QQuickItem *>();
    QTRY_COMPARE(codePieces(markdown).size(), 2);
    settle();
    const QList<QQuickItem *> pieces = codePieces(markdown);
    QQuickItem *block = pieces[0]->parentItem();
    while (block && block->metaObject()->indexOfMethod("selectedCode()") < 0)
        block = block->parentItem();
    QVERIFY(block);
    const auto selectedCode = [&] {
        QVariant code;
        QMetaObject::invokeMethod(block, "selectedCode", Q_RETURN_ARG(QVariant, code));
        return code.toString();
    };
    // Lines 40 to 60 in view.
    const auto pointOf = [&](int line, int column) {
        QQuickItem *piece = pieces.at(line / 50);
        QRectF at;
        QMetaObject::invokeMethod(piece, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, (line % 50) * 13 + column));
        // Just inside the character, so the nearest place is before it.
        return piece->mapToScene(QPointF(std::floor(at.left()) + 1, at.center().y())).toPoint();
    };
    flick->setProperty("contentY", flick->property("contentY").toReal() + pointOf(40, 0).y() - flick->mapToScene(QPointF()).y());
    settle();
    const qreal contentY = flick->property("contentY").toReal();
    QVERIFY(pointOf(56, 0).y() < flick->mapToScene(QPointF(0, flick->height())).y());
    // From inside line 44 of the first piece to inside line 55, in the second.
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, pointOf(44, 3));
    for (int line = 45; line <= 55; ++line)
        QTest::mouseMove(m_window.get(), pointOf(line, 5));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, pointOf(55, 5));
    QCOMPARE(flick->property("contentY").toReal(), contentY);
    const qsizetype from = 44 * 13 + 3;
    const qsizetype to = 55 * 13 + 5;
    QCOMPARE(selectedCode(), code.mid(from, to - from));
    // Each piece shows its part (its lines end in line separators, as an edit given html has them).
    const auto selectedIn = [](QQuickItem *piece) { return piece->property("selectedText").toString().replace(QChar(0x2028), u'\n'); };
    QCOMPARE(selectedIn(pieces[0]), code.mid(from, 50 * 13 - 1 - from));
    QCOMPARE(selectedIn(pieces[1]), code.mid(50 * 13, to - 50 * 13));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(m_window.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), code.mid(from, to - from));
    // A click elsewhere in the block starts again: nothing stays selected in either piece.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, pointOf(47, 2));
    QCOMPARE(selectedCode(), QString());
    QCOMPARE(pieces[1]->property("selectedText").toString(), QString());
}

// A code block streamed from its opening fence on (its code empty at first, then growing line by
// line, each line ending in a newline) is laid out as the finished block: the same line spacing
// and no empty line below, so it does not jump when the reply ends and it is coloured.
void MarkdownViewsTest::aStreamedCodeBlockKeepsItsLineSpacingFromItsFirstLine()
{
    auto document = std::make_unique<MarkdownDocument>();
    document->setStreaming(true);
    QString full = QStringLiteral("Intro\n\n```python\n");
    document->setText(full);
    QQuickItem *streamed = create(QStringLiteral("MarkdownText"),
                                  {{"streaming", true}, {"document", QVariant::fromValue(document.get())}, {"width", 400}});
    QVERIFY(streamed);
    settle();
    for (int i = 0; i < 6; ++i) {
        full += QStringLiteral("value_%1 = compute(%1)\n").arg(i);
        document->setText(full);
        settle(20);
    }
    const auto codeEdit = [](QQuickItem *root) -> QQuickItem * {
        for (QQuickItem *item : allItems(root))
            if (item->inherits("QQuickTextEdit"))
                return item;
        return nullptr;
    };
    QQuickItem *streamingEdit = codeEdit(streamed);
    QVERIFY(streamingEdit);
    QCOMPARE(editedText(streamingEdit), full.mid(full.indexOf(QLatin1String("```python\n")) + 10).chopped(1));

    QQuickItem *finished = create(QStringLiteral("MarkdownText"), {{"text", full + QStringLiteral("```\n")}, {"width", 400}});
    QVERIFY(finished);
    QTRY_VERIFY(codeEdit(finished));
    settle();
    QCOMPARE(streamingEdit->height(), codeEdit(finished)->height());
    m_objects.clear();
}

void MarkdownViewsTest::aCodeBlockOverAKnownBackdropPaintsSolidColours_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("textColor");
    QTest::newRow("light") << QColor(255, 255, 255) << QColor(29, 29, 31);
    QTest::newRow("dark") << QColor(30, 30, 32) << QColor(235, 235, 240);
    QTest::newRow("a user's bubble") << QColor(238, 238, 239) << QColor(29, 29, 31);
}

// Translucent fills are blended line by line, and tall ones handed in pieces to Qt's painting
// threads, at every frame that redraws the block (each streamed update of a reply scrolls it).
// Over a known backdrop the block paints the solid colours its tints make there, and looks the
// same as when its tints are blended.
void MarkdownViewsTest::aCodeBlockOverAKnownBackdropPaintsSolidColours()
{
    QFETCH(QColor, window);
    QFETCH(QColor, textColor);
    m_window->setColor(window);
    QString code;
    for (int i = 0; i < 20; ++i)
        code += QStringLiteral("let value%1 = compute(%1)\n").arg(i);
    const QString text = QStringLiteral("Before.\n\n```swift\n") + code + QStringLiteral("```\n\nAfter.");

    const auto shot = [&](const QVariantMap &extra) -> std::pair<QImage, QQuickItem *> {
        QVariantMap properties{{"textColor", textColor}, {"text", text}};
        properties.insert(extra);
        QQuickItem *markdown = create(QStringLiteral("MarkdownText"), properties);
        if (!markdown)
            return {};
        QQuickItem *block = nullptr;
        for (QQuickItem *item : allItems(markdown))
            if (item->property("bodyFill").isValid())
                block = item;
        return {m_window->grabWindow(), block};
    };
    const auto [blended, blendedBlock] = shot({});
    QVERIFY(blendedBlock);
    QVERIFY(blendedBlock->property("bodyFill").value<QColor>().alpha() < 255);
    m_objects.clear();
    settle();

    const auto [solid, solidBlock] = shot({{"backdrop", window}});
    QVERIFY(solidBlock);
    QCOMPARE(solidBlock->property("bodyFill").value<QColor>().alpha(), 255);
    QCOMPARE(solidBlock->property("headerFill").value<QColor>().alpha(), 255);
    QVERIFY(solidBlock->height() > 300);

    QCOMPARE(solid.size(), blended.size());
    const QRect area = solidBlock->mapRectToScene(solidBlock->boundingRect()).toAlignedRect() & solid.rect();
    int differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = solid.pixel(x, y);
            const QRgb b = blended.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) > 2 || qAbs(qGreen(a) - qGreen(b)) > 2 || qAbs(qBlue(a) - qBlue(b)) > 2)
                ++differing;
        }
    // Only where a rounded corner's edge is smoothed may a pixel come out otherwise.
    QVERIFY2(differing <= 20, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
}

HALVERN_TEST(MarkdownViewsTest)
#include "MarkdownViewsTest.moc"

void MarkdownViewsTest::aStreamedTableUpdateCostsOnlyItsChangedRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pipes");
    QTest::newRow("a table of 400 rows") << 400 << 0;
    QTest::newRow("a line of 20,000 pipes") << 0 << 20000;
}

// A streamed table's update costs the rows that changed: a long table, or a line of thousands of
// pipes (a table of as many columns), takes about as long per update as a short one, and the
// line draws a bounded number of cells.
void MarkdownViewsTest::aStreamedTableUpdateCostsOnlyItsChangedRows()
{
    QFETCH(int, rows);
    QFETCH(int, pipes);
    const auto tableText = [](int rowCount, int pipeCount) {
        QString text = QStringLiteral("Intro\n\n");
        if (pipeCount > 0)
            return text + QString(pipeCount + 200, QLatin1Char('|'));
        text += QStringLiteral("| Country | Capital | People | Area |\n|---|---|---|---|\n");
        for (int r = 0; r < rowCount; ++r)
            text += QStringLiteral("| Land %1 | City %1 | %1000 | %1 km, as the survey of that year measured it |\n").arg(r);
        // The last cell grows within its column's width: a column that widens draws all its
        // cells again, as it must.
        return text + QStringLiteral("| Last | City | 1 | words words words words words words words");
    };
    // The median main-thread time of an update and the frame it draws, after the table stands.
    // The text is fed to the document in C++, as a message's reply is.
    std::vector<std::unique_ptr<MarkdownDocument>> documents;
    const auto perUpdate = [&](const QString &full, qsizetype start, int step) {
        auto &document = documents.emplace_back(std::make_unique<MarkdownDocument>());
        document->setStreaming(true);
        document->setText(full.left(start));
        QQuickItem *text = create(QStringLiteral("MarkdownText"),
                                  {{"streaming", true}, {"document", QVariant::fromValue(document.get())}});
        QTest::qWaitFor([&] { return richTexts(text).size() > 1; }, 20000);
        settle(100);
        QList<qint64> times;
        for (int i = 0; i < 9; ++i) {
            start += step;
            // This thread's time: other work on a busy machine does not count.
            const qint64 before = threadNanoseconds();
            document->setText(full.left(start));
            m_window->grabWindow();
            times << threadNanoseconds() - before;
        }
        std::sort(times.begin(), times.end());
        return std::pair{text, double(times.at(times.size() / 2)) / 1e6};
    };
    const QString small = tableText(rows > 0 ? 4 : 0, pipes > 0 ? 40 : 0);
    const QString large = tableText(rows, pipes);
    const double smallMs = perUpdate(small, small.size() - 60, 5).second;
    const auto [largeText, largeMs] = perUpdate(large, large.size() - 60, 5);
    // Wide of the mark on a busy machine: the whole table read again costs ten times more.
    QVERIFY2(largeMs <= 4 * smallMs + 8, qPrintable(QStringLiteral("%1 ms per update against %2 ms").arg(largeMs).arg(smallMs)));
    if (pipes > 0) {
        QQuickItem *grid = nullptr;
        for (QQuickItem *item : allItems(largeText))
            if (item->inherits("halvern::MarkdownTableGrid"))
                grid = item;
        QVERIFY(grid);
        QCOMPARE(grid->property("drawnColumns").toInt(), 64);
        int cells = 0;
        for (QQuickItem *item : richTexts(largeText))
            cells += item->inherits("halvern::MarkdownTableCellText") ? 1 : 0;
        QCOMPARE(cells, 64);
    }
    // The views go before the documents they show.
    m_objects.clear();
}

// A table of thousands of rows in the scrolled list: only the rows near the visible part have
// cells (the renderer walks every cell at every frame), placed where the whole table puts them;
// scrolled, the rows that come near get cells in that frame from those that left; a row more
// sets the cells of the rows it changed, not the table's.
void MarkdownViewsTest::aLongTableHasCellsOnlyNearTheVisiblePart()
{
    QString table = QStringLiteral("Intro\n\n| Name | Count | Note |\n|---|---:|---|\n");
    for (int r = 0; r < 3000; ++r)
        table += QStringLiteral("| item %1 | %2 | the note of row %1 |\n").arg(r, 4, 10, QLatin1Char('0')).arg(r * 37);
    auto document = std::make_unique<MarkdownDocument>();
    document->setStreaming(true);
    document->setText(table);
    QQuickItem *flick = createScrolled(QString());
    QVERIFY(flick);
    auto *markdown = flick->property("markdown").value<QQuickItem *>();
    markdown->setProperty("streaming", true);
    markdown->setProperty("document", QVariant::fromValue(document.get()));
    const auto shownCells = [&] {
        QMap<QString, QQuickItem *> out;
        for (QQuickItem *item : richTexts(markdown))
            if (item->isVisible() && item->inherits("halvern::MarkdownTableCellText"))
                out.insert(item->property("plainText").toString(), item);
        return out;
    };
    QTRY_VERIFY(shownCells().contains(QStringLiteral("item 0000")));
    settle();
    QVERIFY2(shownCells().size() < 3 * 100, qPrintable(QStringLiteral("%1 cells").arg(shownCells().size())));
    QQuickItem *grid = nullptr;
    for (QQuickItem *item : allItems(markdown))
        if (item->inherits("halvern::MarkdownTableGrid"))
            grid = item;
    QVERIFY(grid);
    QVERIFY(grid->height() > 3000 * 20);
    // Every row is measured: the table is as tall as its rows, each row as the first ones.
    const QQuickItem *first = shownCells().value(QStringLiteral("item 0001"));
    QVERIFY(first);
    const qreal rowHeight = first->height();
    QCOMPARE(grid->height(), rowHeight * 3001);

    // Scrolled to the middle: rows there have cells, in place, in the frame that shows them.
    const QPointF gridTop = grid->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF());
    int frames = 0;
    connect(m_window.get(), &QQuickWindow::frameSwapped, this, [&] { ++frames; });
    flick->setProperty("contentY", gridTop.y() + rowHeight * 1501);
    QTRY_VERIFY(frames > 0);
    const QMap<QString, QQuickItem *> middle = shownCells();
    QVERIFY2(middle.contains(QStringLiteral("item 1500")) && !middle.contains(QStringLiteral("item 0001")),
             qPrintable(QStringList(middle.keys()).mid(0, 6).join('|')));
    QCOMPARE(middle.value(QStringLiteral("item 1500"))->y(), rowHeight * 1501);
    QVERIFY(middle.size() < 3 * 100);

    // Scrolled to the end and given one row more: only the new row and the one it follows are set.
    flick->setProperty("contentY", std::max(0.0, markdown->height() - flick->height()));
    settle();
    const qsizetype setBefore = MarkdownTableGrid::cellsSetOnThisThread();
    document->setText(table + QStringLiteral("| item 3000 | 1 | one more |\n"));
    QTRY_VERIFY(shownCells().contains(QStringLiteral("item 3000")));
    QVERIFY2(MarkdownTableGrid::cellsSetOnThisThread() - setBefore <= 2 * 3,
             qPrintable(QStringLiteral("%1 cells set").arg(MarkdownTableGrid::cellsSetOnThisThread() - setBefore)));
    m_objects.clear();
}

void MarkdownViewsTest::aBlockIsLaidOutOncePerChange_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("bodySize");
    QTest::addColumn<int>("layouts");
    const QString before = QStringLiteral("The loader reads **every** file under `config/` in turn.");
    QTest::newRow("the text grows") << "paragraph" << before + QStringLiteral(" And more") << 14.0 << 1;
    QTest::newRow("a paragraph becomes a heading") << "heading" << before << 14.0 << 1;
    QTest::newRow("a new body size") << "paragraph" << before << 17.0 << 1;
    QTest::newRow("nothing new") << "paragraph" << before << 14.0 << 0;
}

// A block taking a change (a streamed reply's growing block, a pooled view given another block)
// lays its text out once for it: laying the old text out again for the new font first doubled
// the cost of every streamed update.
void MarkdownViewsTest::aBlockIsLaidOutOncePerChange()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(qreal, bodySize);
    QFETCH(int, layouts);
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(m_engine.get());
    component.setData("import Halvern.Chat\nMarkdownInlineBlock { width: 320; bodySize: 14 }",
                      QUrl(QStringLiteral("qrc:/test/Block.qml")));
    auto *block = qobject_cast<MarkdownInlineBlock *>(component.create());
    QVERIFY2(block, qPrintable(component.errorString()));
    m_objects.emplace_back(block);
    block->setParentItem(m_window->contentItem());
    block->setBlock(QStringLiteral("paragraph"), QStringLiteral("The loader reads **every** file under `config/` in turn."), 1,
                    QString(), 0);
    const qreal heightBefore = block->implicitHeight();
    QVERIFY(heightBefore > 0);

    QSignalSpy laidOut(block->document().documentLayout(), &QAbstractTextDocumentLayout::update);
    block->setBodySize(bodySize);
    block->setBlock(kind, text, 1, QString(), 0);
    QCOMPARE(laidOut.size(), layouts);
    // Laid out at the item's width, whatever changed.
    QVERIFY(block->implicitHeight() > 0);
    QVERIFY(block->implicitWidth() <= 320);
    QCOMPARE(block->document().textWidth(), 320.0);
}
