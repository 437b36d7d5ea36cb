#include "TestRegistry.h"

#include "roleplay/views/RoleplayLinePieces.h"
#include "roleplay/views/RoleplayMessageBubbleModel.h"
#include "roleplay/views/RoleplayPieceChunks.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;

using Pieces = QList<RoleplayLinePieces::Piece>;

namespace {

// The pieces of a line computed from scratch, the way the bubble showed it before pieces existed:
// every segment, then its paragraphs.
Pieces expectedPieces(const QString &text, bool detectActions)
{
    Pieces pieces;
    for (const RoleplaySegment &segment : RoleplaySegments::segments(text, detectActions)) {
        const QString shown = segment.isAction ? RoleplaySegments::shownAction(segment.text) : segment.text;
        const QStringList paragraphs = shown.split(u'\n');
        for (qsizetype n = 0; n < paragraphs.size(); ++n)
            pieces.append({paragraphs.at(n), segment.isAction, n == 0});
    }
    return pieces;
}

QString describe(const Pieces &pieces)
{
    QStringList parts;
    for (const RoleplayLinePieces::Piece &piece : pieces)
        parts << QString(piece.isAction ? "A" : "D") + (piece.startsSegment ? "+" : "") + "«" + piece.text + "»";
    return parts.join(' ');
}

Pieces modelRows(const RoleplayLinePieces &model)
{
    Pieces rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        rows.append({model.data(at, RoleplayLinePieces::paragraphRole).toString(),
                     model.data(at, RoleplayLinePieces::isActionRole).toBool(),
                     model.data(at, RoleplayLinePieces::startsSegmentRole).toBool()});
    }
    return rows;
}

} // namespace

class RoleplayLinePiecesTest : public QObject {
    Q_OBJECT
private slots:
    // A line streamed in pieces of every size shows, after each piece, exactly what the whole
    // text shows when computed afresh, including actions that close, or stop being actions, only
    // when later text arrives.
    void aGrowingLineEqualsTheLineComputedAfresh_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("detectActions");
        const QString longInside = QString(310, u'y');
        QTest::newRow("actions among dialogue")
            << "The tide turns, and *she smiles* \"we go north.\" (nods) Then *waves*." << true;
        QTest::newRow("an open parenthesis closed after an action")
            << "(abc *x* def) and on *y*" << true;
        QTest::newRow("an action undone by a glued letter") << "Look *here*s and *there* now" << true;
        QTest::newRow("paragraphs in dialogue and actions")
            << "Well\nthen\n\n*waves*\n\nBye\nfor now (laughs\nno) end" << true;
        QTest::newRow("a parenthesis longer than an action may be")
            << "Before (" + longInside + ") after *ok* and (" + QString(290, u'z') + ") end" << true;
        QTest::newRow("full-width pair") << "你好（笑）再见\n（叹气）好吧" << true;
        QTest::newRow("prose without actions") << "One.\n\nTwo, longer.\nThree." << true;
        QTest::newRow("blank start") << "  \n  *a*  \n" << true;
        QTest::newRow("without detection") << "Rain (falls) on *the* roofs.\n\nAnd then\nsilence." << false;
    }

    void aGrowingLineEqualsTheLineComputedAfresh()
    {
        QFETCH(QString, text);
        QFETCH(bool, detectActions);
        QRandomGenerator random(7);
        for (int chunk : {1, 2, 3, 7, 0}) {
            RoleplayLinePieces model;
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            qsizetype length = 0;
            while (length < text.size()) {
                length = std::min(text.size(), length + (chunk ? chunk : 1 + random.bounded(12)));
                const QString prefix = text.left(length);
                model.setLine(prefix, detectActions);
                const Pieces expected = expectedPieces(prefix, detectActions);
                QVERIFY2(model.pieces() == expected, qPrintable(QString("after %1 characters: %2  expected  %3")
                                                                     .arg(length)
                                                                     .arg(describe(model.pieces()), describe(expected))));
                QCOMPARE(modelRows(model), expected);
            }
        }
    }

    // Streaming changes rows at the end only: a reply of many paragraphs never touches its
    // earlier paragraphs again, and replacing the text by another resets the rows.
    void growthTouchesOnlyTheEnd()
    {
        RoleplayLinePieces model;
        QList<int> firstTouched;
        connect(&model, &QAbstractItemModel::dataChanged, &model,
                [&](const QModelIndex &from) { firstTouched.append(from.row()); });
        connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                [&](const QModelIndex &, int from) { firstTouched.append(from); });
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QString text;
        for (int n = 0; n < 400; ++n) {
            text += n % 9 == 8 ? QStringLiteral("*sips tea*\n") : QStringLiteral("word ");
            model.setLine(text, true);
            for (int row : std::as_const(firstTouched))
                QVERIFY2(row >= model.rowCount() - 3, qPrintable(QString("row %1 of %2").arg(row).arg(model.rowCount())));
            firstTouched.clear();
        }
        QCOMPARE(resets.count(), 1);
        QVERIFY(model.rowCount() > 80);
        model.setLine(QStringLiteral("Something else"), true);
        QCOMPARE(resets.count(), 2);
        QCOMPARE(model.rowCount(), 1);
        model.setLine(QStringLiteral("Something else"), false);
        QCOMPARE(resets.count(), 3);
    }

    // The chunks always hold the pieces in order, at most `size` each and only the last one
    // short, through growth, shrinking pieces, rows added and removed and resets; a streamed
    // piece touches the last chunks only.
    void chunksFollowThePieces()
    {
        RoleplayLinePieces pieces;
        RoleplayPieceChunks chunks(pieces);
        QAbstractItemModelTester tester(&chunks, QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<std::unique_ptr<QAbstractItemModelTester>> chunkTesters;
        const auto check = [&] {
            QStringList flat;
            for (const RoleplayLinePieces::Piece &piece : pieces.pieces())
                flat << piece.text;
            QStringList chunked;
            for (int row = 0; row < chunks.rowCount(); ++row) {
                RoleplayPieceChunk *chunk = chunks.chunk(row);
                QCOMPARE(chunks.data(chunks.index(row), RoleplayPieceChunks::chunkRole).value<QObject *>(), chunk);
                QVERIFY(chunk->rowCount() > 0);
                QVERIFY(chunk->rowCount() <= RoleplayPieceChunks::size);
                QVERIFY(row == chunks.rowCount() - 1 || chunk->rowCount() == RoleplayPieceChunks::size);
                for (int n = 0; n < chunk->rowCount(); ++n) {
                    const QModelIndex at = chunk->index(n);
                    chunked << chunk->data(at, RoleplayLinePieces::paragraphRole).toString();
                    const bool gap = chunk->data(at, RoleplayPieceChunk::gapAboveRole).toBool();
                    const RoleplayLinePieces::Piece &piece = pieces.pieces().at(chunk->first() + n);
                    QCOMPARE(gap, piece.startsSegment && chunk->first() + n > 0);
                }
            }
            QCOMPARE(chunked, flat);
        };
        connect(&chunks, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int from, int to) {
            for (int row = from; row <= to; ++row)
                chunkTesters.push_back(std::make_unique<QAbstractItemModelTester>(
                    chunks.chunk(row), QAbstractItemModelTester::FailureReportingMode::QtTest));
        });
        QString text;
        for (int n = 0; n < 300; ++n) {
            // Paragraphs, and actions that close later (the open piece shrinks, rows are added).
            text += n % 7 == 6 ? QStringLiteral("*nods*\n") : n % 5 == 4 ? QStringLiteral("line\n") : QStringLiteral("w ");
            pieces.setLine(text, true);
            check();
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(chunks.rowCount() > 3);
        // A shorter text replaces everything; then a line without breaks is one chunk.
        chunkTesters.clear();
        pieces.setLine(QStringLiteral("Short *one*"), true);
        check();
        QCOMPARE(chunks.rowCount(), 1);
        pieces.setLine(QString(), true);
        check();
    }

    // The bubble's own change signal stays quiet while a busy story's reply grows, so nothing but
    // the text is read again; when the story is idle, or anything besides the text changes, it fires.
    void streamedTextChangesOnlyTheText()
    {
        RoleplayMessageBubbleModel model;
        const auto record = [](const char *content, const char *name = "Mia") {
            return RoleplayMessage(nlohmann::json{
                {"id", "m1"}, {"role", "assistant"}, {"characterName", name}, {"participantId", "p_1"}, {"content", content}});
        };
        model.setIsBusy(true);
        QSignalSpy changed(&model, &RoleplayMessageBubbleModel::changed);
        QSignalSpy contentChanged(&model, &RoleplayMessageBubbleModel::contentChanged);
        model.setMessageRecord(record("Hel"));
        QCOMPARE(changed.count(), 1); // it now has text
        model.setMessageRecord(record("Hello *wav"));
        model.setMessageRecord(record("Hello *waves* there"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(contentChanged.count(), 3);
        QCOMPARE(model.pieces()->rowCount(), 3);
        QCOMPARE(model.property("settledContent").toString(), QString("Hello *waves* there"));
        model.setMessageRecord(record("Hello *waves* there"));
        QCOMPARE(contentChanged.count(), 3);
        QCOMPARE(changed.count(), 1);
        model.setMessageRecord(record("Hello *waves* there", "Mira"));
        QCOMPARE(changed.count(), 2);
        model.setIsBusy(false);
        QCOMPARE(changed.count(), 3);
        model.setMessageRecord(record("Hello *waves* there!"));
        QCOMPARE(changed.count(), 4);
        QCOMPARE(contentChanged.count(), 4);
        // A narrator's passage is cut into paragraphs without looking for actions.
        model.setMessageRecord(RoleplayMessage(nlohmann::json{
            {"id", "m2"}, {"role", "assistant"}, {"participantId", "narrator"}, {"content", "Rain *falls*.\nThen quiet."}}));
        QCOMPARE(modelRows(*model.pieces()),
                 (Pieces{{"Rain *falls*.", false, true}, {"Then quiet.", false, false}}));
    }
};

HALVERN_TEST(RoleplayLinePiecesTest)
#include "RoleplayLinePiecesTest.moc"
