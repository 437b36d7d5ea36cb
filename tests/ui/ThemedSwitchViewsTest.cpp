/*
 * Puts a switch at the right end of a row in a 300 by 60 scene and measures where its indicator
 * lands, first against the control's own bounds and then the control against the window. The data
 * function supplies the title that is pasted into the QML source, so an empty and a filled title
 * pass through the same checks.
 */
#include "QmlScene.h"
#include "TestRegistry.h"

#include <QTest>

using namespace halvern;
using namespace halvern::test;

// The app's switch keeps its whole track inside its own bounds, so a row's right edge or a
// clipping list never cuts it.
class ThemedSwitchViewsTest : public QObject {
    Q_OBJECT

private slots:
    void trackInsideTheControl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("without a title") << QString();
        QTest::newRow("with a title") << QStringLiteral("Enabled");
    }
    void trackInsideTheControl()
    {
        QFETCH(QString, text);
        QmlScene s;
        // The filling Item takes the spare width and pushes the switch to the right edge, where an
        // overhang would show. The text goes in unescaped, so a new row must not hold quotes or
        // backslashes.
        const QByteArray scene = QByteArray("import QtQuick\nimport QtQuick.Layouts\nimport Halvern.Ui\n"
                                            "Item { RowLayout { anchors.fill: parent\n"
                                            "    Item { Layout.fillWidth: true }\n"
                                            "    ThemedSwitch { objectName: \"switch\"; checked: true; text: \"")
                                 + text.toUtf8() + "\" } } }\n";
        QVERIFY(s.load(scene, QSize(300, 60)));
        QQuickItem *control = s.item(QStringLiteral("switch"));
        QVERIFY(control);
        auto *indicator = control->property("indicator").value<QQuickItem *>();
        QVERIFY(indicator);
        // The width may come only with a later layout pass, so wait before measuring.
        QTRY_VERIFY(control->width() > 0);
        // In the control's coordinates the allowed range is simply 0 to its width.
        const QRectF track = indicator->mapRectToItem(control, QRectF(0, 0, indicator->width(), indicator->height()));
        QVERIFY2(track.left() >= 0 && track.right() <= control->width(),
                 qPrintable(QStringLiteral("track %1..%2 in a switch %3 wide").arg(track.left()).arg(track.right()).arg(control->width())));
        const QRectF inWindow = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        QVERIFY(inWindow.right() <= 300);
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }
};

HALVERN_TEST(ThemedSwitchViewsTest)
#include "ThemedSwitchViewsTest.moc"
