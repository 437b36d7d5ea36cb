#include "TestRegistry.h"

#include "ui/ReadingAnchor.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace halvern;

namespace {

// A list of 100 rows of 40 points, the middle one anchored once scrolled there.
constexpr auto listScene = R"(
    import QtQuick
    import AnchorTest
    ListView {
        id: list
        width: 200
        height: 400
        model: 100
        property bool reading: true
        delegate: Rectangle {
            objectName: "row" + index
            width: 200
            height: 40
        }
        ReadingAnchor {
            objectName: "anchor"
            list: list
            active: list.reading
        }
    })";

QQuickItem *row(QQuickItem *list, int index)
{
    const auto *content = list->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *item : content->childItems())
        if (item->objectName() == QStringLiteral("row%1").arg(index))
            return item;
    return nullptr;
}

double onScreen(QQuickItem *list, int index) { return row(list, index)->mapToItem(list, QPointF()).y(); }

} // namespace

class ReadingAnchorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qmlRegisterType<ReadingAnchor>("AnchorTest", 1, 0, "ReadingAnchor"); }

    // A row above the one being read grows: the next frame shows the rows read where they were,
    // every one of them (the view moves after the list has placed them all); scrolled by the
    // user, the new middle row is kept; switched off, nothing is.
    void keepsTheRowsBeingRead()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(listScene, QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        auto *list = qobject_cast<QQuickItem *>(object.get());
        QQuickWindow window;
        window.resize(200, 400);
        list->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *anchor = list->findChild<ReadingAnchor *>(QStringLiteral("anchor"));
        QVERIFY(anchor);

        list->setProperty("contentY", 1000.0); // rows 25 to 34 in view
        QTRY_VERIFY(row(list, 30));
        QCOMPARE(anchor->anchor(), row(list, 30));
        const double read[] = {onScreen(list, 27), onScreen(list, 30), onScreen(list, 33)};

        row(list, 26)->setHeight(140);
        window.grabWindow(); // one frame: polish, then draw
        QCOMPARE(onScreen(list, 27), read[0]);
        QCOMPARE(onScreen(list, 30), read[1]);
        QCOMPARE(onScreen(list, 33), read[2]);
        QCOMPARE(list->property("contentY").toDouble(), 1100.0);

        // The user scrolls: the row now in the middle is the anchor.
        list->setProperty("contentY", 1300.0);
        window.grabWindow();
        QVERIFY(anchor->anchor() && anchor->anchor() != row(list, 30));
        QQuickItem *middle = anchor->anchor();
        const double placed = middle->mapToItem(list, QPointF()).y();
        row(list, 28)->setHeight(100);
        window.grabWindow();
        QCOMPARE(middle->mapToItem(list, QPointF()).y(), placed);

        // Off (the view follows its end): growth moves the rows.
        list->setProperty("reading", false);
        QCOMPARE(anchor->anchor(), nullptr);
        row(list, 29)->setHeight(100);
        window.grabWindow();
        QCOMPARE(middle->mapToItem(list, QPointF()).y(), placed + 60);
    }
};

HALVERN_TEST(ReadingAnchorTest)
#include "ReadingAnchorTest.moc"
