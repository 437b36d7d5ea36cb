/*
 * Drives the crop sheet through a small QML scene, once with a real picture and once with plain
 * text. Each test loads a scene of its own, sets the image bytes, opens the sheet and waits for
 * the panel that should appear. It then emits a button's `clicked` and reads the outcome from the
 * scene's root. `QTRY_VERIFY` keeps the event loop turning while the popup opens and closes.
 */
#include "QmlScene.h"
#include "TestRegistry.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;

namespace {

// `received` stays null until `cropped` fires, so the tests can tell no result from a result.
const QByteArray scene = R"(
import QtQuick
import Halvern.Ui
Item {
    property alias sheet: cropSheet
    property var received: null
    RoleplayAvatarCropSheet {
        id: cropSheet
        onCropped: jpeg => received = jpeg
    }
}
)";

QByteArray landscapePNG()
{
    // Wider than tall, so the 256 by 256 result checked below cannot be the picture passed through
    // as it is.
    QImage image(1600, 900, QImage::Format_RGB32);
    QLinearGradient gradient(0, 0, 1600, 900);
    gradient.setColorAt(0, QColor("#1d4e89"));
    gradient.setColorAt(1, QColor("#f2a541"));
    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor("#fbfbf2"));
    painter.drawEllipse(QPoint(800, 450), 260, 260);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The avatar crop sheet offscreen: loading, the canvas with its zoom row, the failure panel for
// a file that is no picture, and done handing over the JPEG once.
class AvatarCropSheetViewsTest : public QObject {
    Q_OBJECT

    static QObject *sheetOf(const test::QmlScene &scene) { return scene.root->property("sheet").value<QObject *>(); }
    // The sheet is a popup: its items live in the window's overlay, not below the scene's root.
    static QQuickItem *item(test::QmlScene &scene, const QString &name)
    {
        return test::findItem(scene.window.contentItem(), name);
    }

private slots:
    void pictureShowsTheCanvasAndDoneHandsItOver()
    {
        test::QmlScene view;
        QVERIFY(view.load(scene, QSize(640, 620)));
        QObject *sheet = sheetOf(view);
        sheet->setProperty("imageData", landscapePNG());
        QMetaObject::invokeMethod(sheet, "open");
        // The lookup also finds hidden items, so being found says nothing about being shown;
        // visibility is awaited separately.
        QQuickItem *canvas = item(view, "cropCanvas");
        QVERIFY(canvas);
        QTRY_VERIFY(canvas->isVisible());
        QCOMPARE(canvas->width(), 280.0);
        QQuickItem *done = item(view, "cropDone");
        QVERIFY(done && done->isEnabled());
        QTest::qWait(50);
        view.screenshot("roleplay-avatar-crop");

        // Emits the signal directly, with no mouse event. That works on a disabled button too,
        // hence the `isEnabled` check above.
        QVERIFY(QMetaObject::invokeMethod(done, "clicked"));
        QTRY_VERIFY(!view.root->property("received").isNull());
        QImage avatar;
        QVERIFY(avatar.loadFromData(view.root->property("received").toByteArray(), "JPEG"));
        QCOMPARE(avatar.size(), QSize(256, 256));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY2(view.warnings().isEmpty(), qPrintable(view.warnings().join('\n')));
    }

    void aFileThatIsNoPictureShowsTheFailurePanel()
    {
        test::QmlScene view;
        QVERIFY(view.load(scene, QSize(640, 620)));
        QObject *sheet = sheetOf(view);
        sheet->setProperty("imageData", QByteArray("plain words, not a picture"));
        QMetaObject::invokeMethod(sheet, "open");
        QQuickItem *failure = item(view, "cropFailure");
        QVERIFY(failure);
        // Awaited first: before the sheet opens the canvas does not show anyway, and the check
        // after this one would prove nothing.
        QTRY_VERIFY(failure->isVisible());
        QVERIFY(!item(view, "cropCanvas")->isVisible());
        QVERIFY(!item(view, "cropDone")->isEnabled());
        QTest::qWait(50);
        view.screenshot("roleplay-avatar-crop-failed");
        QMetaObject::invokeMethod(item(view, "cropCancel"), "clicked");
        QTRY_VERIFY(!sheet->property("visible").toBool());
        // Cancel must close the sheet without `cropped` having fired.
        QVERIFY(view.root->property("received").isNull());
        QVERIFY2(view.warnings().isEmpty(), qPrintable(view.warnings().join('\n')));
    }
};

// The static object enters the class in the registry before `main` looks it up, under the name
// that argv[1] must match.
HALVERN_TEST(AvatarCropSheetViewsTest)
#include "AvatarCropSheetViewsTest.moc"
