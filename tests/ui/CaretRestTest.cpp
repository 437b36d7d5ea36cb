#include "QmlScene.h"
#include "TestRegistry.h"

#include "ui/CaretRest.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStyleHints>

using namespace halvern;
using namespace std::chrono_literals;

namespace {

// Frames the window draws over `ms` milliseconds.
int framesOver(QQuickWindow &window, int ms)
{
    int frames = 0;
    const auto counting = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(counting);
    return frames;
}

} // namespace

// A focused text field's cursor stops blinking once no input came for a while, and blinks again
// at the next key, with the desktop's flash time.
class CaretRestTest : public QObject {
    Q_OBJECT
private slots:
    void theCursorRestsAndWakesAtTheNextKey()
    {
        QStyleHints *hints = QGuiApplication::styleHints();
        hints->setCursorFlashTime(400);
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport QtQuick.Controls\n"
                           "Item { TextArea { objectName: 'field'; anchors.fill: parent; text: 'Hello' } }\n"));
        QQuickItem *field = scene.item(QStringLiteral("field"));
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        CaretRest caret(600ms);
        // Blinking: a frame each time the cursor shows or hides.
        QVERIFY(framesOver(scene.window, 500) >= 2);
        QTRY_VERIFY(caret.isResting());
        QCOMPARE(hints->cursorFlashTime(), 0);
        // At rest the cursor stands lit and the window is not drawn again.
        framesOver(scene.window, 100);
        QCOMPARE(framesOver(scene.window, 700), 0);

        QTest::keyClick(&scene.window, Qt::Key_End);
        QVERIFY(!caret.isResting());
        QCOMPARE(hints->cursorFlashTime(), 400);
        QVERIFY(framesOver(scene.window, 500) >= 2);

        // Rested at once (a reply streams), it stays lit until the next key.
        caret.restNow();
        QVERIFY(caret.isResting());
        framesOver(scene.window, 100);
        QCOMPARE(framesOver(scene.window, 500), 0);
        QTest::keyClick(&scene.window, Qt::Key_Home);
        QCOMPARE(hints->cursorFlashTime(), 400);
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

HALVERN_TEST(CaretRestTest)
#include "CaretRestTest.moc"
