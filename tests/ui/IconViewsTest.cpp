#include "QmlScene.h"
#include "TestRegistry.h"

#include "ui/Icon.h"
#include "ui/Spinner.h"

#include <QTest>

using namespace halvern;

// Symbols and spinners drawn in a window: in their colour, at their size, each rendering shared
// by every item that shows the same one.
class IconViewsTest : public QObject {
    Q_OBJECT

    static QColor inkOf(const QImage &image)
    {
        // The most opaque pixel carries the symbol's own colour.
        QColor ink(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > ink.alpha())
                    ink = image.pixelColor(x, y);
        return ink;
    }

private slots:
    void iconsAreDrawnInTheirColourAndShareTheirRendering()
    {
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Ui\n"
                           "Rectangle { color: 'white'\n"
                           "  Icon { objectName: 'a'; x: 10; y: 10; width: 40; height: 40; symbol: 'stop.fill'; color: '#ff0000' }\n"
                           "  Icon { objectName: 'b'; x: 60; y: 10; width: 40; height: 40; symbol: 'stop.fill'; color: '#ff0000' }\n"
                           "  Icon { objectName: 'c'; x: 110; y: 10; width: 20; height: 20; symbol: 'stop.fill'; color: '#0000ff' }\n"
                           "}\n",
                           QSize(200, 80)));
        auto *a = qobject_cast<Icon *>(scene.item("a"));
        auto *b = qobject_cast<Icon *>(scene.item("b"));
        auto *c = qobject_cast<Icon *>(scene.item("c"));
        QTRY_VERIFY(!a->renderedImage().isNull() && !b->renderedImage().isNull() && !c->renderedImage().isNull());
        QCOMPARE(a->renderedImage().cacheKey(), b->renderedImage().cacheKey());
        QCOMPARE(c->renderedImage().size(), QSize(20, 20) * scene.window.effectiveDevicePixelRatio());
        QCOMPARE(inkOf(a->renderedImage()), QColor(Qt::red));

        // Drawn where the item is: the centre of each circle in its colour, the space between white.
        QImage shot = scene.screenshot("icons");
        QCOMPARE(shot.pixelColor(30, 30), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(80, 30), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(120, 20), QColor(Qt::blue));
        QCOMPARE(shot.pixelColor(55, 30), QColor(Qt::white));

        // A new colour, a new size and no symbol are drawn on the next frame.
        a->setColor(Qt::green);
        b->setSize(QSizeF(20, 20));
        c->setSymbol(QString());
        QTRY_COMPARE(inkOf(a->renderedImage()), QColor(Qt::green));
        QTRY_VERIFY(c->renderedImage().isNull());
        shot = scene.screenshot("icons-changed");
        QCOMPARE(shot.pixelColor(30, 30), QColor(Qt::green));
        QCOMPARE(shot.pixelColor(70, 20), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(90, 40), QColor(Qt::white));
        QCOMPARE(shot.pixelColor(120, 20), QColor(Qt::white));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // A running spinner turns while it is shown; a hidden one stands still and a stopped one
    // shows nothing. Spinners of one colour and size share their ring.
    void spinnersTurnOnlyWhileRunningAndShown()
    {
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Ui\n"
                           "Rectangle { color: 'white'\n"
                           "  Spinner { objectName: 'a'; width: 28; height: 28; color: '#336699' }\n"
                           "  Spinner { objectName: 'b'; x: 40; width: 28; height: 28; color: '#336699'; running: false }\n"
                           "}\n",
                           QSize(100, 40)));
        auto *a = qobject_cast<Spinner *>(scene.item("a"));
        auto *b = qobject_cast<Spinner *>(scene.item("b"));
        QTRY_VERIFY(!a->renderedImage().isNull());
        QVERIFY(b->renderedImage().isNull());
        QCOMPARE(inkOf(a->renderedImage()).rgb(), QColor("#336699").rgb());
        const int from = a->step();
        QTRY_VERIFY(a->step() != from);
        QCOMPARE(b->step(), 0);

        a->setVisible(false);
        QTest::qWait(150);
        const int hidden = a->step();
        QTest::qWait(250);
        QCOMPARE(a->step(), hidden);
        b->setRunning(true);
        QTRY_VERIFY(b->step() != 0);
        QCOMPARE(a->renderedImage().cacheKey(), b->renderedImage().cacheKey());
        b->setRunning(false);
        QTRY_VERIFY(b->renderedImage().isNull());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

HALVERN_TEST(IconViewsTest)
#include "IconViewsTest.moc"
