#include "TestRegistry.h"

#include "ui/ValueListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;

// A new list keeps the rows whose values are equal, changes the others in place, and grows or
// shrinks only at the end.
class ValueListModelTest : public QObject {
    Q_OBJECT

    static QVariantMap cell(const QString &text, bool header = false)
    {
        return {{"text", text}, {"header", header}};
    }

private slots:
    void rowsSurviveANewList()
    {
        ValueListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setValues({cell("Name", true), cell("Age", true), cell("Ann")});
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.roleNames().value(Qt::UserRole), QByteArray("modelData"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy values(&model, &ValueListModel::valuesChanged);

        // The same list again: nothing happens.
        model.setValues({cell("Name", true), cell("Age", true), cell("Ann")});
        QCOMPARE(changed.count() + inserted.count() + removed.count() + values.count(), 0);

        // The streamed table grows: the last cell's text and a new cell.
        model.setValues({cell("Name", true), cell("Age", true), cell("Anna"), cell("3")});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.last().at(1).toModelIndex().row(), 2);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.last().at(1).toInt(), 3);
        QCOMPARE(model.data(model.index(2), Qt::UserRole).toMap().value("text").toString(), QStringLiteral("Anna"));

        // A shorter list with one change before its end.
        model.setValues({cell("Nom", true), cell("Age", true)});
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.last().at(1).toInt(), 2);
        QCOMPARE(removed.last().at(2).toInt(), 3);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 0);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(values.count(), 2);

        model.setValues({});
        QCOMPARE(model.rowCount(), 0);
    }
};

HALVERN_TEST(ValueListModelTest)
#include "ValueListModelTest.moc"
