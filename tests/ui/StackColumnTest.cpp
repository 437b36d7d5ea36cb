#include "TestRegistry.h"

#include "ui/StackColumn.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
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

    // While held, children that change together are laid out once, at the release: nothing
    // moves before it, everything is in place after it. Holds nest.
    void changesWhileHeldAreLaidOutAtTheRelease()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import StackTest
            StackColumn { width: 100 })", QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto *column = qobject_cast<StackColumn *>(object.get());
        QVERIFY(column);
        for (int i = 0; i < 50; ++i) {
            auto *item = new QQuickItem(column);
            item->setSize({100, 10});
            item->setParentItem(column);
        }
        QCOMPARE(column->implicitHeight(), 500.0);
        int heightChanges = 0;
        connect(column, &QQuickItem::implicitHeightChanged, this, [&heightChanges] { ++heightChanges; });
        column->holdLayout();
        column->holdLayout();
        for (int i = 10; i < 50; ++i)
            child(column, i)->setHeight(20);
        QCOMPARE(child(column, 11)->y(), 110.0);
        column->releaseLayout();
        QCOMPARE(column->implicitHeight(), 500.0);
        column->releaseLayout();
        QCOMPARE(heightChanges, 1);
        QCOMPARE(column->implicitHeight(), 100 + 40 * 20.0);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(child(column, i)->y(), i <= 10 ? i * 10.0 : 100 + (i - 10) * 20.0);
        // A release without a hold changes nothing; changes after it are laid out at once.
        column->releaseLayout();
        child(column, 0)->setHeight(15);
        QCOMPARE(child(column, 1)->y(), 15.0);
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

    // Laid out piece by piece (children added at the end and in the middle, growing, shrinking,
    // hiding, emptying, narrowing, removed), the column always matches a layout made afresh.
    void everyChangeEndsAsAFreshLayout()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import StackTest\nStackColumn { spacing: 3 }", QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto *column = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(column);
        QQuickWindow window;
        column->setParentItem(window.contentItem());
        window.show();
        QRandomGenerator random(7);
        QList<QQuickItem *> made;
        const auto check = [&](int step) -> bool {
            qreal y = 0;
            qreal width = 0;
            bool first = true;
            for (QQuickItem *item : column->childItems()) {
                if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
                    continue;
                if (!first)
                    y += 3;
                first = false;
                if (!qFuzzyCompare(1 + item->y(), 1 + y)) {
                    qWarning("step %d: child at %g, expected %g", step, item->y(), y);
                    return false;
                }
                y += item->height();
                width = std::max(width, item->width());
            }
            if (!qFuzzyCompare(1 + column->implicitHeight(), 1 + y) || !qFuzzyCompare(1 + column->implicitWidth(), 1 + width)) {
                qWarning("step %d: column %gx%g, expected %gx%g", step, column->implicitWidth(), column->implicitHeight(), width, y);
                return false;
            }
            return true;
        };
        for (int step = 0; step < 600; ++step) {
            const int action = made.size() < 5 ? 0 : random.bounded(8);
            QQuickItem *some = made.isEmpty() ? nullptr : made.at(random.bounded(int(made.size())));
            switch (action) {
            case 0:
            case 1: { // a child arrives, at first empty, then takes its size, as a made row does
                auto *item = new QQuickItem;
                if (random.bounded(4) == 0 && !made.isEmpty())
                    item->setParentItem(column), item->stackBefore(some);
                else
                    item->setParentItem(column);
                item->setWidth(random.bounded(40, 100));
                item->setHeight(random.bounded(0, 30));
                made << item;
                break;
            }
            case 2: some->setHeight(random.bounded(0, 40)); break;
            case 3: some->setVisible(!some->isVisible()); break;
            case 4: some->setWidth(random.bounded(0, 120)); break;
            case 5:
                made.removeOne(some);
                delete some;
                break;
            case 6: some->setHeight(some->height() + 1); break;
            case 7: some->setHeight(0); break;
            }
            QVERIFY2(check(step), qPrintable(QStringLiteral("after step %1 (action %2)").arg(step).arg(action)));
        }
        QVERIFY(made.size() > 20);
    }
};

HALVERN_TEST(StackColumnTest)
#include "StackColumnTest.moc"
