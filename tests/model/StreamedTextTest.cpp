// Streamed text kept as pieces beside its row: what a piece makes of the text, and what the
// opening makes of the pieces a run left behind.

#include "StoreFixture.h"
#include "TestRegistry.h"

#include "model/persistence/PersistenceController.h"
#include "model/search/MessageSearch.h"
#include "model/store/StoreConnection.h"
#include "model/store/StreamedText.h"
#include "platform/log/LogCapture.h"

#include <QTest>

using namespace halvern;
using namespace halvern::test;

// Follows text that a StreamedTextWriter stores as pieces, each a start offset and a string, until
// it is part of the message row again. That happens in two ways: settle() writes the whole text,
// or the next opening of the store folds in the pieces still lying there. Tests of the opening
// therefore save a reply, write pieces with no container of their own open, and then open the file
// again.
class StreamedTextTest : public QObject {
    Q_OBJECT

private:
    // A conversation with one reply of `content` (and `parts`), saved.
    static QUuid storeReply(const StoreFile &file, const QString &content, const QList<MessagePart> &parts = {})
    {
        // Let go on return, so that a later file.open() opens the store anew. A null id tells the
        // caller that the save failed.
        const auto container = file.open();
        ModelContext &context = *container->mainContext();
        ConversationRecord *conversation = context.insert(newConversation());
        MessageRecord *reply = context.insert(newMessage(conversation, content));
        reply->setParts(parts);
        if (!context.save())
            return {};
        return reply->id();
    }

    static void writePieces(const StoreFile &file, const QUuid &row, const QList<QPair<qint64, QString>> &pieces)
    {
        StreamedTextWriter writer(file.path(), storeSchema());
        for (const auto &[start, text] : pieces)
            writer.append(MessageRecord::entity(), MessageRecord::Content, row, start, text);
        // flush() has to come before lastWriteFailed(), so that the answer covers the pieces just
        // appended. The writer is gone when this returns, before the test opens the store.
        writer.flush();
        QVERIFY(!writer.lastWriteFailed());
    }

private slots:
    void pieceReplacesTheTextFromItsStart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("expected");
        // What lies before `start` is kept and the piece follows it: the 5 characters of "Hello",
        // then " world".
        QTest::newRow("appended") << "Hello" << qint64(5) << " world" << "Hello world";
        // Overlap is replaced, not doubled: "Hello " (6 characters) plus "world".
        QTest::newRow("over the end") << "Hello wor" << qint64(6) << "world" << "Hello world";
        QTest::newRow("from the start") << "Hello" << qint64(0) << "Goodbye" << "Goodbye";
        // The piece ends at 5 + 2 = 7, inside the 11 characters already there, so the longer text
        // stays.
        QTest::newRow("older than the text") << "Hello world" << qint64(5) << " w" << "Hello world";
        // The text ends at 5 and the piece starts at 7; with a gap between them the piece is not
        // applied.
        QTest::newRow("past the end") << "Hello" << qint64(7) << "world" << "Hello";
        QTest::newRow("empty text") << "" << qint64(0) << "Hi" << "Hi";
    }
    void pieceReplacesTheTextFromItsStart()
    {
        QFETCH(QString, text);
        QFETCH(qint64, start);
        QFETCH(QString, piece);
        QFETCH(QString, expected);
        QCOMPARE(StreamedText::withPiece(text, start, piece), expected);
    }

    // The opening folds the pieces into the row (keeping the search indexes right), forgets
    // pieces of rows that are gone and leaves the pieces' table empty.
    void openingFoldsLeftPieces()
    {
        StoreFile file;
        const QUuid reply = storeReply(file, QStringLiteral("Hello"));
        QVERIFY(!reply.isNull());
        // Traced in the order written: the piece at 5 gives "Hello wide", the one at 10 gives
        // "Hello wide world of ox", and the last ends at 3 + 2 = 5, well inside the text, and
        // changes nothing.
        writePieces(file, reply, {{5, QStringLiteral(" wide")}, {10, QStringLiteral(" world of ox")}, {3, QStringLiteral("lo")}});
        // A random id has no row, as if the message had gone after its piece was written.
        writePieces(file, QUuid::createUuid(), {{0, QStringLiteral("nobody's")}});
        const auto container = file.open();
        ModelContext &context = *container->mainContext();
        // The reply is listed once despite its three pieces, and the id without a row is not
        // listed.
        QCOMPARE(container->mainContext()->connection()->foldedAtOpening(), std::vector<QUuid>{reply});
        MessageRecord *message = context.find<MessageRecord>(reply);
        QVERIFY(message);
        QCOMPARE(message->content(), QStringLiteral("Hello wide world of ox"));
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM \"MessageRecord_content_pieces\"")), QStringLiteral("0"));
        const QUuid conversation = *message->conversationID();
        // Both words come only from a piece, so finding them shows that the folded text reached
        // the search.
        QVERIFY(searchConversations(QStringLiteral("world"), context).contains(conversation));
        QVERIFY(searchConversations(QStringLiteral("ox"), context).contains(conversation));
        QVERIFY(searchConversations(QStringLiteral("nobody"), context).isEmpty());
    }

    // A settle writes the whole text into the row (searches find it) and removes the row's
    // pieces, unless a whole save of the row came first: that save's text is kept.
    void settleWritesTheRowUnlessSavedSince_data()
    {
        QTest::addColumn<QString>("expected"); // what the settle takes the row to hold
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("row");
        QTest::newRow("row as last saved") << "Hello" << true << "Hello wide world of ox";
        // The stored row holds "Hello" in both cases. Here "Hel" does not match it, so settle()
        // takes the row as saved since, keeps it and returns false.
        QTest::newRow("row saved whole since") << "Hel" << false << "Hello";
    }
    void settleWritesTheRowUnlessSavedSince()
    {
        QFETCH(QString, expected);
        QFETCH(bool, written);
        QFETCH(QString, row);
        StoreFile file;
        const QUuid reply = storeReply(file, QStringLiteral("Hello"));
        QVERIFY(!reply.isNull());
        {
            StreamedTextWriter writer(file.path(), storeSchema());
            // Leaves a piece for settle() to remove; without it the empty table below would prove
            // nothing.
            writer.append(MessageRecord::entity(), MessageRecord::Content, reply, 5, QStringLiteral(" wide"));
            QFuture<bool> settled = writer.settle(MessageRecord::entity(), MessageRecord::Content, reply, expected,
                                                  QStringLiteral("Hello wide world of ox"));
            settled.waitForFinished();
            QCOMPARE(settled.result(), written);
            QVERIFY(!writer.lastWriteFailed());
        }
        // Asked before the store is opened again, since an opening would empty the table itself.
        // The empty foldedAtOpening() then confirms that nothing was left to fold.
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM \"MessageRecord_content_pieces\"")), QStringLiteral("0"));
        const auto container = file.open();
        QVERIFY(container->mainContext()->connection()->foldedAtOpening().empty());
        ModelContext &context = *container->mainContext();
        MessageRecord *message = context.find<MessageRecord>(reply);
        QCOMPARE(message->content(), row);
        const QUuid conversation = *message->conversationID();
        // "world" and "ox" occur only in the settled text, so they are found exactly when it was
        // written; "hello" is in the row either way.
        QCOMPARE(searchConversations(QStringLiteral("world"), context).contains(conversation), written);
        QCOMPARE(searchConversations(QStringLiteral("ox"), context).contains(conversation), written);
        QVERIFY(searchConversations(QStringLiteral("hello"), context).contains(conversation));
    }

    // A piece that cannot be written is logged as a failed save and written with the next one,
    // in its order.
    void failedWriteIsLoggedAndTriedAgain()
    {
        StoreFile file;
        const QUuid reply = storeReply(file, QStringLiteral("Hello"));
        QCOMPARE(file.query(QStringLiteral("DROP TABLE \"MessageRecord_content_pieces\"")), QString());
        // One writer for both attempts, because it is what holds on to the failed piece until a
        // later write succeeds.
        StreamedTextWriter writer(file.path(), storeSchema());
        {
            LogCapture log;
            writer.append(MessageRecord::entity(), MessageRecord::Content, reply, 5, QStringLiteral(" wide"));
            writer.flush();
            QVERIFY(writer.lastWriteFailed());
            QCOMPARE(log.messages(QStringLiteral("HalvernAI.persistence")),
                     QStringList{QStringLiteral("Saving the store failed: no such table: MessageRecord_content_pieces (SQLite code 1)")});
        }
        // Put back by hand, as the store is not opened again in this test. The check below reads
        // the pieces by seq, which shows the order they were written in.
        QCOMPARE(file.query(QStringLiteral("CREATE TABLE \"MessageRecord_content_pieces\" (seq INTEGER PRIMARY KEY, row TEXT NOT NULL, "
                                           "start INTEGER NOT NULL, piece TEXT NOT NULL) STRICT")),
                 QString());
        writer.append(MessageRecord::entity(), MessageRecord::Content, reply, 10, QStringLiteral(" world"));
        writer.flush();
        QVERIFY(!writer.lastWriteFailed());
        QCOMPARE(file.query(QStringLiteral("SELECT group_concat(piece, '|') FROM (SELECT piece FROM \"MessageRecord_content_pieces\" ORDER BY seq)")),
                 QStringLiteral(" wide| world"));
    }

    // A store opened before the pieces' table existed gets it, and reads as before.
    void storeWithoutPiecesTableGetsOne()
    {
        StoreFile file;
        const QUuid reply = storeReply(file, QStringLiteral("Hello"));
        QCOMPARE(file.query(QStringLiteral("DROP TABLE \"MessageRecord_content_pieces\"")), QString());
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'MessageRecord_content_pieces'")), QStringLiteral("0"));
        const auto container = file.open();
        QCOMPARE(container->mainContext()->find<MessageRecord>(reply)->content(), QStringLiteral("Hello"));
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM \"MessageRecord_content_pieces\"")), QStringLiteral("0"));
        // The store was written with this same schema, so the table is added because it is missing
        // and not by a step between versions.
        QCOMPARE(file.query(QStringLiteral("PRAGMA user_version")), QString::number(storeSchema().version));
    }

    // A reply with parts, completed from its pieces, gets the rest of its text in its parts.
    void interruptedReplyShowsTheSavedText_data()
    {
        QTest::addColumn<QList<MessagePart>>("parts");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QList<MessagePart>>("expected");
        const MessagePart thinking(ReasoningPart{QStringLiteral("Thinking"), std::nullopt, std::nullopt});
        const MessagePart call(ToolCallPart{QStringLiteral("c1"), QStringLiteral("run"), QStringLiteral("{}")});
        // The row's content is "Hi" while its part already ends in a space. With " there" at 2 the
        // content becomes "Hi there", and the part must match it without a second space.
        QTest::newRow("text goes on") << QList<MessagePart>{thinking, MessagePart(QStringLiteral("Hi "))} << " there"
                                      << QList<MessagePart>{thinking, MessagePart(QStringLiteral("Hi there"))};
        // Text after a call is a part of its own, joined to the text before by a blank line.
        QTest::newRow("after a call") << QList<MessagePart>{MessagePart(QStringLiteral("Hi")), call} << "\n\nthere"
                                      << QList<MessagePart>{MessagePart(QStringLiteral("Hi")), call, MessagePart(QStringLiteral("\n\nthere"))};
    }
    void interruptedReplyShowsTheSavedText()
    {
        QFETCH(QList<MessagePart>, parts);
        QFETCH(QString, piece);
        QFETCH(QList<MessagePart>, expected);
        StoreFile file;
        const QUuid reply = storeReply(file, QStringLiteral("Hi"), parts);
        writePieces(file, reply, {{2, piece}});
        const auto container = file.open();
        ModelContext &context = *container->mainContext();
        // Runs after the opening, which has already folded the piece into the content; the repair
        // then brings the parts in line with it.
        PersistenceController::repairInterruptedReplies(context);
        MessageRecord *message = context.find<MessageRecord>(reply);
        QCOMPARE(message->content(), QStringLiteral("Hi") + piece);
        QCOMPARE(message->parts(), expected);
        QCOMPARE(MessagePart::joinedText(message->parts()), message->content());
        // Nothing may be left pending once the repair returns.
        QVERIFY(!context.hasChanges());
    }
};

HALVERN_TEST(StreamedTextTest)
#include "StreamedTextTest.moc"
