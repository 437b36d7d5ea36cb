#include "MediaSamples.h"
#include "PngSamples.h"
#include "TestRegistry.h"

#include "media/MediaDecoding.h"

#include <QBuffer>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace halvern;
using namespace halvern::test;

Q_DECLARE_METATYPE(halvern::test::PngShape)

namespace {

QByteArray jpegOf(QSize size, bool progressive)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? bytes : QByteArray();
}

void putBigEndian16(QByteArray &bytes, qsizetype at, int value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value);
}

void putLittleEndian16(QByteArray &bytes, qsizetype at, int value)
{
    bytes[at] = char(value);
    bytes[at + 1] = char(value >> 8);
}

// The JPEG with its frame header claiming `size`; its data stays that of the small picture, so
// a decoder fills the rest in.
QByteArray claimingSize(QByteArray jpeg, QSize size)
{
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker >= 0xc0 && marker <= 0xc2) {
            putBigEndian16(jpeg, at + 5, size.height());
            putBigEndian16(jpeg, at + 7, size.width());
            return jpeg;
        }
        at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
    }
    return {};
}

// A PNG whose header claims `size`, followed by the image data of one pixel.
QByteArray pngClaiming(QSize size)
{
    const QByteArray small = pngBytes({1, 1, 6, 8});
    const QByteArray big = png::header({size.width(), size.height(), 6, 8});
    return small.left(8) + big + small.mid(8 + big.size());
}

// A GIF whose logical screen (the canvas every frame is drawn on) is `size`.
QByteArray gifClaiming(QSize size)
{
    QByteArray gif = sampleGIFBytes();
    putLittleEndian16(gif, 6, size.width());
    putLittleEndian16(gif, 8, size.height());
    return gif;
}

// A lossy WebP whose frame claims `size` (14 bits a side).
QByteArray webPClaiming(QSize size)
{
    QByteArray webP = sampleWebPBytes();
    if (webP.mid(12, 4) != "VP8 ")
        return {};
    putLittleEndian16(webP, 26, size.width());
    putLittleEndian16(webP, 28, size.height());
    return webP;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct ProbeReport {
    QString extension; // empty: no media
    qint64 milliseconds = -1;
    qint64 peakKilobytes = -1;
};

// The check of `path` in a process of its own (media_decode_probe), so that its peak memory is
// the check's alone.
ProbeReport probeInOwnProcess(const QString &path)
{
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/media_decode_probe"), {path});
    if (!probe.waitForFinished(120000) || probe.exitCode() != 0)
        return {};
    const QList<QByteArray> fields = probe.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3)
        return {};
    return {fields[0] == "-" ? QString() : QString::fromLatin1(fields[0]), fields[1].toLongLong(), fields[2].toLongLong()};
}

// Bytes written into the pipe that its reader has not taken yet.
int unread(int pipe)
{
    int waiting = 0;
    return ioctl(pipe, FIONREAD, &waiting) == 0 ? waiting : -1;
}

} // namespace

// What a download or a save is decoded at before it is trusted: a header past the pixel bound is
// refused at once and in little memory, and every real picture within the bound is kept, in any
// PNG colour type, at any size up to the bound.
class MediaBoundTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // PNGs of every colour type and bit depth, far larger than Qt's reader decodes whole within
    // its allocation limit.
    void largePNGsOfEveryKindAreKept_data()
    {
        QTest::addColumn<PngShape>("shape");
        struct Kind {
            const char *name;
            int colourType;
            int bitDepth;
        };
        const Kind kinds[] = {{"greyscale 1-bit", 0, 1},  {"greyscale 8-bit", 0, 8},       {"greyscale 16-bit", 0, 16},
                              {"RGB 8-bit", 2, 8},        {"RGB 16-bit", 2, 16},           {"palette 1-bit", 3, 1},
                              {"palette 4-bit", 3, 4},    {"palette 8-bit", 3, 8},         {"grey and alpha 8-bit", 4, 8},
                              {"grey and alpha 16-bit", 4, 16}, {"RGBA 8-bit", 6, 8},      {"RGBA 16-bit", 6, 16}};
        for (const Kind &kind : kinds)
            QTest::addRow("6000 x 6000 %s", kind.name) << PngShape{6000, 6000, kind.colourType, kind.bitDepth};
        for (const Kind &kind : kinds)
            if (kind.bitDepth == 16 || (kind.colourType == 3 && kind.bitDepth == 8))
                QTest::addRow("8000 x 8000 %s", kind.name) << PngShape{8000, 8000, kind.colourType, kind.bitDepth};
        QTest::newRow("6000 x 6000 RGBA 8-bit interlaced") << PngShape{6000, 6000, 6, 8, true};
        QTest::newRow("6000 x 6000 palette 2-bit interlaced") << PngShape{6000, 6000, 3, 2, true};
        QTest::newRow("16384 x 4096 greyscale, at the bound") << PngShape{16384, 4096, 0, 8};
    }
    void largePNGsOfEveryKindAreKept()
    {
        QFETCH(PngShape, shape);
        const QString path = m_dir.filePath(QStringLiteral("large.png"));
        QVERIFY(writePng(path, shape));
        QCOMPARE(decodeMediaFile(path).value_or(DecodedMedia{}).extension, QStringLiteral("png"));
    }

    // The PNG check judges damaged files as Qt's own reader (libpng) does, on pictures small
    // enough for Qt to decode.
    void pngCheckAgreesWithQtsReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        const PngShape shape{40, 30, 2, 8};
        const QByteArray good = pngBytes(shape);
        const qsizetype dataAt = good.indexOf("IDAT") - 4;
        const qsizetype endAt = good.indexOf("IEND") - 4;
        const auto flipped = [](QByteArray bytes, qsizetype at) {
            bytes[at] = char(bytes[at] ^ 0x5a);
            return bytes;
        };
        QTest::newRow("whole") << good << true;
        for (const PngShape &other : {PngShape{40, 30, 0, 16}, PngShape{37, 23, 3, 2}, PngShape{41, 29, 4, 8},
                                      PngShape{33, 17, 6, 16, true}, PngShape{3, 2, 0, 1, true}, PngShape{1, 1, 6, 8, true}})
            QTest::addRow("type %d, %d-bit%s, %d x %d", other.colourType, other.bitDepth,
                          other.interlaced ? " interlaced" : "", other.width, other.height)
                << pngBytes(other) << true;
        QTest::newRow("a text chunk") << pngBytes(shape, png::chunk("tEXt", "Title\0Fox")) << true;
        QTest::newRow("a damaged text chunk") << flipped(pngBytes(shape, png::chunk("tEXt", "Title\0Fox")), dataAt + 10) << true;
        QTest::newRow("an unknown ancillary chunk") << pngBytes(shape, png::chunk("abCd", "x")) << true;
        QTest::newRow("an unknown critical chunk") << pngBytes(shape, png::chunk("ABCD", "x")) << false;
        QTest::newRow("a chunk name with a digit") << pngBytes(shape, png::chunk("ab1d", "x")) << false;
        QTest::newRow("bytes after the end") << good + "trailing bytes" << true;
        QTest::newRow("without its end") << good.left(endAt) << false;
        QTest::newRow("half") << good.left(good.size() / 2) << false;
        const QByteArray goodData = good.mid(dataAt + 8, endAt - dataAt - 12);
        QTest::newRow("image data damaged")
            << good.left(dataAt) + png::chunk("IDAT", flipped(goodData, 6)) + good.mid(endAt) << false;
        QTest::newRow("image data checksum wrong") << flipped(good, endAt - 1) << false;
        QTest::newRow("header checksum wrong") << flipped(good, 8 + 8 + 13) << false;
        QTest::newRow("no image data") << good.left(dataAt) + good.mid(endAt) << false;
        QByteArray badFilter = good.left(dataAt);
        QByteArray rows(30 * (1 + 40 * 3), '\x10');
        for (int y = 0; y < 30; ++y)
            rows[y * (1 + 40 * 3)] = char(y == 12 ? 5 : 1);
        badFilter += png::chunk("IDAT", qCompress(rows).mid(4)) + good.mid(endAt);
        QTest::newRow("a row with no such filter") << badFilter << false;
        rows[12 * (1 + 40 * 3)] = char(1);
        QTest::newRow("rows missing")
            << good.left(dataAt) + png::chunk("IDAT", qCompress(rows.left(20 * (1 + 40 * 3))).mid(4)) + good.mid(endAt) << false;
        QTest::newRow("more data than rows") << good.left(dataAt) + png::chunk("IDAT", qCompress(rows + rows).mid(4)) + good.mid(endAt)
                                             << true;
        const qsizetype half = goodData.size() / 2;
        QTest::newRow("image data in two chunks")
            << good.left(dataAt) + png::chunk("IDAT", goodData.left(half)) + png::chunk("IDAT", goodData.mid(half)) + good.mid(endAt)
            << true;
        QTest::newRow("a text chunk inside the image data")
            << good.left(dataAt) + png::chunk("IDAT", goodData.left(half)) + png::chunk("tEXt", "a\0b")
                   + png::chunk("IDAT", goodData.mid(half)) + good.mid(endAt)
            << false;
        QTest::newRow("a palette picture without its palette")
            << [] {
                   QByteArray bytes = pngBytes({8, 8, 3, 8});
                   const qsizetype at = bytes.indexOf("PLTE") - 4;
                   return bytes.left(at) + bytes.mid(bytes.indexOf("IDAT") - 4);
               }()
            << false;
        QTest::newRow("RGB at 4 bits") << good.left(8) + png::header({40, 30, 2, 4}) + good.mid(8 + 25) << false;
        QTest::newRow("no width") << good.left(8) + png::header({0, 30, 2, 8}) + good.mid(8 + 25) << false;
        QTest::newRow("only the signature") << good.left(8) << false;
    }
    void pngCheckAgreesWithQtsReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        QCOMPARE(!QImage::fromData(bytes, "PNG").isNull(), decodes);
        const QString path = m_dir.filePath(QStringLiteral("small.png"));
        QVERIFY(writeFile(path, bytes));
        QCOMPARE(decodeMediaFile(path).has_value(), decodes);
    }

    // Each check in a process of its own: a header that claims more than the bound is refused
    // before anything is decoded, in well under a second and without the gigabytes decoding it
    // would take; a real picture within the bound is kept within the memory the bound states.
    void checksStayWithinTheBound_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension"); // empty: refused
        QTest::addColumn<qint64>("peakKilobytes");
        const auto file = [this](const char *name, const QByteArray &bytes) {
            const QString path = m_dir.filePath(QString::fromLatin1(name));
            return writeFile(path, bytes) ? path : QString();
        };
        const QByteArray progressive = jpegOf(QSize(64, 64), true);
        const QByteArray baseline = jpegOf(QSize(64, 64), false);
        // Loading Qt and the image plugins alone takes some 30 MB.
        const qint64 refusedPeak = 100 * 1024;
        QTest::newRow("progressive JPEG claiming 40000 x 40000")
            << file("p40000.jpg", claimingSize(progressive, QSize(40000, 40000))) << "" << refusedPeak;
        QTest::newRow("progressive JPEG claiming 20000 x 20000")
            << file("p20000.jpg", claimingSize(progressive, QSize(20000, 20000))) << "" << refusedPeak;
        QTest::newRow("progressive JPEG claiming 8193 x 8192")
            << file("p8193.jpg", claimingSize(progressive, QSize(8193, 8192))) << "" << refusedPeak;
        QTest::newRow("baseline JPEG claiming 40000 x 40000")
            << file("b40000.jpg", claimingSize(baseline, QSize(40000, 40000))) << "" << refusedPeak;
        QTest::newRow("PNG claiming 40000 x 40000") << file("40000.png", pngClaiming(QSize(40000, 40000))) << "" << refusedPeak;
        QTest::newRow("PNG claiming 16385 x 1") << file("16385.png", pngClaiming(QSize(16385, 1))) << "" << refusedPeak;
        QTest::newRow("GIF claiming 65535 x 65535") << file("65535.gif", gifClaiming(QSize(65535, 65535))) << "" << refusedPeak;
        if (webPReadable())
            QTest::newRow("WebP claiming 16383 x 16383")
                << file("16383.webp", webPClaiming(QSize(16383, 16383))) << "" << refusedPeak;
        // A PNG is checked row by row, whatever its size.
        const QString largePNG = m_dir.filePath(QStringLiteral("rgba16.png"));
        QVERIFY(writePng(largePNG, {8000, 8000, 6, 16}));
        QTest::newRow("8000 x 8000 RGBA 16-bit PNG") << largePNG << "png" << qint64(100 * 1024);
        // Qt decodes a WebP whole and refuses one past its allocation limit (128 MB, 32 MiP).
        if (webPReadable()) {
            const QByteArray webP = encodedPicture("WEBP", QSize(6000, 6000));
            QTest::newRow("6000 x 6000 WebP") << file("6000.webp", webP) << "webp" << qint64(300 * 1024);
            QTest::newRow("half of a 6000 x 6000 WebP") << file("half.webp", webP.left(webP.size() / 2)) << "" << refusedPeak;
        }
        // A progressive JPEG holds two bytes a sample for the whole picture: 6000 x 6000 in 4:2:0
        // colour is 108 MB.
        QTest::newRow("6000 x 6000 progressive JPEG")
            << file("p6000.jpg", jpegOf(QSize(6000, 6000), true)) << "jpg" << qint64(300 * 1024);
    }
    void checksStayWithinTheBound()
    {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QFETCH(qint64, peakKilobytes);
        QVERIFY(!path.isEmpty());
        const ProbeReport report = probeInOwnProcess(path);
        qInfo("%s: %lld ms, peak %lld MB", qPrintable(report.extension.isEmpty() ? QStringLiteral("refused") : report.extension),
              report.milliseconds, report.peakKilobytes / 1024);
        QVERIFY(report.milliseconds >= 0);
        QCOMPARE(report.extension, extension);
        QVERIFY2(report.peakKilobytes < peakKilobytes, qPrintable(QString::number(report.peakKilobytes / 1024) + " MB"));
        if (extension.isEmpty())
            QVERIFY2(report.milliseconds < 1000, qPrintable(QString::number(report.milliseconds) + " ms"));
    }

    // Quitting ends a check in the middle of its file: the worker it runs on is free at once for
    // the exit, and the file is not taken for media on what was read so far. The file comes
    // through a pipe, so the test knows the check is waiting for more of it.
    void checksEndWhenTheAppQuits()
    {
        std::signal(SIGPIPE, SIG_IGN); // the check closes its end early
        const QString path = m_dir.filePath(QStringLiteral("arriving.png"));
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // A picture followed by a megabyte of text, so that the check has much left to read.
        QByteArray bytes = pngBytes({64, 64, 6, 8});
        bytes.insert(bytes.indexOf("IEND") - 4, png::chunk("zTXt", QByteArray(1 << 20, 'x')));

        QFuture<std::optional<DecodedMedia>> checking = QtConcurrent::run([path] { return decodeMediaFile(path); });
        const int pipe = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(pipe >= 0);
        const qsizetype first = 100 * 1024;
        QCOMPARE(::write(pipe, bytes.constData(), size_t(first)), ssize_t(first));
        QTRY_COMPARE(unread(pipe), 0); // all taken: the check waits for more
        stopMediaDecoding();
        const ssize_t rest = ::write(pipe, bytes.constData() + first, size_t(bytes.size() - first));
        ::close(pipe);
        checking.waitForFinished();
        detail::restartMediaDecoding();
        QVERIFY2(rest < bytes.size() - first, "the check read the whole file after the quit");
        QVERIFY(!checking.result());
        // Once restarted, the same bytes are a picture.
        const QString file = m_dir.filePath(QStringLiteral("arrived.png"));
        QVERIFY(writeFile(file, bytes));
        QCOMPARE(decodeMediaFile(file).value_or(DecodedMedia{}).extension, QStringLiteral("png"));
    }
};

HALVERN_TEST(MediaBoundTest)
#include "MediaBoundTest.moc"
