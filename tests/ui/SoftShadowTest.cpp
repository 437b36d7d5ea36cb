#include "QmlScene.h"
#include "TestRegistry.h"

#include "ui/SoftShadow.h"

#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// A white window with a card's shadow: the card 200 × 100 at (50, 50), corners of 12, blurred 14.
const QByteArray scene = R"(
import QtQuick
import Halvern.Ui

Rectangle {
    color: "white"
    SoftShadow {
        objectName: "shadow"
        x: 50 - blurRadius
        y: 50 - blurRadius
        width: 200 + 2 * blurRadius
        height: 100 + 2 * blurRadius
        blurRadius: 14
        cardRadius: 12
        color: Qt.rgba(0, 0, 0, 0.5)
    }
}
)";

} // namespace

class SoftShadowTest : public QObject {
    Q_OBJECT
private slots:
    void theEdgeFadesOverTheBlurRadius_data()
    {
        QTest::addColumn<qreal>("distance");
        QTest::addColumn<qreal>("low");
        QTest::addColumn<qreal>("high");
        QTest::newRow("well inside") << -14.0 << 0.99 << 1.0;
        QTest::newRow("at the edge") << 0.0 << 0.5 << 0.5;
        QTest::newRow("half-way out") << 7.0 << 0.02 << 0.15;
        QTest::newRow("at the blur radius") << 14.0 << 0.0 << 0.01;
    }
    void theEdgeFadesOverTheBlurRadius()
    {
        QFETCH(qreal, distance);
        QFETCH(qreal, low);
        QFETCH(qreal, high);
        const qreal value = SoftShadow::falloff(distance, 14);
        QVERIFY2(value >= low - 1e-9 && value <= high + 1e-9, qPrintable(QString::number(value)));
    }

    // Drawn: solid under the card, fading past its edges, rounder (fainter) past its corners
    // than past the middle of an edge, and nothing beyond the blur.
    void aCardsShadowIsDrawnRoundAndSoft()
    {
        QmlScene s;
        QVERIFY(s.load(scene, QSize(300, 200)));
        QTRY_VERIFY(s.item(QStringLiteral("shadow")));
        const QImage shot = s.screenshot(QStringLiteral("soft-shadow"));
        const auto grey = [&](int x, int y) {
            const qreal ratio = shot.devicePixelRatio();
            return qGray(shot.pixel(int(x * ratio), int(y * ratio)));
        };
        QVERIFY2(qAbs(grey(150, 100) - 128) <= 3, qPrintable(QString::number(grey(150, 100)))); // under the card
        QVERIFY(grey(150, 56) < grey(150, 52));     // darker inwards
        QVERIFY(grey(150, 46) > grey(150, 50));     // lighter past the edge
        QCOMPARE(grey(150, 50 - 15), 255);          // beyond the blur
        QCOMPARE(grey(20, 20), 255);
        // Just outside the corner's curve, against as far outside the middle of the top edge.
        QVERIFY(grey(50 + 1, 50 + 1) > grey(150, 50 + 1));
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }
};

HALVERN_TEST(SoftShadowTest)
#include "SoftShadowTest.moc"
