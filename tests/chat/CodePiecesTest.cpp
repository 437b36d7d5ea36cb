#include "TestRegistry.h"

#include "chat/markdown/CodeColouring.h"
#include "chat/markdown/CodePieces.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace halvern;

class CodePiecesTest : public QObject {
    Q_OBJECT

private slots:
    void aFinishedBlockIsColouredInStepsOnLaterTurns();
    void streamingAgainOrGoingStopsItsColouring();
    void aBlockShownFinishedIsColouredAtOnce();

private:
    static QString pythonLines(int lines)
    {
        QString code = QStringLiteral("text = \"\"\"a string opened on the first line\n");
        for (int i = 1; i < lines; ++i)
            code += i == 60 ? QStringLiteral("closed here\"\"\"\n") : QStringLiteral("value_%1 = compute(%1)  # note\n").arg(i);
        return code;
    }
    static QString htmlOf(const CodePieces &pieces, int row)
    {
        return pieces.data(pieces.index(row), CodePieces::HtmlRole).toString();
    }
};

// A reply that stops streaming stops all its code blocks in one turn. Coloured there, each block
// in view would highlight and lay out every piece again in that turn; instead the colours come on
// later turns, a few pieces a step with a pause between, and the plain text stands meanwhile.
void CodePiecesTest::aFinishedBlockIsColouredInStepsOnLaterTurns()
{
    CodePieces pieces;
    pieces.setLanguage(QStringLiteral("python"));
    pieces.setStreaming(true);
    pieces.setCode(pythonLines(1000));
    QCOMPARE(pieces.count(), 20);

    QList<std::pair<int, int>> steps;
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    connect(&pieces, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &to) {
        steps.append({from.row(), to.row()});
        at.append(clock.elapsed());
    });
    pieces.setStreaming(false);
    QVERIFY(steps.isEmpty());
    QVERIFY(pieces.plain());
    for (int row = 0; row < pieces.count(); ++row)
        QVERIFY(htmlOf(pieces, row).isEmpty());

    QTRY_VERIFY(!pieces.plain());
    QCOMPARE(steps.size(), 20 / CodeColouring::kPiecesPerStep);
    int next = 0;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QCOMPARE(steps[i].first, next);
        QVERIFY(steps[i].second - steps[i].first < CodeColouring::kPiecesPerStep);
        next = steps[i].second + 1;
        if (i > 0)
            QVERIFY2(at[i] - at[i - 1] >= CodeColouring::kStepGapMs * 9 / 10,
                     qPrintable(QStringLiteral("step %1 came %2 ms after the last").arg(i).arg(at[i] - at[i - 1])));
    }
    QCOMPARE(next, 20);
    // Coloured as the whole block is at once: the string opened in the first piece is still
    // one in the second.
    CodePieces reference;
    reference.setLanguage(QStringLiteral("python"));
    reference.setCode(pythonLines(1000));
    for (int row = 0; row < pieces.count(); ++row)
        QCOMPARE(htmlOf(pieces, row), htmlOf(reference, row));
}

// A block that streams again before its turn goes back to its plain text, and one that goes
// (its view pooled away or the message closed) is dropped from the queue.
void CodePiecesTest::streamingAgainOrGoingStopsItsColouring()
{
    CodePieces pieces;
    pieces.setLanguage(QStringLiteral("python"));
    pieces.setStreaming(true);
    pieces.setCode(pythonLines(1000));
    auto going = std::make_unique<CodePieces>();
    going->setStreaming(true);
    going->setCode(pythonLines(300));
    going->setStreaming(false);
    pieces.setStreaming(false);
    QTRY_VERIFY(!htmlOf(pieces, 0).isEmpty());
    going.reset();
    pieces.setStreaming(true);
    QVERIFY(pieces.plain());
    QSignalSpy changes(&pieces, &QAbstractItemModel::dataChanged);
    QTest::qWait(CodeColouring::kStepGapMs * 8);
    QCOMPARE(changes.count(), 0);
    for (int row = 0; row < pieces.count(); ++row)
        QVERIFY(htmlOf(pieces, row).isEmpty());
}

// Scrolled into view, a finished block is made already finished: coloured in the turn that
// made it, so it never shows its plain text first.
void CodePiecesTest::aBlockShownFinishedIsColouredAtOnce()
{
    CodePieces pieces;
    pieces.setLanguage(QStringLiteral("python"));
    pieces.setCode(pythonLines(120));
    QVERIFY(!pieces.plain());
    for (int row = 0; row < pieces.count(); ++row)
        QVERIFY(htmlOf(pieces, row).contains(QLatin1String("color:")));
}

HALVERN_TEST(CodePiecesTest)
#include "CodePiecesTest.moc"
