/*
 * Checks how a pan offset and zoom over a 280-unit square view become a pixel rectangle in the
 * source picture, and how that rectangle becomes a square JPEG. Geometry is tested first as plain
 * values, then through a model that keeps zoom and offset between gestures, then in free functions
 * that work on encoded bytes. The helpers build two-coloured pictures and decode results, so the
 * tests compare sizes and colours instead of JPEG bytes. Decoding in the model finishes later, so
 * tests that hand it bytes wait before they crop.
 */
#include "TestRegistry.h"

#include "ui/images/AvatarCropGeometry.h"
#include "ui/images/AvatarCropModel.h"
#include "ui/images/ImageCoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace halvern;

namespace {

QByteArray encoded(QSize size, const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    // Left half red, right half blue: a crop shows which part it took.
    image.fill(Qt::red);
    for (int y = 0; y < size.height(); ++y)
        for (int x = size.width() / 2; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    // The buffer writes into bytes, so the array holds the whole encoded file once save returns.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Bytes that don't decode leave a null image, whose size fails the comparisons in the callers.
QImage decoded(const QByteArray &jpeg)
{
    QImage image;
    image.loadFromData(jpeg, "JPEG");
    return image;
}

AvatarCropGeometry geometry(QSize size, double zoom)
{
    AvatarCropGeometry value;
    value.imageSize = size;
    value.zoom = zoom;
    return value;
}

} // namespace

// The avatar cropper's numbers, its state through gestures, and the image functions it and the
// card import use.
class AvatarCropTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and then calls the function of the same name without _data once per
    // row; the column names and types must match its QFETCH lines.
    void cropRectanglesAreWholePixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("wide at zoom 1") << QSize(2000, 1000) << 1.0 << QPointF() << QRect(500, 0, 1000, 1000);
        // Scale is 280 / 1000 × 2 = 0.56, so the view covers 280 / 0.56 = 500 pixels. Dragging
        // right by 420 moves the centre left by 750, from 1000 to 250, which puts the left edge at
        // 0.
        QTest::newRow("wide at zoom 2 dragged right") << QSize(2000, 1000) << 2.0 << QPointF(420, 0) << QRect(0, 250, 500, 500);
        // The offset is clamped to (420, -140) first, so the square stops at the left and bottom
        // edges of the picture.
        QTest::newRow("dragged beyond the bound") << QSize(2000, 1000) << 2.0 << QPointF(9000, -9000) << QRect(0, 500, 500, 500);
        QTest::newRow("dragged left") << QSize(2000, 1000) << 1.0 << QPointF(-140, 0) << QRect(1000, 0, 1000, 1000);
        QTest::newRow("square at zoom 3") << QSize(1500, 1500) << 3.0 << QPointF() << QRect(500, 500, 500, 500);
        QTest::newRow("tall at zoom 4") << QSize(1536, 2048) << 4.0 << QPointF() << QRect(576, 832, 384, 384);
        // The exact square is about 457.06 wide and spans x 249.26 to 706.32 and y 171.56 to
        // 628.62. Flooring the near edges and raising the far ones gives 458 both ways.
        QTest::newRow("odd sizes round outward") << QSize(999, 777) << 1.7 << QPointF(13.3, -7.1)
                                                 << QRect(249, 171, 458, 458);
    }
    void cropRectanglesAreWholePixels()
    {
        QFETCH(QSize, size);
        QFETCH(double, zoom);
        QFETCH(QPointF, offset);
        QFETCH(QRect, rect);
        QCOMPARE(geometry(size, zoom).cropRect(offset), rect);
    }

    void boundsFollowTheZoom()
    {
        AvatarCropGeometry wide = geometry(QSize(2000, 1000), 1);
        QCOMPARE(wide.baseScale(), 0.28);
        // The bound is half of what sticks out of the view: (560 - 280) / 2 = 140 across, and
        // nothing down, where the picture just fits.
        QCOMPARE(wide.offsetBound(), QSizeF(140, 0));
        QCOMPARE(wide.clampedOffset(QPointF(500, 30)), QPointF(140, 0));
        wide.zoom = 2;
        QCOMPARE(wide.offsetBound(), QSizeF(420, 140));
        QCOMPARE(wide.displaySize(), QSizeF(1120, 560));
        // An empty size has no usable scale, so the offset falls back to zero and the crop to a
        // null rectangle.
        QCOMPARE(geometry(QSize(), 2).clampedOffset(QPointF(5, 5)), QPointF());
        QCOMPARE(geometry(QSize(0, 10), 2).cropRect(QPointF()), QRect());
        QCOMPARE(AvatarCropGeometry::clampedZoom(0.2), 1.0);
        QCOMPARE(AvatarCropGeometry::clampedZoom(7), 4.0);
        // NaN fails every ordered comparison, so a plain min and max clamp could let it through.
        QCOMPARE(AvatarCropGeometry::clampedZoom(std::numeric_limits<double>::quiet_NaN()), 1.0);
    }

    void gesturesClampAndContinue()
    {
        AvatarCropModel model;
        model.setImage(QImage(2000, 1000, QImage::Format_RGB32));
        model.dragChanged(QPointF(300, 50));
        QCOMPARE(model.offset(), QPointF(140, 0));
        model.dragEnded();
        // A new drag starts where the last one stopped.
        model.dragChanged(QPointF(-40, 0));
        // 140 - 40 = 100: the drag starts from the clamped offset. Starting from the raw 300 would
        // give 260, clamped to 140 again.
        QCOMPARE(model.offset(), QPointF(100, 0));
        model.dragEnded();

        model.pinchChanged(10);
        QCOMPARE(model.zoom(), 4.0);
        model.pinchChanged(0.1);
        QCOMPARE(model.zoom(), 1.0);
        model.pinchChanged(3);
        model.pinchEnded();
        QCOMPARE(model.zoom(), 3.0);
        model.dragChanged(QPointF(900, 900));
        model.dragEnded();
        // At zoom 3 the picture shows as 1680 × 840, so the bounds are 700 and 280.
        QCOMPARE(model.offset(), QPointF(700, 280));
        // Pinching back in clamps the offset again: no empty band shows.
        model.pinchChanged(0.5);
        // The factor multiplies the zoom the last pinch ended with: 3 × 0.5 = 1.5. The bounds
        // shrink to 280 and 70 with it.
        QCOMPARE(model.zoom(), 1.5);
        QCOMPARE(model.offset(), QPointF(280, 70));
        model.pinchEnded();
        model.setZoom(1, true);
        QCOMPARE(model.offset(), QPointF(140, 0));
        // The pinch starts from the zoom just set, 1 × 2 = 2; the earlier 1.5 would have given 3.
        model.pinchChanged(2);
        QCOMPARE(model.zoom(), 2.0);
    }

    void decodingIsBoundedAndCropGivesTheAvatar_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("working");
        QTest::newRow("1500 square stays") << QSize(1500, 1500) << QSize(1500, 1500);
        QTest::newRow("4000 × 3000 shrinks") << QSize(4000, 3000) << QSize(2048, 1536);
    }
    void decodingIsBoundedAndCropGivesTheAvatar()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, working);
        AvatarCropModel model;
        QSignalSpy cropped(&model, &AvatarCropModel::cropped);
        QVERIFY(!model.crop());
        model.setImageData(encoded(size));
        // Decoding ends after setImageData returns, so the test runs the event loop until the
        // picture is there.
        QTRY_VERIFY(model.hasImage());
        QVERIFY(!model.failed());
        QCOMPARE(model.image().size(), working);
        QCOMPARE(model.displaySize().width() == 280 || model.displaySize().height() == 280, true);
        // The shorter side fills the view exactly at zoom 1, whatever the shape of the picture.
        QCOMPARE(std::min(model.displaySize().width(), model.displaySize().height()), 280.0);
        QVERIFY(model.crop());
        QCOMPARE(cropped.size(), 1);
        QCOMPARE(decoded(cropped.at(0).at(0).toByteArray()).size(), QSize(256, 256));
        // The sheet hands its picture over once.
        QVERIFY(!model.crop());
        QCOMPARE(cropped.size(), 1);
    }

    void aFileThatIsNoPictureFails()
    {
        AvatarCropModel model;
        QSignalSpy cropped(&model, &AvatarCropModel::cropped);
        model.setImageData("just words, no picture");
        QTRY_VERIFY(model.failed());
        QVERIFY(!model.hasImage());
        QVERIFY(!model.crop());
        QCOMPARE(cropped.size(), 0);
    }

    void croppedSquareTakesTheRectangle()
    {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (int y = 0; y < 100; ++y)
            for (int x = 100; x < 200; ++x)
                image.setPixel(x, y, qRgb(0, 0, 255));
        const QImage right = decoded(croppedSquareJPEG(image, 64, QRect(100, 0, 100, 100)).value());
        QCOMPARE(right.size(), QSize(64, 64));
        // JPEG is lossy, so the colour is checked against loose limits, at the centre of the
        // result.
        QVERIFY(qBlue(right.pixel(32, 32)) > 200 && qRed(right.pixel(32, 32)) < 60);
        // Refused inputs give an empty result: a rectangle wholly outside the picture, a side of
        // zero, and a null image.
        QVERIFY(!croppedSquareJPEG(image, 64, QRect(300, 0, 10, 10)));
        QVERIFY(!croppedSquareJPEG(image, 0, QRect(0, 0, 10, 10)));
        QVERIFY(!croppedSquareJPEG(QImage(), 64, QRect(0, 0, 10, 10)));
    }

    void squareAvatarFillsAndCentres()
    {
        // 1024 × 512: red left half, blue right half; scaled by 0.5 and 128 pixels cut each side.
        const QImage avatar = decoded(squareAvatarJPEG(encoded(QSize(1024, 512)), 256).value());
        QCOMPARE(avatar.size(), QSize(256, 256));
        // Column 5 comes from source column (128 + 5) / 0.5 = 266, in the red half; column 250
        // comes from 756, in the blue half.
        QVERIFY(qRed(avatar.pixel(5, 128)) > 200);
        QVERIFY(qBlue(avatar.pixel(250, 128)) > 200);
        QVERIFY(!squareAvatarJPEG("not a picture", 256));
        QVERIFY(!squareAvatarJPEG(encoded(QSize(10, 10)), 0));
        // A small picture is enlarged to fill the square, unlike in downsampledImage.
        QCOMPARE(decoded(squareAvatarJPEG(encoded(QSize(40, 30), "JPEG"), 256).value()).size(), QSize(256, 256));
    }

    void downsampledImageNeverEnlarges()
    {
        QCOMPARE(downsampledImage(encoded(QSize(300, 100)), 2048)->size(), QSize(300, 100));
        // The limit applies to the longer side: 3000 becomes 600, and 1000 shrinks by the same
        // factor to 200.
        QCOMPARE(downsampledImage(encoded(QSize(3000, 1000)), 600)->size(), QSize(600, 200));
        QVERIFY(!downsampledImage(QByteArray(), 100));
    }
};

// The .moc include after this is needed because a Q_OBJECT class is defined in a .cpp file; it
// brings in the meta-object code through which Qt Test finds the slots.
HALVERN_TEST(AvatarCropTest)
#include "AvatarCropTest.moc"
