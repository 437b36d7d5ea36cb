#include "TestRegistry.h"

#include "ui/ModelSlice.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

using namespace halvern;

// A run of rows of another list model: the rows it shows, where they end, and the signals a
// view over it sees when the slice moves or the source changes.
class ModelSliceTest : public QObject {
    Q_OBJECT

    static QStringList shown(const ModelSlice &slice)
    {
        QStringList rows;
        for (int row = 0; row < slice.rowCount(); ++row)
            rows << slice.data(slice.index(row), Qt::DisplayRole).toString();
        return rows;
    }

private slots:
    void showsItsRunOfRows_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("start") << 0 << 3 << QStringList{"a", "b", "c"};
        QTest::newRow("middle") << 2 << 2 << QStringList{"c", "d"};
        QTest::newRow("cut at the end") << 3 << 4 << QStringList{"d", "e"};
        QTest::newRow("past the end") << 7 << 3 << QStringList{};
        QTest::newRow("no size") << 0 << 0 << QStringList{};
    }
    void showsItsRunOfRows()
    {
        QFETCH(int, first);
        QFETCH(int, size);
        QFETCH(QStringList, expected);
        QStringListModel source({"a", "b", "c", "d", "e"});
        ModelSlice slice;
        QAbstractItemModelTester tester(&slice, QAbstractItemModelTester::FailureReportingMode::QtTest);
        slice.setSource(&source);
        slice.setSize(size);
        slice.setFirst(first);
        QCOMPARE(shown(slice), expected);
        QCOMPARE(slice.roleNames(), source.roleNames());
    }

    // Moving keeps the rows (a view keeps its items) and reports them changed; a shorter run at
    // the end removes rows, a longer one adds them.
    void movingKeepsRowsAndReportsThemChanged()
    {
        QStringListModel source({"a", "b", "c", "d", "e", "f", "g"});
        ModelSlice slice;
        QAbstractItemModelTester tester(&slice, QAbstractItemModelTester::FailureReportingMode::QtTest);
        slice.setSource(&source);
        slice.setSize(3);
        QSignalSpy changed(&slice, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(&slice, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&slice, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&slice, &QAbstractItemModel::modelReset);

        slice.setFirst(3);
        QCOMPARE(shown(slice), (QStringList{"d", "e", "f"}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(1).toModelIndex().row(), 2);
        QCOMPARE(removed.count() + inserted.count(), 0);

        slice.setFirst(6);
        QCOMPARE(shown(slice), QStringList{"g"});
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.last().at(1).toInt(), 1);
        QCOMPARE(removed.last().at(2).toInt(), 2);

        slice.setFirst(0);
        QCOMPARE(shown(slice), (QStringList{"a", "b", "c"}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(reset.count(), 0);
    }

    // Changes of the source: data inside the run is forwarded at its place, data outside is not;
    // rows added or removed before the run shift what it shows.
    void followsTheSource()
    {
        QStringListModel source({"a", "b", "c", "d", "e"});
        ModelSlice slice;
        QAbstractItemModelTester tester(&slice, QAbstractItemModelTester::FailureReportingMode::QtTest);
        slice.setSource(&source);
        slice.setSize(2);
        slice.setFirst(2);
        QSignalSpy changed(&slice, &QAbstractItemModel::dataChanged);

        source.setData(source.index(3), "D");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);
        QCOMPARE(shown(slice), (QStringList{"c", "D"}));
        source.setData(source.index(0), "A");
        QCOMPARE(changed.count(), 1);

        source.removeRows(0, 1);
        QCOMPARE(shown(slice), (QStringList{"D", "e"}));
        source.removeRows(2, 2);
        QCOMPARE(shown(slice), QStringList{});
        source.insertRows(0, 3);
        QCOMPARE(slice.rowCount(), 2);

        slice.setSource(nullptr);
        QCOMPARE(slice.rowCount(), 0);
    }
};

HALVERN_TEST(ModelSliceTest)
#include "ModelSliceTest.moc"
