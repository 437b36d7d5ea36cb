/*
 * Checks two holders of message parts: a cache limited by entry count that drops the least
 * recently used entry, and a registry that maps a message id to a shared live box. The cache cases
 * build their own cache objects, so exact counts hold. The registry is reached through static
 * calls and outlives a case, so each case works on a fresh QUuid and removes it at the end. The
 * last case starts eight publishers together to show that they agree on one box.
 */
#include "TestRegistry.h"

#include "model/parts/LiveMessageParts.h"
#include "model/parts/MessagePartsCache.h"

#include <QSignalSpy>
#include <QtConcurrent>
#include <QTest>

using namespace halvern;

namespace {
// The text serves as both the bytes and the single part, so entries can be told apart by their
// data.
MessagePartsCache::EntryPtr entry(const QString &text)
{
    return std::make_shared<const MessagePartsCache::Entry>(
        MessagePartsCache::Entry{text.toUtf8(), QList<MessagePart>{text}});
}
} // namespace

class PartsCacheTest : public QObject {
    Q_OBJECT
private slots:
    void cacheKeepsAtMost64LeastRecentlyUsedFirstOut()
    {
        MessagePartsCache cache;
        for (int i = 0; i < 64; ++i)
            cache.setObject(QString::number(i), entry(QString::number(i)));
        QCOMPARE(cache.count(), 64);
        QVERIFY(cache.object(QStringLiteral("0"))); // used: no longer the oldest
        // The 65th key forces one eviction. Since "0" was just read, "1" is now the oldest and has
        // to go.
        cache.setObject(QStringLiteral("64"), entry(QStringLiteral("64")));
        QCOMPARE(cache.count(), 64);
        QVERIFY(cache.object(QStringLiteral("0")));
        QVERIFY(!cache.object(QStringLiteral("1")));
        // 200 more inserts, over three times the limit, so an eviction that lags behind would show
        // in the count.
        for (int i = 100; i < 300; ++i)
            cache.setObject(QString::number(i), entry(QString::number(i)));
        QCOMPARE(cache.count(), 64);
        QVERIFY(cache.object(QStringLiteral("299")));
    }

    void cacheReplaceAndRemove()
    {
        MessagePartsCache cache;
        cache.setObject(QStringLiteral("k"), entry(QStringLiteral("a")));
        cache.setObject(QStringLiteral("k"), entry(QStringLiteral("b")));
        QCOMPARE(cache.count(), 1);
        QCOMPARE(cache.object(QStringLiteral("k"))->data, QByteArray("b"));
        cache.removeObject(QStringLiteral("k"));
        cache.removeObject(QStringLiteral("absent"));
        QCOMPARE(cache.count(), 0);
        QVERIFY(!cache.object(QStringLiteral("k")));
        QCOMPARE(MessagePartsCache::shared().countLimit, 64);
    }

    void boxLifecycle()
    {
        const QUuid id = QUuid::createUuid();
        QVERIFY(!LiveMessageParts::box(id));
        LiveMessageParts::publish({QStringLiteral("one")}, id);
        auto box = LiveMessageParts::box(id);
        QVERIFY(box);
        QCOMPARE(box->parts(), QList<MessagePart>{QStringLiteral("one")});
        LiveMessageParts::remove(id);
        QVERIFY(!LiveMessageParts::box(id));
        QCOMPARE(box->parts(), QList<MessagePart>{QStringLiteral("one")}); // a holder keeps a valid box
        LiveMessageParts::publish({QStringLiteral("two")}, id);
        // The old box is still held here, so a new one cannot reuse its address and the comparison
        // is meaningful.
        QVERIFY(LiveMessageParts::box(id) != box);
        LiveMessageParts::remove(id);
        LiveMessageParts::remove(QUuid::createUuid()); // nothing to remove: nothing happens
    }

    void boxNotifiesOnlyRealChanges()
    {
        const QUuid id = QUuid::createUuid();
        LiveMessageParts::publish({QStringLiteral("a")}, id);
        auto box = LiveMessageParts::box(id);
        // Attached after the first publish, so the count starts at zero and covers later changes
        // only.
        QSignalSpy spy(box.get(), &LivePartsBox::partsChanged);
        LiveMessageParts::publish({QStringLiteral("a")}, id);
        QCOMPARE(spy.count(), 0);
        LiveMessageParts::publish({QStringLiteral("a"), ToolCallPart{"1", "read", ""}}, id);
        QCOMPARE(spy.count(), 1);
        LiveMessageParts::remove(id);
    }

    void racingPublishersShareOneBox()
    {
        // Many threads publish to the same new id at once; every one must land in the box that
        // stays registered, so no publisher's parts are lost.
        QThreadPool pool;
        pool.setMaxThreadCount(8); // every task must run at once: they wait for one start signal
        for (int round = 0; round < 50; ++round) {
            const QUuid id = QUuid::createUuid();
            QList<QFuture<LivePartsBox *>> futures;
            // Starts with no permits: each task blocks in acquire() until release(8) hands out one
            // permit per task.
            QSemaphore start;
            for (int t = 0; t < 8; ++t) {
                futures << QtConcurrent::run(&pool, [id, t, &start] {
                    start.acquire();
                    LiveMessageParts::publish({QString::number(t)}, id);
                    // The raw pointer is only compared as an address, never dereferenced.
                    return LiveMessageParts::box(id).get();
                });
            }
            start.release(8);
            LivePartsBox *registered = nullptr;
            for (auto &future : futures) {
                LivePartsBox *seen = future.result();
                QVERIFY(seen);
                if (!registered)
                    registered = seen;
                QCOMPARE(seen, registered);
            }
            QCOMPARE(LiveMessageParts::box(id).get(), registered);
            LiveMessageParts::remove(id);
        }
    }
};

HALVERN_TEST(PartsCacheTest)
#include "PartsCacheTest.moc"
