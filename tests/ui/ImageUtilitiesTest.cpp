/*
 * Checks the picture helpers without a window: cache keys and limits, downscaling to JPEG, bounded
 * thumbnails from bytes and from files, and telling an animated GIF from a still one. Most tests
 * take their cases from data tables, and their input is built in memory by the helpers at the top
 * or read from the media fixtures. Where a test needs a file, the bytes are first written to a
 * temporary folder. Bad input is expected to give an empty result.
 */
#include "TestRegistry.h"

#include "SourcePaths.h"
#include "ui/images/ImageCoding.h"
#include "ui/images/ThumbnailCache.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>


using namespace halvern;

namespace {

QString mediaFixture(const QString &name)
{
    return test::fixturesDir() + QStringLiteral("/media/") + name;
}

// The buffer writes straight into bytes, so the PNG is complete once save() returns. A single flat
// colour is enough, as the tests look at sizes and not at content.
QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC-32 that PNG asks for at the end of each chunk, worked out bit by bit. No bytes at all
// give 0, the start value inverted.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // char may be signed; without the cast a byte above 127 would be sign-extended and flip
        // the upper 24 bits too.
        crc ^= quint8(c);
        // The bracket 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims `side` × `side` pixels, with no picture data behind it.
QByteArray hugePngHeader(quint32 side)
{
    // The chunk type comes first because the CRC covers the type and the data, but not the length.
    QByteArray ihdr("IHDR");
    quint32 be = qToBigEndian(side);
    ihdr.append(reinterpret_cast<const char *>(&be), 4);
    ihdr.append(reinterpret_cast<const char *>(&be), 4);
    // Bit depth 8 and colour type 6, which is RGBA, then the standard compression, the standard
    // filter and no interlacing.
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    const quint32 crc = qToBigEndian(crc32Of(ihdr));
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    // The length counts the data alone: 4 bytes of width, 4 of height and the 5 above make 13. PNG
    // stores its numbers big-endian, hence the swaps.
    const quint32 length = qToBigEndian(quint32(13));
    out.append(reinterpret_cast<const char *>(&length), 4).append(ihdr).append(reinterpret_cast<const char *>(&crc), 4);
    return out;
}

QSize jpegSize(const QByteArray &jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is found from the bytes. Anything but a JPEG gives an invalid size, so comparing
    // sizes also checks the format.
    if (reader.format() != "jpeg")
        return {};
    return reader.size();
}

} // namespace

class ImageUtilitiesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Gives an empty path when the file cannot be opened. The file is closed as the function
    // returns, so its bytes are on disk before a caller reads them.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return file.fileName();
    }

private slots:
    void cacheKeyTruncatesTheSize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("key");
        QTest::newRow("whole") << "x.png" << 600.0 << "x.png#600";
        QTest::newRow("fraction truncated") << "x.png" << 600.9 << "x.png#600";
        QTest::newRow("chat size") << "a1b2.png" << 120.0 << "a1b2.png#120";
        QTest::newRow("message size") << "a1b2.png" << 400.0 << "a1b2.png#400";
    }
    void cacheKeyTruncatesTheSize()
    {
        QFETCH(QString, path);
        QFETCH(double, size);
        // QTEST compares with the named column of the current row, so "key" needs no QFETCH.
        QTEST(thumbnailCacheKey(path, size), "key");
    }

    void costIsFourBytesPerPixel()
    {
        // 600 × 400 pixels at 4 bytes each make 960000.
        QCOMPARE(estimatedCacheCost(QImage(600, 400, QImage::Format_RGB32)), qint64(960000));
        QCOMPARE(thumbnailCache().countLimit(), qsizetype(180));
        QCOMPARE(thumbnailCache().costLimit(), qint64(64) * 1024 * 1024);
    }

    void cacheEvictsPastItsLimits()
    {
        // A cache of its own with the shared one's limits, so the test starts empty and leaves the
        // shared one alone.
        ThumbnailCache cache(180, 64LL * 1024 * 1024);
        const auto image = std::make_shared<const QImage>(QImage(10, 10, QImage::Format_RGB32));
        // 181 entries are one more than the count allows. At 400 bytes each they come to 72400
        // bytes, far under the cost limit, so it is the count that pushes out "0", the oldest.
        for (int i = 0; i < 181; ++i)
            cache.insert(QString::number(i), image, estimatedCacheCost(*image));
        QVERIFY(!cache.contains("0"));
        QVERIFY(cache.contains("180"));
        // Two 40 MiB entries exceed 64 MiB: the older leaves.
        cache.insert("big1", image, 40LL * 1024 * 1024);
        // The cost is whatever the caller passes: the same 10 × 10 picture counts as 40 MiB here,
        // and 40 + 40 is over 64.
        cache.insert("big2", image, 40LL * 1024 * 1024);
        QVERIFY(!cache.contains("big1"));
        QVERIFY(cache.contains("big2"));
    }

    void downscaledJPEGSizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<double>("maxDimension");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("landscape") << QSize(4000, 3000) << 1600.0 << QSize(1600, 1200);
        // The scale is 500 / 1000, and 333 × 0.5 = 166.5 becomes 167.
        QTest::newRow("half rounds away from zero") << QSize(1000, 333) << 500.0 << QSize(500, 167);
        QTest::newRow("small keeps its size") << QSize(800, 600) << 1600.0 << QSize(800, 600);
        QTest::newRow("portrait") << QSize(300, 1200) << 400.0 << QSize(100, 400);
    }
    void downscaledJPEGSizes()
    {
        QFETCH(QSize, source);
        QFETCH(double, maxDimension);
        QImage image(source, QImage::Format_ARGB32);
        // Half transparent on purpose, as JPEG has no alpha channel and the encoding must still
        // succeed.
        image.fill(QColor(10, 200, 30, 128));
        const auto jpeg = downscaledJPEGData(image, maxDimension);
        QVERIFY(jpeg);
        QTEST(jpegSize(*jpeg), "expected");
    }

    void downscaledJPEGRefusesWhatItCannotDraw_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<double>("maxDimension");
        QTest::newRow("null image") << QImage() << 100.0;
        // Scaled by 100 / 1000, the height of 1 becomes 0.1 and rounds to 0, which leaves nothing
        // to encode.
        QTest::newRow("side rounds to zero") << QImage(1000, 1, QImage::Format_RGB32) << 100.0;
        QTest::newRow("zero maximum") << QImage(10, 10, QImage::Format_RGB32) << 0.0;
    }
    void downscaledJPEGRefusesWhatItCannotDraw()
    {
        QFETCH(QImage, image);
        QFETCH(double, maxDimension);
        if (!image.isNull())
            image.fill(Qt::white);
        QVERIFY(!downscaledJPEGData(image, maxDimension));
    }

    void jpegQualityChangesTheBytes()
    {
        QImage image(200, 200, QImage::Format_RGB32);
        // A busy pattern, because a flat picture would take nearly the same few bytes at any
        // quality.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                image.setPixel(x, y, qRgb(x, y * 7 % 256, (x * y) % 256));
        const auto low = jpegData(image, 0.1);
        const auto high = jpegData(image, 0.95);
        QVERIFY(low && high);
        QVERIFY(low->size() < high->size());
        QCOMPARE(jpegSize(*high), QSize(200, 200));
        QVERIFY(!jpegData(QImage(), 0.85));
    }

    void thumbnailFromData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("maxPixel");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("bounded") << pngBytes(QSize(1200, 600)) << 300.0 << QSize(300, 150);
        QTest::newRow("never enlarged") << pngBytes(QSize(120, 80)) << 300.0 << QSize(120, 80);
        QTest::newRow("empty") << QByteArray() << 300.0 << QSize();
        QTest::newRow("not a picture") << QByteArray("hello there") << 300.0 << QSize();
        // The signature and the header chunk take 33 bytes, so the first 60 still tell the size
        // while the picture data is cut off.
        QTest::newRow("truncated") << pngBytes(QSize(400, 400)).left(60) << 300.0 << QSize();
        // At 4 bytes a pixel this would need 3.6 billion bytes, so it has to be turned down from
        // the header.
        QTest::newRow("30000 x 30000 header") << hugePngHeader(30000) << 600.0 << QSize();
    }
    void thumbnailFromData()
    {
        QFETCH(QByteArray, data);
        QFETCH(double, maxPixel);
        QFETCH(QSize, expected);
        const auto image = thumbnailImage(data, maxPixel);
        // A default QSize is invalid and stands for "no thumbnail" in the table.
        QCOMPARE(image.has_value(), expected.isValid());
        if (image)
            QCOMPARE(image->size(), expected);
    }

    void thumbnailFromFileAppliesOrientation()
    {
        // A JPEG whose EXIF orientation says "turn a quarter": the preview comes out upright.
        QImage wide(400, 200, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(wide));
        const QString path = write("turned.jpg", jpeg);
        const auto image = thumbnailImage(QUrl::fromLocalFile(path), 100.0);
        QVERIFY(image);
        // Stored as 400 × 200, it stands 200 × 400 once turned, and a longest side of 100 makes
        // that 50 × 100. With the orientation ignored it would be 100 × 50.
        QCOMPARE(image->size(), QSize(50, 100));
    }

    void badFilesGiveNoThumbnail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero bytes") << QByteArray();
        QTest::newRow("text") << QByteArray("plain words, no picture");
        QTest::newRow("truncated PNG") << pngBytes(QSize(300, 300)).left(80);
        QTest::newRow("30000 x 30000 header") << hugePngHeader(30000);
    }
    void badFilesGiveNoThumbnail()
    {
        QFETCH(QByteArray, bytes);
        // Each row gets a file of its own, named after its tag: "zero bytes" becomes
        // bad-zero-bytes.png.
        const QString path = write(QStringLiteral("bad-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'), bytes);
        QVERIFY(!thumbnailImage(QUrl::fromLocalFile(path), 600.0));
        QVERIFY(!thumbnailImage(QUrl::fromLocalFile(m_dir.filePath("missing.png")), 600.0));
        // An address that is not a local file is refused as well, whatever its extension.
        QVERIFY(!thumbnailImage(QUrl("https://example.invalid/a.png"), 600.0));
    }

    void animatedGIFDetection_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("animated");
        QTest::newRow("animated") << mediaFixture("animated.gif") << true;
        QTest::newRow("200 frames") << mediaFixture("frames200.gif") << true;
        QTest::newRow("one frame") << mediaFixture("still.gif") << false;
        QTest::newRow("video") << mediaFixture("landscape.mp4") << false;
        QTest::newRow("missing") << QStringLiteral("/nonexistent/x.gif") << false;
    }
    void animatedGIFDetection()
    {
        QFETCH(QString, path);
        QTEST(isAnimatedGIF(QUrl::fromLocalFile(path)), "animated");
    }

    void detectionGoesByContentNotName()
    {
        // Both ways round: a PNG named .gif is not animated, and an animated GIF named .png still
        // is.
        const QString pngAsGif = write("picture.gif", pngBytes(QSize(20, 20)));
        QVERIFY(!isAnimatedGIF(QUrl::fromLocalFile(pngAsGif)));
        QFile gif(mediaFixture("animated.gif"));
        QVERIFY(gif.open(QIODevice::ReadOnly));
        const QString gifAsPng = write("moving.png", gif.readAll());
        QVERIFY(isAnimatedGIF(QUrl::fromLocalFile(gifAsPng)));
        QVERIFY(!isAnimatedGIF(QUrl::fromLocalFile(write("empty.gif", {}))));
    }
};

HALVERN_TEST(ImageUtilitiesTest)
#include "ImageUtilitiesTest.moc"
