#include "QmlScene.h"
#include "TestRegistry.h"

#include "ui/FirstFrame.h"
#include "ui/SvgPicture.h"

#include <QTest>

using namespace halvern;

// What a launch's first frame does not show is made right after that frame; a picture of the
// resources is drawn from its SVG.
class FirstFrameViewsTest : public QObject {
    Q_OBJECT
private slots:
    // Held, a loader waiting for the first frame makes nothing; once the window has swapped a
    // frame after being asked, it makes its item. Without a hold, nothing waits at all.
    void whatWaitsIsMadeAfterTheNextFrame()
    {
        QVERIFY(FirstFrame::shared().passed());
        FirstFrame::shared().hold();
        auto restore = qScopeGuard([] { FirstFrame::shared().passAfterNextFrame(nullptr); });
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Ui\n"
                           "Item {\n"
                           "  Rectangle { width: 20; height: 20; color: 'red' }\n"
                           "  Loader { active: FirstFrame.passed; sourceComponent: Item { objectName: 'later' } }\n"
                           "}\n"));
        QVERIFY(!scene.find<QQuickItem>(QStringLiteral("later")));
        QVERIFY(!FirstFrame::shared().passed());

        FirstFrame::shared().passAfterNextFrame(&scene.window);
        // Not before the frame has been swapped.
        QVERIFY(!FirstFrame::shared().passed());
        QTRY_VERIFY(FirstFrame::shared().passed());
        QVERIFY(scene.find<QQuickItem>(QStringLiteral("later")));

        test::QmlScene again;
        QVERIFY(again.load("import QtQuick\nimport Halvern.Ui\n"
                           "Item { Loader { active: FirstFrame.passed; sourceComponent: Item { objectName: 'later' } } }\n"));
        QVERIFY(again.find<QQuickItem>(QStringLiteral("later")));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // The picture fills the item with its proportions kept, in its own colours, and is drawn
    // again at a new size.
    void anSvgPictureIsDrawnFromItsFile()
    {
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Ui\n"
                           "Rectangle { color: 'white'\n"
                           "  SvgPicture { objectName: 'logo'; width: 40; height: 40; source: 'qrc:/providers/MarowenLogo.svg' }\n"
                           "}\n",
                           QSize(100, 50)));
        auto *logo = qobject_cast<SvgPicture *>(scene.item(QStringLiteral("logo")));
        QVERIFY(logo);
        QTRY_VERIFY(!logo->renderedImage().isNull());
        const QImage drawn = logo->renderedImage();
        QCOMPARE(drawn.size(), QSize(40, 40) * scene.window.effectiveDevicePixelRatio());
        QVERIFY(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).alpha() > 200);
        QImage shot = scene.screenshot(QStringLiteral("svg-picture"));
        QVERIFY(shot.pixelColor(20, 20) != QColor(Qt::white));
        QCOMPARE(shot.pixelColor(70, 20), QColor(Qt::white));

        logo->setSize(QSizeF(20, 20));
        QTRY_COMPARE(logo->renderedImage().size(), QSize(20, 20) * scene.window.effectiveDevicePixelRatio());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

HALVERN_TEST(FirstFrameViewsTest)
#include "FirstFrameViewsTest.moc"
