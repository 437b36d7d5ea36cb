/*
 * Checks the thumbnail functions and the shared loader against real image files written to a
 * temporary directory. thumbnailImage is called directly and returns its result, while
 * ThumbnailLoader takes request() and answers through its finished signal, which carries the cache
 * key first and then whether an image was produced. The loader is one shared object, so its decode
 * count carries over between the methods and is compared as a difference from a starting value.
 */
#include "TestRegistry.h"

#include "ui/images/ThumbnailCache.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;

class ThumbnailTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns an empty path when saving fails, so a caller can tell a broken fixture from a failed
    // decode.
    QString writeImage(const QString &name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = m_dir.filePath(name);
        if (!image.save(path))
            return {};
        return path;
    }

private slots:
    void keyAndCost()
    {
        QCOMPARE(thumbnailCacheKey("photo.png", 400), QString("photo.png#400"));
        // 300 x 200 pixels at 4 bytes each in ARGB32 make 240000 bytes.
        QCOMPARE(estimatedCacheCost(QImage(300, 200, QImage::Format_ARGB32)), qint64(240000));
        QCOMPARE(thumbnailCache().countLimit(), qsizetype(180));
        QCOMPARE(thumbnailCache().costLimit(), qint64(64) * 1024 * 1024);
    }

    void decodesAtMostTheGivenSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        // The longer side is brought down to 400 and the other follows in proportion: 1600 x 400
        // shrinks by four to 400 x 100.
        QTest::newRow("wide") << QSize(1600, 400) << QSize(400, 100);
        QTest::newRow("tall") << QSize(300, 1200) << QSize(100, 400);
        QTest::newRow("small stays") << QSize(120, 80) << QSize(120, 80);
    }
    void decodesAtMostTheGivenSize()
    {
        QFETCH(QSize, size);
        const QString path = writeImage(QStringLiteral("img-%1x%2.png").arg(size.width()).arg(size.height()), size);
        QVERIFY(!path.isEmpty());
        const auto image = thumbnailImage(QUrl::fromLocalFile(path), 400);
        QVERIFY(image);
        QTEST(image->size(), "expected");
    }

    void noImageWithoutAPicture()
    {
        // The name ends in .png but the content is plain text, so the extension alone must not
        // yield an image.
        QFile text(m_dir.filePath("notes.png"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        QVERIFY(!thumbnailImage(QUrl::fromLocalFile(text.fileName()), 400));
        QVERIFY(!thumbnailImage(QUrl::fromLocalFile(m_dir.filePath("gone.png")), 400));
        // Never fetched from the network.
        QVERIFY(!thumbnailImage(QUrl("http://127.0.0.1:9/a.png"), 400));
    }

    // Two views of one stored location decode the file once and share the cached preview.
    void oneDecodePerLocation()
    {
        const QString path = writeImage("shared.png", QSize(800, 600));
        ThumbnailLoader &loader = ThumbnailLoader::shared();
        QSignalSpy finished(&loader, &ThumbnailLoader::finished);
        const int before = loader.decodeCount();
        loader.request(path, 400);
        // Sent before the event loop is run by the test, so it meets the first request still
        // unanswered; both must end in a single finished signal.
        loader.request(path, 400);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), thumbnailCacheKey(path, 400));
        QVERIFY(finished.at(0).at(1).toBool());
        QCOMPARE(loader.decodeCount(), before + 1);

        const auto cached = loader.cached(path, 400);
        QVERIFY(cached);
        QCOMPARE(cached->size(), QSize(400, 300));
        loader.request(path, 400); // a cache hit: told at once, no decode
        // A hit still emits finished, which brings the total to two while the decode count stays
        // put.
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(loader.decodeCount(), before + 1);
    }

    void missingFilesFinishWithoutImage_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("deleted file") << m_dir.filePath("deleted.png");
        QTest::newRow("blank location") << "  ";
        QTest::newRow("remote location") << "https://example.com/a.png";
    }
    void missingFilesFinishWithoutImage()
    {
        QFETCH(QString, location);
        ThumbnailLoader &loader = ThumbnailLoader::shared();
        QSignalSpy finished(&loader, &ThumbnailLoader::finished);
        loader.request(location, 400);
        // A failure must be signalled too, or whoever waits for the answer would wait forever.
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!finished.at(0).at(1).toBool());
        QVERIFY(!loader.cached(location, 400));
    }
};

HALVERN_TEST(ThumbnailTest)
#include "ThumbnailTest.moc"
