#include "MediaSamples.h"
#include "TestRegistry.h"

#include "media/MediaDecoding.h"

#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

// A file counts as media only when it decodes, and its extension is what it decodes as: a body
// that only begins like a picture or a video is no media, whatever its first bytes say.
class MediaDecodingTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void filesAreWhatTheyDecodeAs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("extension"); // empty: no media
        QTest::addColumn<bool>("video");
        const QByteArray html("<!DOCTYPE html><html><body>Sign in</body></html>");
        const QByteArray png = samplePNGBytes();
        QTest::newRow("PNG") << png << "png" << false;
        QTest::newRow("PNG signature, then HTML") << png.left(8) + html << "" << false;
        QTest::newRow("half a PNG") << png.left(png.size() / 2) << "" << false;
        QTest::newRow("PNG without its end") << png.left(png.size() - 12) << "" << false;
        QTest::newRow("JPEG") << sampleJPEGBytes() << "jpg" << false;
        QTest::newRow("JPEG marker, then HTML") << QByteArray("\xff\xd8\xff\xe0") + html << "" << false;
        QTest::newRow("GIF") << sampleGIFBytes() << "gif" << false;
        QTest::newRow("animated GIF") << mediaFixture(QStringLiteral("animated.gif")) << "gif" << false;
        QTest::newRow("GIF89a, then HTML") << QByteArray("GIF89a<html>") << "" << false;
        QTest::newRow("RIFF WEBP junk") << QByteArray("RIFF\x20\0\0\0WEBPjunk", 16) + html << "" << false;
        QTest::newRow("MP4") << sampleMP4Bytes() << "mp4" << true;
        QTest::newRow("QuickTime") << sampleMOVBytes() << "mov" << true;
        QTest::newRow("MP4 box, then HTML") << QByteArray("\0\0\0\x20" "ftypisom", 12) + html << "" << false;
        QTest::newRow("text with free at bytes 4 to 7") << QByteArray("abc free text, nothing more") << "" << false;
        QTest::newRow("sound only") << mediaFixture(QStringLiteral("audio-only.m4a")) << "" << false;
        QTest::newRow("broken MP4") << mediaFixture(QStringLiteral("corrupt.mp4")) << "" << false;
        QTest::newRow("WebM header, then HTML") << QByteArray("\x1a\x45\xdf\xa3") + html << "" << false;
        QTest::newRow("HTML") << html << "" << false;
        QTest::newRow("empty") << QByteArray() << "" << false;
        // A picture in a format the app does not show is no media either.
        QTest::newRow("BMP") << encodedPicture("BMP") << "" << false;
    }
    void filesAreWhatTheyDecodeAs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        QFETCH(bool, video);
        // The name says PNG whatever the file is: names are never trusted.
        const QString path = m_dir.filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        const std::optional<DecodedMedia> decoded = decodeMediaFile(path);
        QCOMPARE(decoded ? decoded->extension : QString(), extension);
        if (decoded)
            QCOMPARE(decoded->isVideo, video);
    }

    // WebP decodes with the image plugin that shows it; without one the app could not show it.
    void webPDecodesWhereItCanBeShown()
    {
        if (!webPReadable())
            QSKIP("No WebP image plugin here (Debian: qt6-image-formats-plugins)");
        const QString path = m_dir.filePath(QStringLiteral("picture.bin"));
        QFile file(path);
        const QByteArray bytes = sampleWebPBytes();
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QCOMPARE(decodeMediaFile(path).value_or(DecodedMedia{}).extension, QStringLiteral("webp"));
        QFile half(path);
        QVERIFY(half.open(QIODevice::WriteOnly) && half.write(bytes.left(bytes.size() / 2)) > 0);
        half.close();
        QVERIFY(!decodeMediaFile(path));
    }
};

HALVERN_TEST(MediaDecodingTest)
#include "MediaDecodingTest.moc"
