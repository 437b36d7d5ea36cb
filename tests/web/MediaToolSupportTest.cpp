/*
 * Covers three helpers for media tools: the predicate that finds a conversation by its id, the
 * comparison that puts newer messages first, and the file read whose result is awaited. The first
 * two run on records in a store opened for the test, the last on files in a temporary directory.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "StoreFixture.h"
#include "agent/media/MediaToolSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

class MediaToolSupportTest : public QObject {
    Q_OBJECT
private slots:
    void findsTheOneConversation()
    {
        StoreFile file;
        auto context = file.open()->mainContext();
        auto *wanted = context->insert(newConversation(QStringLiteral("wanted")));
        context->insert(newConversation(QStringLiteral("other")));
        QVERIFY(context->save());
        const auto found = context->fetch<ConversationRecord>(conversationByIDPredicate(wanted->id()));
        QCOMPARE(found.size(), 1);
        // Compares pointers: a fetch in the same context must hand back the very object that was
        // inserted.
        QCOMPARE(found.first(), wanted);
        QVERIFY(context->fetch<ConversationRecord>(conversationByIDPredicate(QUuid::createUuid())).isEmpty());
    }

    void ordersNewestFirst()
    {
        StoreFile file;
        auto context = file.open()->mainContext();
        auto *conversation = context->insert(newConversation());
        auto *older = context->insert(newMessage(conversation, QStringLiteral("a"), 1000));
        auto *newer = context->insert(newMessage(conversation, QStringLiteral("b"), 2000));
        // Same time as newer, so neither may come before the other. A sort needs this strictness:
        // a comparison that is true both ways breaks std::sort.
        auto *twin = context->insert(newMessage(conversation, QStringLiteral("c"), 2000));
        QVERIFY(isNewerMessage(*newer, *older));
        QVERIFY(!isNewerMessage(*older, *newer));
        QVERIFY(!isNewerMessage(*newer, *twin));
        QVERIFY(!isNewerMessage(*twin, *newer));
    }

    void readsFilesAwayFromTheCaller()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("empty.bin"));
        const QString full = dir.filePath(QStringLiteral("image.png"));
        QFile(empty).open(QIODevice::WriteOnly);
        {
            // The inner scope closes the file, which flushes the bytes to disk before the reads
            // below.
            QFile f(full);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The length is given because of the zero byte in the middle; without it the array
            // would stop after 4 of the 9 bytes.
            f.write(QByteArray("\x89PNG\0data", 9));
        }
        QCOMPARE(await(readFileData(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing"))))), std::nullopt);
        // An empty file is a successful read of no bytes, distinct from the nullopt of a missing
        // file, a directory or a URL that is not local.
        QCOMPARE(await(readFileData(QUrl::fromLocalFile(empty))), std::optional<QByteArray>(QByteArray()));
        QCOMPARE(await(readFileData(QUrl::fromLocalFile(full))), std::optional<QByteArray>(QByteArray("\x89PNG\0data", 9)));
        QCOMPARE(await(readFileData(QUrl::fromLocalFile(dir.path()))), std::nullopt);
        QCOMPARE(await(readFileData(QUrl(QStringLiteral("https://example.com/a.png")))), std::nullopt);
    }
};

HALVERN_TEST(MediaToolSupportTest)
#include "MediaToolSupportTest.moc"
