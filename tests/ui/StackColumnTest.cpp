#include "TestRegistry.h"

#include "ui/StackColumn.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

using namespace halvern;

namespace {

QQuickItem *child(QQuickItem *column, int index) { return column->childItems().at(index); }

} // namespace

class StackColumnTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qmlRegisterType<StackColumn>("StackTest", 1, 0, "StackColumn"); }

    // The children are laid out by the time the column is made and again the moment one of
    // them changes, with no event loop in between: a list that reads a row's height right after
    // making it sees the real one.
    void laysOutAtOnce()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import StackTest
            StackColumn {
                spacing: 4
                width: 100
                Rectangle { width: 100; height: 10 }
                Rectangle { width: 100; height: 20; visible: false }
                Repeater { model: 2; Rectangle { width: 60; height: 5 } }
                Rectangle { width: 100; height: 0 }
                Rectangle { width: 100; height: 30 }
            })", QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        auto *column = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(column);
        // Hidden and empty children (the Repeater, the zero-high one) take no place or spacing.
        QCOMPARE(column->implicitHeight(), 10 + 4 + 5 + 4 + 5 + 4 + 30.0);
        QCOMPARE(column->height(), column->implicitHeight());
        QCOMPARE(column->implicitWidth(), 100.0);
        QList<QQuickItem *> shown;
        for (QQuickItem *item : column->childItems())
            if (item->isVisible() && item->height() > 0)
                shown << item;
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown.at(1)->y(), 14.0);
        QCOMPARE(shown.at(3)->y(), 32.0);

        // A child grows: everything after it moves, now.
        shown.at(0)->setHeight(50);
        QCOMPARE(shown.at(1)->y(), 54.0);
        QCOMPARE(column->implicitHeight(), 50 + 4 + 5 + 4 + 5 + 4 + 30.0);

        // A hidden child shows and takes its place; one turns empty and gives it back.
        child(column, 1)->setVisible(true);
        QCOMPARE(child(column, 1)->y(), 54.0);
        QCOMPARE(column->implicitHeight(), 50 + 4 + 20 + 4 + 5 + 4 + 5 + 4 + 30.0);
        shown.at(0)->setHeight(0);
        QCOMPARE(child(column, 1)->y(), 0.0);

        // Children added and removed later.
        auto *extra = new QQuickItem;
        extra->setSize({10, 7});
        extra->setParentItem(column);
        QCOMPARE(extra->y(), column->implicitHeight() - 7);
        const double withExtra = column->implicitHeight();
        extra->setParentItem(nullptr);
        QCOMPARE(column->implicitHeight(), withExtra - 7 - 4);
        delete extra;

        column->setProperty("spacing", 0);
        QCOMPARE(column->implicitHeight(), 20 + 5 + 5 + 30.0);
    }

    // Made while not shown (a row being made in a hidden list), every non-empty child counts,
    // since a child's own visibility cannot be told then; once shown, the hidden ones drop out.
    void countsEveryChildUntilShown()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import StackTest
            Item {
                visible: false
                StackColumn {
                    objectName: "column"
                    Rectangle { width: 10; height: 10 }
                    Rectangle { width: 10; height: 20; visible: false }
                }
            })", QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(root);
        auto *column = root->findChild<QQuickItem *>(QStringLiteral("column"));
        QCOMPARE(column->implicitHeight(), 30.0);
        root->setVisible(true);
        QCOMPARE(column->implicitHeight(), 10.0);
    }
};

HALVERN_TEST(StackColumnTest)
#include "StackColumnTest.moc"
